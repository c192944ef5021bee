// invert.if.condition: negates the condition of an if statement with an else block and swaps
// the blocks.
//
//   if ok {            if !ok {
//       a()                b()
//   } else {     =>    } else {
//       b()                a()
//   }                  }
//
// Comparisons are wrapped, never reversed (`a < b` becomes `!(a < b)`), so NaN operands keep
// their meaning; a leading `!` is taken off (`!(a || b)` becomes `a || b`).

#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

using core::RawNode;
using core::StNode;
using go_code_cmd::EditCopy;
using namespace go_lang;

namespace {

// The comment a `!` or a pair of parentheses would lose when taken off (`! /* c */ ok`).
bool drops_comment(const Expr<RawNode>& cond) {
  if (cond.kind() != ExprVariant::Unary || !cond.node().is_composite(raw(GoNodeKind::UnaryNotExpr)))
    return false;
  if (has_comment_child(cond.node())) return true;
  auto x = child<Expr>(cond.node());
  return x && x->kind() == ExprVariant::Parens && has_comment_child(x->node());
}

}  // namespace

static Offer offer_invert_if_condition(const RawNode& root, std::uint32_t offset) {
  for (const RawNode& tok : root.tokens_at_offset(offset)) {
    if (!tok.is_token_of(raw(GoTokenKind::KwIf))) continue;
    auto p = tok.parent();
    if (!p) continue;
    auto ifs = IfStmt<RawNode>::cast_ref(*p);
    if (!ifs) continue;
    auto cond = ifs->cond();
    if (!cond || !ifs->then_block() || !ifs->else_block() || drops_comment(*cond))
      return std::nullopt;
    return ifs->node().id();
  }
  return std::nullopt;
}

static Caret invert_if_condition(const EditCopy& copy, const StNode& node) {
  auto ifs = std::optional(go_code_cmd::cast_node<IfStmt>(node));
  auto cond = ifs->cond();
  auto then_b = ifs->then_block();
  auto else_b = ifs->else_block();
  if (!cond || !then_b || !else_b) stop("invert_if_condition", "incomplete if statement");
  const core::StModel& m = node.model();

  // Swap the blocks; comments and layout inside them travel with them.
  const StNode then_n = then_b->node(), else_n = else_b->node();
  const StNode then_copy = then_n.clone_subtree(), else_copy = else_n.clone_subtree();
  else_n.insert_before(then_copy);
  else_n.detach();
  then_n.insert_before(else_copy);
  then_n.detach();

  const StNode c = cond->node();
  if (c.is_composite(raw(GoNodeKind::UnaryNotExpr))) {
    auto x = child<Expr>(c);
    if (!x) {
      c.detach();
    } else {
      StNode keep = x->node();
      if (x->kind() == ExprVariant::Parens)
        if (auto inner = child<Expr>(x->node()); inner && !has_bare_comp_lit(inner->node()))
          keep = inner->node();
      keep.detach();
      c.replace_with(keep);
    }
  } else {
    const Expr<StNode> copy = Expr<StNode>::from_node(c.clone_subtree());
    const Expr<StNode> operand =
        copy.kind() == ExprVariant::Bin ? factory::mk_parens_expr(m, copy) : copy;
    c.replace_with(factory::mk_not_expr(m, operand, UnaryOp::Not).node());
  }
  copy.reprint({node});
  return std::nullopt;
}

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_invert_if_condition() {
  return make_node_cmd({"invert.if.condition", "Invert if condition",
                        go_code_cmd::CmdKind::RefactorRewrite, &offer_invert_if_condition,
                        &invert_if_condition});
}

}  // namespace qelvish::go_code_cmds
