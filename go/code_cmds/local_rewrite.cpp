#include "go/code_cmds/local_rewrite.hpp"

#include "go/lang/parser/kinds.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

bool is_comment(const core::RawNode& n) {
  return n.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
         n.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment));
}

template <typename Visit>
void walk(const core::RawNode& n, Visit&& visit) {
  if (!visit(n)) return;
  for (const core::RawNode& c : n.children()) walk(c, visit);
}

}  // namespace

bool has_comment_outside(const core::RawNode& n, std::initializer_list<core::RawNode> kept) {
  bool found = false;
  walk(n, [&](const core::RawNode& c) {
    if (found) return false;
    for (const core::RawNode& k : kept)
      if (c == k) return false;
    if (is_comment(c)) found = true;
    return !found;
  });
  return found;
}

bool may_have_effects(const core::RawNode& n) {
  bool found = false;
  walk(n, [&](const core::RawNode& c) {
    if (found || c.is_composite(go_lang::raw(GoNodeKind::FnLitExpr))) return false;
    if (c.is_composite(go_lang::raw(GoNodeKind::AppExpr)) ||
        c.is_composite(go_lang::raw(GoNodeKind::RecvExpr)))
      found = true;
    return !found;
  });
  return found;
}

namespace {
using go_lang::AssignOp;
using go_lang::BinOp;
// Compound assignments from `+=` on, with the binary operators they apply.
constexpr std::pair<AssignOp, BinOp> kCompound[] = {
    {AssignOp::PlusAssign, BinOp::Plus},
    {AssignOp::MinusAssign, BinOp::Minus},
    {AssignOp::MultAssign, BinOp::Mult},
    {AssignOp::DivAssign, BinOp::Div},
    {AssignOp::ModAssign, BinOp::Mod},
    {AssignOp::BitAndAssign, BinOp::BitAnd},
    {AssignOp::BitOrAssign, BinOp::BitOr},
    {AssignOp::BitXorAssign, BinOp::BitXor},
    {AssignOp::LShiftAssign, BinOp::LShift},
    {AssignOp::RShiftAssign, BinOp::RShift},
    {AssignOp::BitAndNotAssign, BinOp::BitAndNot},
};
}  // namespace

std::optional<go_lang::BinOp> compound_bin_op(go_lang::AssignOp op) {
  for (const auto& [a, b] : kCompound)
    if (a == op) return b;
  return std::nullopt;
}

std::optional<go_lang::AssignOp> compound_assign_of(go_lang::BinOp op) {
  for (const auto& [a, b] : kCompound)
    if (b == op) return a;
  return std::nullopt;
}

const go_ty::TyRec& checked_underlying(go_code_cmd::CmdChecker& checker, const core::RawNode& e) {
  core::RawNode top = e;
  for (auto p = e.parent(); p && p->parent(); p = p->parent()) top = *p;
  checker.check_decl_on_demand(core::RawRef(top));
  const go_ty::TyId ty = checker.memo_node_ty(core::RawRef(e));
  return checker.table.rec(go_ty::underlying_ty(checker, ty));
}

core::StNode reprint_region(const core::StNode& n) {
  core::StNode top = n;
  for (std::optional<core::StNode> p = n.parent(); p; p = p->parent()) {
    if (!p->parent()) return top;  // p is the root
    top = *p;
  }
  return n;
}

}  // namespace qelvish::go_code_cmds
