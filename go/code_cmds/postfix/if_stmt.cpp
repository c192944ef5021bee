// postfix.if: an expression statement `x.<word>` becomes an if statement testing `x`.
//
//   ok.if        =>  if ok {
//                    }
//   err.ifnnil   =>  if err != nil {
//                    }
//
// "if" and "ifn" are offered for booleans, "ifnil" and "ifnnil" for types with nil, "ifempty"
// and "ifnempty" for operands of len; the caret goes after the block's "{".

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdOutcome;

// One offered word: its kind travels to exec_raw in the item's argument, and fits is the OperandTy
// test that decides whether the word is offered.
struct IfForm {
  PostfixIfKind kind;
  std::string_view key;
  std::string_view description;
  bool (OperandTy::*fits)() const;
};

constexpr IfForm kIfForms[] = {
    {PostfixIfKind::If, "if", "if expr {}", &OperandTy::is_bool},
    {PostfixIfKind::IfNot, "ifn", "if !expr {}", &OperandTy::is_bool},
    {PostfixIfKind::IfNil, "ifnil", "if expr == nil {}", &OperandTy::nillable},
    {PostfixIfKind::IfNotNil, "ifnnil", "if expr != nil {}", &OperandTy::nillable},
    {PostfixIfKind::IfEmpty, "ifempty", "if len(expr) == 0 {}", &OperandTy::lenable},
    {PostfixIfKind::IfNotEmpty, "ifnempty", "if len(expr) != 0 {}", &OperandTy::lenable},
};

// Builds the text between "if" and the block. Parentheses can go only when the operand stands
// alone; under "!" or a comparison, dropping them could regroup it: !(a || b) would become !a ||
// b.
std::string condition(PostfixIfKind kind, const core::StNode& e) {
  switch (kind) {
    case PostfixIfKind::If:
      return strip_parens_text(e);
    case PostfixIfKind::IfNot:
      return "!" + operand_text(e);
    case PostfixIfKind::IfNil:
      return operand_text(e) + " == nil";
    case PostfixIfKind::IfNotNil:
      return operand_text(e) + " != nil";
    case PostfixIfKind::IfEmpty:
      return "len(" + e.text_string() + ") == 0";
    case PostfixIfKind::IfNotEmpty:
      return "len(" + e.text_string() + ") != 0";
  }
  // Reached only for a kind outside the cases above.
  return e.text_string();
}

class PostfixIf final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.if"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, true);
    if (!op || !op->expr) return;
    // Forms are tested independently, so one operand can get several: a slice has both nil and
    // len, which gives ifnil, ifnnil, ifempty and ifnempty, in table order.
    for (const IfForm& f : kIfForms)
      if (op->allows([&](const OperandTy& t) { return (t.*f.fits)(); }))
        push_item(out, id(),
                  {std::string(f.key), std::string(f.description), go_code_cmd::kItemSnippet,
                   encode_arg(PostfixIfData{f.kind})});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixIfData>(args);
    PostfixEdit e(ctx, true, "if_stmt: can't find selector");
    std::string cond = condition(data.kind, e.expr);
    // Go would read the "{" of a composite literal in an if header as the start of the block. The
    // operand is checked without its outer parentheses because condition may have dropped them:
    // (T{1} == v).if gives the condition T{1} == v, which is wrapped again here.
    if (has_bare_comp_lit(strip_parens_node(e.expr))) cond = "(" + cond + ")";
    const core::StNode ifs = e.replace_by_stmt(e.stmt(), "if " + cond + " {\n}");
    e.copy.reprint({ifs});
    // The caret is located after the reprint, which may move the block's text.
    return finish(e, caret_in_block(e, ifs));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_if() {
  return std::make_shared<PostfixIf>();
}

}  // namespace qelvish::go_code_cmds
