// postfix.unary: the selector `x.<word>` becomes `x` under a unary operator, wherever it stands.
//
//   ptr.*    =>  *ptr
//   a.b.&    =>  &a.b
//   f(ok.!)  =>  f(!ok)
//   ch.<-    =>  <-ch
//
// "&" is offered for addressable operands and composite literals, "!" for booleans, "*" for
// pointers, "<-" for channels that receive; as a whole statement only "<-", the one of them
// whose result may go unused.

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"

namespace qelvish::go_code_cmds {

namespace {

using go_lang::is_node;

using namespace postfix;
using go_code_cmd::CmdChecker;
using go_code_cmd::CmdOutcome;
using go_lang::GoNodeKind;
using go_ty::TyData;

// Whether `&e` type-checks: a variable, a field of an addressable struct or of a pointer, an
// element of a slice or of an addressable array, a pointer indirection, or a composite literal.
bool addressable(CmdChecker* checker, const core::RawNode& e) {
  auto ty_of = [&](const core::RawNode& n) -> std::optional<OperandTy> {
    if (!checker) return std::nullopt;
    return operand_ty(*checker, n);
  };
  if (is_node(e, GoNodeKind::ParensExpr)) {
    auto inner = go_lang::child<go_lang::Expr>(e);
    return inner && addressable(checker, inner->node());
  }
  if (is_node(e, GoNodeKind::CompLitExpr) || is_node(e, GoNodeKind::StarExpr)) return true;
  auto t = ty_of(e);
  if (t && (!t->value() || t->cnst != go_ty::kNoConst)) return false;
  if (is_node(e, GoNodeKind::IdExpr)) {
    // A function declared at package level has a Func type too, but is no variable.
    if (!checker) return true;
    auto tok = go_lang::child_token(e, go_lang::GoTokenKind::Id);
    return t && !t->under.is<TyData::Func>() && tok;
  }
  if (is_node(e, GoNodeKind::SelExpr)) {
    auto base = go_lang::child<go_lang::Expr>(e);
    if (!base) return false;
    auto bt = ty_of(base->node());
    if (!bt) return !checker;
    if (bt->mode == OperandTy::Mode::Pack) return t && !t->under.is<TyData::Func>();
    if (t && t->under.is<TyData::Func>()) return false;  // a method value
    return bt->under.is<TyData::Ptr>() || addressable(checker, base->node());
  }
  if (is_node(e, GoNodeKind::IdxExpr)) {
    auto base = go_lang::child<go_lang::Expr>(e);
    if (!base) return false;
    auto bt = ty_of(base->node());
    if (!bt) return !checker;
    if (bt->under.is<TyData::Slice>()) return true;
    if (bt->under.is<TyData::Arr>()) return addressable(checker, base->node());
    return bt->ptr_elem && bt->ptr_elem->is<TyData::Arr>();
  }
  return false;
}

struct UnaryForm {
  UnaryOp op;
  std::string_view key;
};

constexpr UnaryForm kUnaryForms[] = {
    {UnaryOp::Addr, "&"}, {UnaryOp::Not, "!"}, {UnaryOp::Star, "*"}, {UnaryOp::Recv, "<-"}};

class PostfixUnary final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.unary"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, false);
    if (!op || !op->expr) return;
    CmdChecker* checker = op->ty ? &input.checker : nullptr;
    for (const UnaryForm& f : kUnaryForms) {
      bool fits = false;
      switch (f.op) {
        case UnaryOp::Addr:
          fits = !op->stmt && addressable(checker, *op->expr);
          break;
        case UnaryOp::Not:
          fits = !op->stmt && op->allows([](const OperandTy& t) { return t.is_bool(); });
          break;
        case UnaryOp::Star:
          fits = !op->stmt && op->allows([](const OperandTy& t) {
            return t.value() && t.under.is<TyData::Ptr>();
          });
          break;
        default:
          fits = op->allows([](const OperandTy& t) { return t.chan_recv(); });
          break;
      }
      if (fits)
        push_item(out, id(),
                  {std::string(f.key), std::string(f.key) + "expr", go_code_cmd::kItemOperator,
                   encode_arg(PostfixUnaryData{f.op})});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixUnaryData>(args);
    PostfixEdit e(ctx, false, "postfix_unary: can't find selector");
    const std::string op(go_lang::token_fixed_text(go_lang::unary_op_token(data.op)));
    const core::StNode n = e.replace_by_expr(e.sel, op + operand_text(e.expr));
    return finish(e, e.end_of(n));
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_unary() {
  return std::make_shared<PostfixUnary>();
}

}  // namespace qelvish::go_code_cmds
