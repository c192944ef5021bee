// postfix.var.like: an expression statement `x.<word>` becomes a declaration of a new name for
// its value. The name comes from the operand's type as extract.var names it ("i" for an int, the
// first letter of a named type), avoids every name visible there, and is selected for the user
// to type over.
//
//   compute().var  =>  var i = compute()     (compute returns an int)
//   limit.const    =>  const i = limit
//
// "var" is offered for operands with one value, "const" for constant ones.

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/names.hpp"
#include "go/code_cmds/postfix/common.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"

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
    const std::string name = new_name(ctx);
    const core::StNode s = e.replace_by_stmt(e.stmt(), kw + " " + name + " = " + e.expr_text);
    return finish(e, e.start_of(s) + static_cast<std::uint32_t>(kw.size()) + 1,
                  static_cast<std::uint32_t>(name.size()));
  }

 private:
  // A name for the operand's value, free at the statement.
  static std::string new_name(const CmdCtx& ctx) {
    auto op = operand_at(ctx, nullptr, true);
    if (!op || !op->expr) return "x";
    std::vector<std::string> candidates = {"x"};
    if (auto cx = checker_around(ctx, *op->expr))
      candidates = var_names_for_ty(cx->table, cx->memo_node_ty(core::RawRef(*op->expr)));
    const go_proj::ProjStubProvider stubs(ctx.snap.stub_provider());
    const auto stmt = op->sel.parent();
    return free_name(candidates, visible_names(ctx.pack, stubs, stmt.value_or(op->sel)));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_var_like() {
  return std::make_shared<PostfixVarLike>();
}

}  // namespace qelvish::go_code_cmds
