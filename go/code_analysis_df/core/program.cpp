/*
 * Validates a finished instruction list and turns its jumps and fall-throughs into successor and
 * predecessor tables. The constructor checks first and builds afterwards, since the edge code
 * relies on every jump target and every i + 1 being a real instruction. Lookups by syntax node
 * read the side tables and give nullopt for a node without an entry.
 */
#include "go/code_analysis_df/core/program.hpp"

#include <algorithm>

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/core/id_map.hpp"

namespace qelvish::df {

std::string_view op_name(Op op) {
  // Indexed by the numeric value of Op, so the order must match the enum.
  static constexpr std::string_view names[] = {"Nop",   "Ret",   "Panic", "Read",
                                               "Write", "Share", "Jmp",   "CondJmp"};
  return names[static_cast<int>(op)];
}

std::string instr_text(const Instr& i) {
  std::string s(op_name(i.op));
  if (is_var_op(i.op)) s += "(VarId(" + std::to_string(i.arg) + "))";
  if (is_jump_op(i.op)) s += "(InstrId(" + std::to_string(i.arg) + "))";
  return s;
}

Program::Program(std::vector<Instr> instrs, std::vector<core::NodeId> instr_parts,
                 std::vector<VarKey> vars, std::vector<bool> synthetic,
                 std::unique_ptr<IdMaps> maps)
    : instrs_(std::move(instrs)),
      instr_parts_(std::move(instr_parts)),
      vars_(std::move(vars)),
      synthetic_(std::move(synthetic)),
      maps_(std::move(maps)) {
  const std::size_t n = instrs_.size();
  for (const Instr& i : instrs_)
    if (is_jump_op(i.op) && i.arg >= n) core::fatal("Jump out of bounds: " + instr_text(i));
  if (n == 0) core::fatal("Empty instrs");
  const Op last = instrs_.back().op;
  if (last != Op::Ret && last != Op::Panic && last != Op::Jmp)
    core::fatal("Invalid last instruction (should be panic or ret or jmp)");
  for (const Instr& i : instrs_)
    if (is_var_op(i.op)) var_count_ = std::max(var_count_, i.arg + 1);

  // The edges, in creation order.
  std::vector<std::pair<InstrId, InstrId>> edges;
  edges.reserve(n + n / 4);
  for (InstrId i = 0; i < n; ++i) {
    const Instr& in = instrs_[i];
    switch (in.op) {
      case Op::Ret:
      case Op::Panic:
        break;
      case Op::Jmp:
        edges.emplace_back(i, in.arg);
        break;
      case Op::CondJmp:
        edges.emplace_back(i, in.arg);
        // i + 1 exists, because the check above rejects a program that ends in CondJmp.
        edges.emplace_back(i, i + 1);
        break;
      default:
        edges.emplace_back(i, i + 1);
    }
  }
  succ_off_.assign(n + 1, 0);
  pred_off_.assign(n + 1, 0);
  for (auto [a, b] : edges) {
    // Counts go one slot late so that the running sum below turns them into start offsets. For
    // CondJmp 2, Nop, Ret the edges are 0 to 2, 0 to 1 and 1 to 2: succ_off_ goes from 0 2 1 0 to
    // 0 2 3 3, and pred_off_ from 0 0 1 2 to 0 0 1 3.
    ++succ_off_[a + 1];
    ++pred_off_[b + 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    succ_off_[i + 1] += succ_off_[i];
    pred_off_[i + 1] += pred_off_[i];
  }
  succ_edges_.resize(edges.size());
  pred_edges_.resize(edges.size());
  // Each cursor starts at its instruction's first slot and advances per edge, which keeps creation
  // order within a list; the example gives succ_edges_ 2 1 2 and pred_edges_ 0 0 1.
  std::vector<std::size_t> sfill(succ_off_.begin(), succ_off_.end() - 1);
  std::vector<std::size_t> pfill(pred_off_.begin(), pred_off_.end() - 1);
  for (auto [a, b] : edges) {
    succ_edges_[sfill[a]++] = b;
    pred_edges_[pfill[b]++] = a;
  }
}

std::optional<VarId> Program::var_of(VarKey k) const {
  auto it = maps_->vk_vars.find(k);
  if (it == maps_->vk_vars.end()) return std::nullopt;
  return it->second;
}
std::optional<InstrId> Program::part_start(core::NodeId part) const {
  auto it = maps_->part_starts.find(part);
  if (it == maps_->part_starts.end()) return std::nullopt;
  return it->second;
}
std::optional<InstrId> Program::part_end(core::NodeId part) const {
  auto it = maps_->part_ends.find(part);
  if (it == maps_->part_ends.end()) return std::nullopt;
  return it->second;
}

}  // namespace qelvish::df
