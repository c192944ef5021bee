// assign.to.assign.op: `x = x + y` -> `x += y`
//
// `x op= y` evaluates x once, `x = x op y` twice: offered only where x calls nothing and
// receives from no channel. The dropped copy of x and the operator may hold no comment.
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_lang::raw;
using RawAssign = go_lang::AssignStmt<core::RawNode>;

// Gives the list's expression only when it holds exactly one, so a missing side or a tuple
// assignment such as `a, b = b, a` ends in no offer.
template <typename N>
std::optional<go_lang::Expr<N>> single_expr(const std::optional<go_lang::ExprList<N>>& list) {
  if (!list) return std::nullopt;
  auto all = go_lang::children<go_lang::Expr>(list->node());
  if (all.size() != 1) return std::nullopt;
  return all.front();
}

// The action for the statement of an `=` token, when it has one.
std::optional<ActionDesc> offer_for(const RawAssign& st) {
  auto lhs = single_expr(st.lhs());
  auto rhs = single_expr(st.rhs());
  if (!lhs || !rhs) return std::nullopt;
  auto bin = go_lang::BinExpr<core::RawNode>::cast(rhs->node());
  if (!bin) return std::nullopt;
  // An operator without a compound form leaves this empty, and the check below then refuses the
  // offer.
  auto op = compound_assign_of(bin->op());
  auto first = bin->lhs();
  auto second = bin->rhs();
  // The target must be the left operand, spelled identically. `x = y + x` is refused, and so is `x
  // = x + y + z`: it parses as `(x + y) + z`, whose left operand is `x + y`. A mere difference in
  // blanks, `a[i]` against `a[ i ]`, also refuses it.
  if (!op || !first || !second || first->node().text().view() != lhs->node().text().view())
    return std::nullopt;
  // The second operand is exempt from the comment check because exec_raw moves that node whole,
  // with the comments inside it.
  if (may_have_effects(lhs->node()) || has_comment_outside(bin->node(), {second->node()}))
    return std::nullopt;
  AssignToAssignOpData d{st.node().id(), static_cast<AssignOp>(*op), bin->node().id()};
  return ActionDesc{"Replace with " + std::string(go_lang::assign_op_text(*op)),
                    CmdKind::RefactorRewrite, encode_arg(d)};
}

class AssignToAssignOp final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "assign.to.assign.op"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at_start(ctx)) {
      if (!t.is_token_of(raw(GoTokenKind::Assign))) continue;
      auto p = t.parent();
      if (!p) continue;
      auto st = RawAssign::cast(*p);
      if (!st || !st->lhs() || !st->rhs()) continue;
      // The first such statement decides.
      if (auto d = offer_for(*st)) offer(out, std::move(*d));
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto d = decode_arg<AssignToAssignOpData>(args);
    const auto op = static_cast<go_lang::AssignOp>(d.assign_op);
    // The operator arrives as a plain value in the decoded arguments, so it is checked to be a
    // compound one before the tree is copied or changed.
    if (!compound_bin_op(op)) throw_failed();
    EditCopy copy(ctx);
    const core::NodeId ids[] = {d.assign_id, d.bin_id};
    // Both nodes are looked up before the first edit, in the order of `ids`: the assignment, then
    // the binary expression.
    const std::vector<core::StNode> n = copy.nodes(ids);
    const auto st = cast_node<go_lang::AssignStmt>(n[0]);
    const auto bin = cast_node<go_lang::BinExpr>(n[1]);
    auto second = bin.rhs();
    if (!second) throw_failed();
    st.set_op(op);
    // The operand still sits inside the expression it is about to replace, so it is taken out
    // first. For `x = x + y`, `x + y` gives way to `y`, leaving `x += y`.
    second->node().detach();
    bin.node().replace_with(second->node());
    copy.reprint(reprint_region(st.node()));
    // Looked up after the operator change and the reprint, so the caret offset matches the final
    // text.
    auto tok = go_lang::assign_op_token(st.node());
    if (!tok) throw_failed();
    return copy.finish({caret_at(copy.offset_of(*tok))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_assign_to_assign_op() {
  return std::make_shared<AssignToAssignOp>();
}

}  // namespace qelvish::go_code_cmds
