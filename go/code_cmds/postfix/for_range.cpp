// postfix.for.range: an expression statement `xs.<word>` becomes a range loop over `xs`.
//
//   names.for_range  =>  for range names {
//                        }
//
// The loop declares no variables: an unused one would not compile, and the caret waits in the
// body, where the user adds the variables the body needs. Parentheses around the operand go,
// as gofmt drops them. Offered for operands Go can range
// over (arrays and pointers to them, slices, strings, maps, channels that receive).

#include "go/code_cmd/args.hpp"
#include "go/code_cmds/postfix/common.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdOutcome;

class PostfixForRange final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.for.range"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, true);
    if (!op || !op->expr || !op->allows([](const OperandTy& t) { return t.rangeable(); })) return;
    push_item(out, id(), {"for_range", "for range expr { }", go_code_cmd::kItemSnippet, {}});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    go_code_cmd::decode_null(args);
    PostfixEdit e(ctx, true, "for_range: can't find selector");
    const core::StNode loop =
        e.replace_by_stmt(e.stmt(), "for range " + header_text(e.expr) + " {\n}");
    e.copy.reprint({loop});
    return finish(e, caret_in_block(e, loop));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_for_range() {
  return std::make_shared<PostfixForRange>();
}

}  // namespace qelvish::go_code_cmds
