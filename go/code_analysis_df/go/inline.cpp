#include "go/code_analysis_df/go/inline.hpp"

#include "core/core/base/fatal.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::df {

namespace {

using go_lang::GoNodeKind;
using St = core::StNode;

bool is_kind(const St& n, GoNodeKind k) {
  return n.kind().is_composite(go_lang::raw(k));
}

// Whether `target` is the first expression child (the operand) of `parent`.
bool is_operand_of(const St& target, const St& parent) {
  auto first = go_lang::child<go_lang::Expr>(parent);
  return first && first->node() == target;
}

bool needs_parens(const go_lang::Expr<St>& copy, const St& target, const St& parent) {
  const bool bin = copy.kind() == go_lang::ExprVariant::Bin;
  const bool unary = copy.kind() == go_lang::ExprVariant::Unary;
  if (!bin && !unary) return false;
  // The operand of a primary expression binds tighter than any operator.
  if (is_kind(parent, GoNodeKind::SelExpr) || is_kind(parent, GoNodeKind::IdxExpr) ||
      is_kind(parent, GoNodeKind::SliceExpr) || is_kind(parent, GoNodeKind::AppExpr) ||
      is_kind(parent, GoNodeKind::TyAssertExpr))
    return is_operand_of(target, parent);
  if (!bin) return false;
  if (go_lang::UnaryExpr<St>::can_cast(parent)) return true;
  if (auto pb = go_lang::BinExpr<St>::cast_ref(parent)) {
    const auto mine = go_lang::bin_op_precedence(copy.get_if<go_lang::BinExpr<St>>()->op());
    const auto theirs = go_lang::bin_op_precedence(pb->op());
    if (mine < theirs) return true;
    // Operators associate to the left: an equal one on the right keeps its own grouping only
    // in parentheses.
    return mine == theirs && !is_operand_of(target, parent);
  }
  return false;
}

}  // namespace

go_lang::Expr<St> inline_expr_copy(const St& target, const St& source, bool take_address) {
  const core::StModel& tree = source.model();
  St copy_node = source.clone_subtree();
  go_lang::Expr<St> copy = go_lang::Expr<St>::from_node(copy_node);
  auto parent = target.parent();
  if (!parent) core::fatal("df: the inlined use has no parent");
  if (take_address) {
    copy = go_lang::factory::mk_parens_expr(
        tree, go_lang::factory::mk_not_expr(tree, std::move(copy), go_lang::UnaryOp::Addr));
  } else if (needs_parens(copy, target, *parent)) {
    copy = go_lang::factory::mk_parens_expr(tree, std::move(copy));
  }
  target.insert_before(copy.node());
  target.detach();
  return copy;
}

}  // namespace qelvish::df
