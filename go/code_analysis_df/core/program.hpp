#pragma once
// The data-flow program of one Go function: a list of instructions over the function's tracked
// variables (reads, writes, shares), its jumps and returns, and the control-flow edges between
// them. A Program comes only from Builder::finish (core/builder.hpp), which checks what the
// lowering emitted, so every jump target lies inside the program, the last instruction cannot
// fall through, and every variable id is below var_count. Programs are read-only; the analyses
// of core/analysis.hpp read them on the thread that built them.
//
// Edges: Jmp t has the successor t; CondJmp t has t, then i+1; Ret and Panic have none; every
// other instruction falls through to i+1. Successor and predecessor lists keep the order in which
// the edges were made (ascending source instruction, a CondJmp's jump edge first).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "go/code_analysis_df/core/ids.hpp"

namespace qelvish::df {

// The instruction variants; the order is their discriminant.
enum class Op : std::uint8_t { Nop, Ret, Panic, Read, Write, Share, Jmp, CondJmp };

std::string_view op_name(Op op);
inline bool is_var_op(Op op) {
  return op == Op::Read || op == Op::Write || op == Op::Share;
}
inline bool is_jump_op(Op op) {
  return op == Op::Jmp || op == Op::CondJmp;
}

// A finished instruction: `arg` is the VarId of Read/Write/Share, the target InstrId of
// Jmp/CondJmp, and 0 otherwise.
struct Instr {
  Op op = Op::Nop;
  std::size_t arg = 0;
  friend bool operator==(const Instr&, const Instr&) = default;
};
// "Nop", "Read(VarId(2))", "Jmp(InstrId(7))".
std::string instr_text(const Instr& i);

class Program {
 public:
  // Checks the converted instructions and makes the edges; the side tables come from the
  // builder unchanged. Fatal when a jump leaves the program, when it is empty, or when its last
  // instruction can fall through.
  Program(std::vector<Instr> instrs, std::vector<core::NodeId> instr_parts,
          std::vector<VarKey> vars, std::vector<bool> synthetic, std::unique_ptr<IdMaps> maps);

  std::size_t size() const { return instrs_.size(); }
  const Instr& instr(InstrId i) const { return instrs_[i]; }
  const std::vector<Instr>& instrs() const { return instrs_; }
  std::span<const InstrId> succs(InstrId i) const {
    return {succ_edges_.data() + succ_off_[i], succ_off_[i + 1] - succ_off_[i]};
  }
  std::span<const InstrId> preds(InstrId i) const {
    return {pred_edges_.data() + pred_off_[i], pred_off_[i + 1] - pred_off_[i]};
  }
  // One more than the largest variable id any instruction uses; 0 when none does.
  std::size_t var_count() const { return var_count_; }
  // The node whose part the instruction was emitted in.
  core::NodeId part_of(InstrId i) const { return instr_parts_[i]; }
  bool is_synthetic(InstrId i) const { return synthetic_[i]; }
  // Every registered variable, used or not.
  std::size_t registered_vars() const { return vars_.size(); }
  VarKey key_of(VarId v) const { return vars_[v]; }
  std::optional<VarId> var_of(VarKey k) const;
  std::optional<InstrId> part_start(core::NodeId part) const;
  std::optional<InstrId> part_end(core::NodeId part) const;

 private:
  std::vector<Instr> instrs_;
  std::vector<core::NodeId> instr_parts_;
  std::vector<VarKey> vars_;
  std::vector<bool> synthetic_;
  // Part starts and ends, variables by key; never null, shared by copies.
  std::shared_ptr<const IdMaps> maps_;
  std::size_t var_count_ = 0;
  // Edges as offset tables: the successors of i are succ_edges_[succ_off_[i] .. succ_off_[i+1]).
  std::vector<std::size_t> succ_off_, pred_off_;
  std::vector<InstrId> succ_edges_, pred_edges_;
};

}  // namespace qelvish::df
