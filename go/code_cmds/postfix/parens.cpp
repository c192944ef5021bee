// postfix.parens: the selector `x.<word>` becomes `(x)`, wherever it stands.
//
//   x.parens    =>  (x)
//
// Not for an operand in parentheses already (gofmt would drop the second pair), and as a whole
// statement only for a call or a receive.

#include "go/code_cmd/args.hpp"
#include "go/code_cmds/postfix/common.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdOutcome;
using go_lang::GoNodeKind;

class PostfixParens final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.parens"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, false);
    if (!op || !op->expr || op->expr->is_composite(go_lang::raw(GoNodeKind::ParensExpr))) return;
    if (op->stmt && !op->expr->is_composite(go_lang::raw(GoNodeKind::AppExpr)) &&
        !op->expr->is_composite(go_lang::raw(GoNodeKind::RecvExpr)))
      return;
    if (op->ty && op->ty->mode == OperandTy::Mode::Pack) return;
    push_item(out, id(), {"parens", "(expr)", go_code_cmd::kItemOperator, {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    go_code_cmd::decode_null(args);
    PostfixEdit e(ctx, false, "parens: can't find selector");
    const core::StNode n = e.replace_by_expr(e.sel, "(" + e.expr_text + ")");
    return finish(e, e.end_of(n));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_parens() {
  return std::make_shared<PostfixParens>();
}

}  // namespace qelvish::go_code_cmds
