// flip.comma: `var a, b int` -> `var b, a int`, `T{X: 1, Y: 2}` -> `T{Y: 2, X: 1}`,
// `case a, b:` -> `case b, a:`
//
// Offered only where the two orders mean the same: the names of a `var` spec without values,
// the keyed elements of a composite literal (struct fields and array indexes never repeat; map
// keys only when both are constants, which may not repeat either), and the expressions of a
// switch case, with no call or channel receive that would run in another order. Arguments,
// parameters, results and assignment lists are positional: swapping them changes the program.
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

bool is_ws(const core::RawNode& n) {
  return n.is_token_of(raw(GoTokenKind::Ws));
}

bool is_basic_lit(const core::RawNode& n) {
  return n.is_composite(raw(GoNodeKind::IntLitExpr)) ||
         n.is_composite(raw(GoNodeKind::FloatLitExpr)) ||
         n.is_composite(raw(GoNodeKind::ImLitExpr)) ||
         n.is_composite(raw(GoNodeKind::RuneLitExpr)) ||
         n.is_composite(raw(GoNodeKind::StrLitExpr));
}

// The underlying type kind of a composite literal, when the checker knows it.
std::optional<go_ty::TyKind> lit_ty_kind(CmdChecker* checker, const core::RawNode& value) {
  auto lit = value.parent();
  if (!checker || !lit || !lit->is_composite(raw(GoNodeKind::CompLitExpr))) return std::nullopt;
  return checked_underlying_kind(*checker, *lit);
}

// Whether swapping two keyed elements keeps the literal's value.
bool keyed_swap_keeps_value(CmdChecker* checker, const core::RawNode& a, const core::RawNode& b) {
  auto value = a.parent();
  if (!value || may_have_effects(a) || may_have_effects(b)) return false;
  // Elements without keys are positional.
  if (!go_lang::child_token(a, GoTokenKind::Colon) || !go_lang::child_token(b, GoTokenKind::Colon))
    return false;
  auto ka = go_lang::child<go_lang::Expr>(a);
  auto kb = go_lang::child<go_lang::Expr>(b);
  if (!ka || !kb) return false;
  // Constant keys may not repeat in any composite literal.
  if (is_basic_lit(ka->node()) && is_basic_lit(kb->node())) return true;
  auto k = lit_ty_kind(checker, *value);
  return k == go_ty::TyKind::Struct || k == go_ty::TyKind::Arr || k == go_ty::TyKind::Slice;
}

// Whether the items on both sides of a comma may change places.
bool swap_keeps_meaning(CmdChecker* checker, const core::RawNode& comma, const core::RawNode& a,
                        const core::RawNode& b) {
  auto list = comma.parent();
  if (!list) return false;
  auto owner = list->parent();
  if (a.is_token_of(raw(GoTokenKind::Id)) && b.is_token_of(raw(GoTokenKind::Id))) {
    // var a, b T: both names get the zero value of T. Names with values, constants (implicit
    // repetition), parameters and fields are positional.
    if (!list->is_composite(raw(GoNodeKind::IdList)) || !owner ||
        !owner->is_composite(raw(GoNodeKind::VarSpec)) || go_lang::child<go_lang::ExprList>(*owner))
      return false;
    auto decl = owner->parent();
    return decl && go_lang::VarDecl<core::RawNode>::cast(*decl) &&
           !go_lang::VarDecl<core::RawNode>::from_node(*decl).is_const();
  }
  if (a.is_composite(raw(GoNodeKind::KeyedElement)) &&
      b.is_composite(raw(GoNodeKind::KeyedElement)))
    return keyed_swap_keeps_value(checker, a, b);
  if (go_lang::Expr<core::RawNode>::can_cast(a) && go_lang::Expr<core::RawNode>::can_cast(b))
    return list->is_composite(raw(GoNodeKind::ExprList)) && owner &&
           owner->is_composite(raw(GoNodeKind::SwitchCaseStmt)) && !may_have_effects(a) &&
           !may_have_effects(b);
  return false;
}

class FlipComma final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "flip.comma"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    for (const core::RawNode& t : tokens_at_start(ctx)) {
      if (!t.is_token_of(raw(GoTokenKind::Comma))) continue;
      std::optional<core::RawNode> before = t.prev_sibling();
      while (before && is_ws(*before)) before = before->prev_sibling();
      std::optional<core::RawNode> after = t.next_sibling();
      while (after && is_ws(*after)) after = after->next_sibling();
      if (!before || !after || !swap_keeps_meaning(checker, t, *before, *after)) continue;
      offer(out, {"Flip comma", CmdKind::RefactorRewrite,
                  encode_arg(FlipCommaData{t.id(), before->id(), after->id()})});
      return;
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto d = decode_arg<FlipCommaData>(args);
    EditCopy copy(ctx);
    const core::NodeId ids[] = {d.comma, d.before_id, d.after_id};
    const std::vector<core::StNode> n = copy.nodes(ids);
    const core::StNode &comma = n[0], &before = n[1], &after = n[2];
    if (!comma.is_token_of(raw(GoTokenKind::Comma)) || before.parent() != comma.parent() ||
        after.parent() != comma.parent())
      throw_invalid("flip_comma: the items are no neighbours of the comma");
    before.replace_with(after.clone_subtree());
    after.replace_with(before.clone_subtree());
    auto list = comma.parent();
    copy.reprint(reprint_region(*list));
    return copy.finish({caret_at(copy.offset_of(comma) + comma.len())});
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_flip_comma() {
  return std::make_shared<FlipComma>();
}

}  // namespace qelvish::go_code_cmds
