// assign.op.to.assign: `x += y` -> `x = x + y`, `x *= a + b` -> `x = x * (a + b)`
//
// The new statement evaluates x twice: offered only where x calls nothing, receives from no
// channel and holds no comment (it is copied).
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::GoTokenKind;

bool is_ws(const std::optional<core::StNode>& n) {
  return n && n->is_token_of(go_lang::raw(GoTokenKind::Ws));
}

// Puts blanks around the operator of a binary expression made from a template without them, as
// parsed code has: the printer then only sets their widths (`x - -1`, not `x -  -1`).
void space_operator(const core::StNode& bin) {
  auto op = go_lang::first_non_trivia_token(bin);
  if (!op) return;
  const core::StModel& m = bin.model();
  if (!is_ws(op->prev_sibling()))
    op->insert_before(m.new_token(go_lang::raw(GoTokenKind::Ws), " "));
  if (!is_ws(op->next_sibling())) op->insert_after(m.new_token(go_lang::raw(GoTokenKind::Ws), " "));
}

class AssignOpToAssign final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "assign.op.to.assign"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto st = first_token_match(
        ctx, [](const core::RawNode& t) -> std::optional<go_lang::AssignStmt<core::RawNode>> {
          if (!t.is_token() || go_lang::assign_op_of_token(static_cast<GoTokenKind>(
                                   t.kind().kind)) == go_lang::AssignOp::None)
            return std::nullopt;
          auto p = t.parent();
          if (!p) return std::nullopt;
          auto st = go_lang::AssignStmt<core::RawNode>::cast(*p);
          if (!st || !compound_bin_op(st->op())) return std::nullopt;
          auto lhs = st->lhs();
          if (!lhs || !st->rhs() || may_have_effects(lhs->node()) ||
              has_comment_outside(lhs->node()))
            return std::nullopt;
          return st;
        });
    if (st)
      offer(out, {"Replace " + std::string(go_lang::assign_op_text(st->op())) + " with =",
                  CmdKind::RefactorRewrite, encode_node_id(st->node().id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    const auto st = copy.node_as<go_lang::AssignStmt>(decode_node_id(args));
    auto bin_op = compound_bin_op(st.op());
    auto lhs = st.lhs();
    auto rhs = st.rhs();
    if (!bin_op || !lhs || !rhs) throw_failed();
    st.set_op(go_lang::AssignOp::Assign);
    const core::StModel& model = copy.root().model();
    auto ls = go_lang::children<go_lang::Expr>(lhs->node());
    auto rs = go_lang::children<go_lang::Expr>(rhs->node());
    for (std::size_t i = 0; i < ls.size() && i < rs.size(); ++i) {
      auto l = go_lang::Expr<core::StNode>::from_node(ls[i].node().clone_subtree());
      auto r = go_lang::Expr<core::StNode>::from_node(rs[i].node().clone_subtree());
      // mk_bin_expr parenthesises a right operand that binds no tighter than the operator.
      auto e = go_lang::factory::mk_bin_expr(model, std::move(l), std::move(r), *bin_op);
      space_operator(e.node());
      rs[i].node().replace_with(e.node());
    }
    copy.reprint(reprint_region(st.node()));
    auto tok = go_lang::assign_op_token(st.node());
    if (!tok) throw_failed();
    return copy.finish({caret_at(copy.offset_of(*tok))});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_assign_op_to_assign() {
  return std::make_shared<AssignOpToAssign>();
}

}  // namespace qelvish::go_code_cmds
