/*
 * Gathers instructions with symbolic variable keys and jump targets while a function is lowered,
 * then turns them into a Program of plain indexes. Adding variables, parts and instructions fills
 * the tables in maps_; finish reads them to replace each key and target, then hands them to the
 * Program. Dangling label jumps have to be dropped before finish, which treats an unresolved
 * target as fatal.
 */
#include "go/code_analysis_df/core/builder.hpp"

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/core/id_map.hpp"

namespace qelvish::df {

Builder::Builder() : maps_(std::make_unique<IdMaps>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

bool Builder::has_var(VarKey vk) const {
  return maps_->vk_vars.contains(vk);
}

bool Builder::has_part(core::NodeId n) const {
  return maps_->part_starts.contains(n);
}

void Builder::add_var(VarKey vk) {
  if (maps_->vk_vars.contains(vk)) core::fatal("assertion failed: !self.vk_vars.contains_key(&vk)");
  // The size before the push is the new VarId, so this line must come before push_back: the first
  // key gets 0, the next 1.
  maps_->vk_vars.emplace(vk, vars_.size());
  vars_.push_back(vk);
}

void Builder::start_part(core::NodeId n) {
  if (maps_->part_starts.contains(n)) core::fatal("The part has already being built");
  part_stack_.push_back(n);
  maps_->part_starts.emplace(n, instrs_.size());
}

void Builder::end_part(core::NodeId n) {
  // One past the part's last instruction: a part that starts at 3 and gets two instructions ends
  // at 5, where a jump After it lands.
  maps_->part_ends.insert_or_assign(n, instrs_.size());
  if (!part_stack_.empty()) part_stack_.pop_back();
}

InstrId Builder::push_instr(const BuilderInstr& in, std::optional<std::string_view> label,
                            bool synthetic) {
  if (part_stack_.empty()) core::fatal("df: an instruction was pushed outside any part");
  const InstrId id = instrs_.size();
  instrs_.push_back(in);
  const core::NodeId part = part_stack_.back();
  instr_parts_.push_back(part);
  synthetic_.push_back(synthetic);
  // A label used again in the same part moves to the newer instruction.
  if (label) maps_->labels.insert_or_assign(std::pair{part, *label}, id);
  return id;
}

bool Builder::resolves(const JumpTarget& t) const {
  switch (t.kind) {
    case JumpTarget::Kind::To:
    case JumpTarget::Kind::After:
      return maps_->part_starts.contains(t.node) && maps_->part_ends.contains(t.node);
    case JumpTarget::Kind::Label:
      return maps_->labels.contains(std::pair{t.node, t.label});
    case JumpTarget::Kind::Direct:
      return true;
  }
  return false;
}

void Builder::drop_dangling_label_jumps() {
  // A Nop takes the jump's place instead of the jump being erased, since the ids already recorded
  // for parts, labels and direct targets are positions in instrs_.
  for (InstrId i : label_jumps_)
    if (!resolves(instrs_[i].target)) instrs_[i] = BuilderInstr::simple(Op::Nop);
  label_jumps_.clear();
}

Program Builder::finish() && {
  using K = JumpTarget::Kind;
  // A part still open has a start but no end, and so cannot be a target.
  auto complete = [&](core::NodeId n) {
    return maps_->part_starts.contains(n) && maps_->part_ends.contains(n);
  };
  // Everything is checked before anything is converted, so the at() lookups in the second loop
  // cannot miss.
  for (const BuilderInstr& in : instrs_) {
    if (is_var_op(in.op) && !maps_->vk_vars.contains(in.key))
      core::fatal("Bad instruction: unknown variable");
    if (!is_jump_op(in.op)) continue;
    switch (in.target.kind) {
      case K::To:
        if (!complete(in.target.node)) core::fatal("Bad instruction: jump to  target is not found");
        break;
      case K::After:
        if (!complete(in.target.node))
          core::fatal("Bad instruction: jump after target is not found");
        break;
      case K::Label:
        if (!maps_->labels.contains(std::pair{in.target.node, in.target.label}))
          core::fatal("Bad instruction: label not found");
        break;
      case K::Direct:
        break;
    }
  }
  std::vector<Instr> out;
  out.reserve(instrs_.size());
  for (const BuilderInstr& in : instrs_) {
    Instr i{in.op, 0};
    if (is_var_op(in.op)) i.arg = maps_->vk_vars.at(in.key);
    if (is_jump_op(in.op)) {
      switch (in.target.kind) {
        case K::To:
          i.arg = maps_->part_starts.at(in.target.node);
          break;
        case K::After:
          i.arg = maps_->part_ends.at(in.target.node);
          break;
        case K::Label:
          i.arg = maps_->labels.at(std::pair{in.target.node, in.target.label});
          break;
        case K::Direct:
          i.arg = in.target.direct;
          break;
      }
    }
    out.push_back(i);
  }
  // The program keeps what it reads: labels are resolved by now.
  maps_->labels = {};
  return Program(std::move(out), std::move(instr_parts_), std::move(vars_), std::move(synthetic_),
                 std::move(maps_));
}

}  // namespace qelvish::df
