#pragma once
// Builder: collects the instructions of one function's data-flow program while its statements are
// lowered (go/build_fns.hpp), then checks them and makes the Program (finish).
//
// Parts. Every instruction belongs to the part on top of the part stack when it is pushed: the
// function node, a statement, or the node of one variable access. start_part/end_part record a
// part's first instruction and the instruction after its last one; jumps name their targets
// through those records (To, After), through a label placed in a part (Label), or directly.
// Targets stay symbolic until finish, so a jump may name a part that is lowered later.
//
// Variables are named by their VarKey while building; finish replaces each key by its VarId.
// Every failure here is a broken invariant of the lowering and is fatal.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "go/code_analysis_df/core/program.hpp"

namespace qelvish::df {

// The one label name: the instruction a `continue` of a loop jumps to.
inline constexpr std::string_view kLoopPost = "loop_post";

struct JumpTarget {
  enum class Kind : std::uint8_t { To, After, Label, Direct };
  Kind kind = Kind::Direct;
  core::NodeId node = core::NodeId::null();
  std::string_view label;
  InstrId direct = 0;

  static JumpTarget to(core::NodeId n) { return {Kind::To, n, {}, 0}; }
  static JumpTarget after(core::NodeId n) { return {Kind::After, n, {}, 0}; }
  static JumpTarget labelled(core::NodeId n, std::string_view name) {
    return {Kind::Label, n, name, 0};
  }
  static JumpTarget at(InstrId i) { return {Kind::Direct, core::NodeId::null(), {}, i}; }
};

// An instruction as pushed: variable instructions carry a key, jumps a symbolic target.
struct BuilderInstr {
  Op op = Op::Nop;
  VarKey key = core::NodeId::null();
  JumpTarget target;

  static BuilderInstr simple(Op op) { return {op, core::NodeId::null(), {}}; }
  static BuilderInstr var(Op op, VarKey k) { return {op, k, {}}; }
  static BuilderInstr jump(Op op, JumpTarget t) { return {op, core::NodeId::null(), t}; }
};

class Builder {
 public:
  // Registers a tracked variable under the next VarId; a key registered twice is fatal.
  void add_var(VarKey vk);
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  bool has_var(VarKey vk) const;
  bool has_part(core::NodeId n) const;

  // Opens a part whose start and end are recorded; a part started twice is fatal.
  void start_part(core::NodeId n);
  // Records the end of the innermost part and closes it.
  void end_part(core::NodeId n);
  // The current part for the instructions of one variable access (no start or end recorded).
  void push_part(core::NodeId n) { part_stack_.push_back(n); }
  void pop_part() {
    if (!part_stack_.empty()) part_stack_.pop_back();
  }

  // Appends an instruction to the current part (fatal when no part is open), optionally
  // labelling it in that part; returns its id.
  InstrId push_instr(const BuilderInstr& in, std::optional<std::string_view> label = std::nullopt,
                     bool synthetic = false);
  std::size_t size() const { return instrs_.size(); }
  // Marks a jump whose target comes from a label of the source: broken code can name a label
  // whose statement is never lowered (inside a broken statement, or nested too deep).
  void mark_label_jump(InstrId i) { label_jumps_.push_back(i); }
  // Turns every marked jump whose target did not come into being into a Nop.
  void drop_dangling_label_jumps();

  // Checks every instruction, resolves keys and targets and makes the program.
  Program finish() &&;

 private:
  bool resolves(const JumpTarget& t) const;

  std::vector<BuilderInstr> instrs_;
  std::vector<core::NodeId> part_stack_;
  std::vector<core::NodeId> instr_parts_;
  std::vector<VarKey> vars_;
  std::vector<bool> synthetic_;
  // Part starts and ends, labels, variables by key (id_map.hpp); null once finished.
  std::unique_ptr<IdMaps> maps_;
  std::vector<InstrId> label_jumps_;
};

}  // namespace qelvish::df
