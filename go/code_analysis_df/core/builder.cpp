#include "go/code_analysis_df/core/builder.hpp"

#include "core/core/base/fatal.hpp"

namespace qelvish::df {

void Builder::add_var(VarKey vk) {
  if (vk_vars_.contains(vk)) core::fatal("assertion failed: !self.vk_vars.contains_key(&vk)");
  vk_vars_.emplace(vk, vars_.size());
  vars_.push_back(vk);
}

void Builder::start_part(core::NodeId n) {
  if (part_starts_.contains(n)) core::fatal("The part has already being built");
  part_stack_.push_back(n);
  part_starts_.emplace(n, instrs_.size());
}

void Builder::end_part(core::NodeId n) {
  part_ends_.insert_or_assign(n, instrs_.size());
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
  if (label) labels_.insert_or_assign(std::pair{part, *label}, id);
  return id;
}

bool Builder::resolves(const JumpTarget& t) const {
  switch (t.kind) {
    case JumpTarget::Kind::To:
    case JumpTarget::Kind::After:
      return part_starts_.contains(t.node) && part_ends_.contains(t.node);
    case JumpTarget::Kind::Label:
      return labels_.contains(std::pair{t.node, t.label});
    case JumpTarget::Kind::Direct:
      return true;
  }
  return false;
}

void Builder::drop_dangling_label_jumps() {
  for (InstrId i : label_jumps_)
    if (!resolves(instrs_[i].target)) instrs_[i] = BuilderInstr::simple(Op::Nop);
  label_jumps_.clear();
}

Program Builder::finish() && {
  using K = JumpTarget::Kind;
  auto complete = [&](core::NodeId n) {
    return part_starts_.contains(n) && part_ends_.contains(n);
  };
  for (const BuilderInstr& in : instrs_) {
    if (is_var_op(in.op) && !vk_vars_.contains(in.key))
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
        if (!labels_.contains(std::pair{in.target.node, in.target.label}))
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
    if (is_var_op(in.op)) i.arg = vk_vars_.at(in.key);
    if (is_jump_op(in.op)) {
      switch (in.target.kind) {
        case K::To:
          i.arg = part_starts_.at(in.target.node);
          break;
        case K::After:
          i.arg = part_ends_.at(in.target.node);
          break;
        case K::Label:
          i.arg = labels_.at(std::pair{in.target.node, in.target.label});
          break;
        case K::Direct:
          i.arg = in.target.direct;
          break;
      }
    }
    out.push_back(i);
  }
  return Program(std::move(out), std::move(instr_parts_), std::move(vars_), std::move(synthetic_),
                 std::move(part_starts_), std::move(part_ends_), std::move(vk_vars_));
}

}  // namespace qelvish::df
