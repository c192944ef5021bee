// postfix.assign.like: an expression statement `x.<word>` becomes an assignment of `x` to a
// name the user types over the selected placeholder `id`.
//
//   load().:=  =>  id := load()     (`id` selected)
//   cfg.Port.= =>  id = cfg.Port
//
// Offered for operands with one value; parentheses around the operand stay.

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdOutcome;

class PostfixAssignLike final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.assign.like"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, true);
    if (!op || !op->expr || !op->allows([](const OperandTy& t) { return t.value(); })) return;
    for (AssignOp a : {AssignOp::Assign, AssignOp::VarDclAssign}) {
      const std::string key(go_lang::assign_op_text(a));
      push_item(out, id(),
                {key, "id " + key + " expr", go_code_cmd::kItemOperator,
                 encode_arg(PostfixAssignLikeData{a})});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixAssignLikeData>(args);
    if (data.op == AssignOp::None) go_code_cmd::throw_invalid("postfix: no assignment operator");
    PostfixEdit e(ctx, true, "assign_like: can't find selector");
    const std::string op(go_lang::assign_op_text(data.op));
    const core::StNode s = e.replace_by_stmt(e.stmt(), "id " + op + " " + e.expr_text);
    return finish(e, e.start_of(s), 2);
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_assign_like() {
  return std::make_shared<PostfixAssignLike>();
}

}  // namespace qelvish::go_code_cmds
