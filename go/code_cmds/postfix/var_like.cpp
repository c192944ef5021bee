// postfix.var.like: an expression statement `x.<word>` becomes a declaration of a new name for
// its value, with the placeholder name `id` selected for the user to type over.
//
//   compute().var  =>  var id = compute()
//   limit.const    =>  const id = limit
//
// "var" is offered for operands with one value, "const" for constant ones.

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdOutcome;

class PostfixVarLike final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.var.like"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, true);
    if (!op || !op->expr) return;
    if (op->allows([](const OperandTy& t) { return t.value(); }))
      push_item(out, id(),
                {"var", "var id = expr", go_code_cmd::kItemSnippet,
                 encode_arg(PostfixVarLikeData{PostfixVarLikeKind::Var})});
    if (op->allows([](const OperandTy& t) { return t.value() && t.cnst != go_ty::kNoConst; }))
      push_item(out, id(),
                {"const", "const id = expr", go_code_cmd::kItemSnippet,
                 encode_arg(PostfixVarLikeData{PostfixVarLikeKind::Const})});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixVarLikeData>(args);
    PostfixEdit e(ctx, true, "var_like: no selector");
    const std::string kw = data.kind == PostfixVarLikeKind::Var ? "var" : "const";
    const core::StNode s = e.replace_by_stmt(e.stmt(), kw + " id = " + e.expr_text);
    return finish(e, e.start_of(s) + static_cast<std::uint32_t>(kw.size()) + 1, 2);
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_var_like() {
  return std::make_shared<PostfixVarLike>();
}

}  // namespace qelvish::go_code_cmds
