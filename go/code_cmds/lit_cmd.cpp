#include "go/code_cmds/lit_cmd.hpp"

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/local_rewrite.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/ty/check/assign_pts.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace go_code_cmd;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_lang::raw;
namespace syn = go_ty::syn;

// Whether a type is an interface without methods: every rune and string value implements it.
// Interfaces with type terms (constraints) and anything else do not count.
bool is_empty_intfc(CmdChecker& cx, go_ty::TyId ty, int depth = 0) {
  if (depth > 16) return false;
  const go_ty::TyData u = cx.table.data_of(go_ty::underlying_ty(cx, ty));
  const auto* i = u.get_if<go_ty::TyData::Intfc>();
  if (!i || !cx.table.method_list(i->methods).empty()) return false;
  for (go_ty::TyId e : cx.table.ty_list(i->embedded))
    if (!is_empty_intfc(cx, e, depth + 1)) return false;
  return true;
}

// Whether a type's underlying type is string.
bool is_string_ty(CmdChecker& cx, go_ty::TyId ty) {
  const go_ty::TyData u = cx.table.data_of(go_ty::underlying_ty(cx, ty));
  const auto* b = u.get_if<go_ty::TyData::Basic>();
  return b && b->kind == go_ty::BasicKind::String;
}

// Whether a callee names a builtin function other than panic: their parameters are not Go
// types (len takes strings, slices, maps ... but no rune), so the kind change is judged by no
// parameter type. panic takes any value.
bool is_builtin_but_panic(CmdChecker& cx, const core::RawNode& callee) {
  if (!syn::is(callee, GoNodeKind::IdExpr)) return false;
  auto tok = syn::id_token(callee);
  if (!tok) return false;
  const go_ty::DeclRef* r = cx.resolution.interned_ref_of_node(core::RawRef(*tok));
  const auto* f = r ? r->get_if<go_ty::DeclRef::Func>() : nullptr;
  const auto& in = cx.resolution.interner;
  return f && in.get(f->pid.path) == "builtin" && in.get(f->name) != "panic";
}

// The destination type the assignment point `point` (found under `root`) gives the value `e`: a
// call argument against its parameter, an assigned value against its target, a composite-literal
// element against its element type. None where values and targets do not pair one to one.
std::optional<go_ty::TyId> destination_ty(CmdChecker& cx, const core::RawNode& root,
                                          const core::RawNode& point, const core::RawNode& e) {
  std::optional<go_ty::TyId> found;
  bool seen = false;
  go_ty::walk_assign_pts(cx, root, [&](go_ty::AssignPt&& pt) {
    if (seen || pt.node != point) return;
    // Every value typed and none a multi-value call: positions pair up with the targets.
    if (pt.rhs.size() != pt.rhs_tys.size() || pt.lhs_tys.size() < pt.rhs.size()) return;
    for (std::size_t i = 0; i < pt.rhs.size(); ++i) {
      if (pt.rhs[i].node() != e) continue;
      seen = true;
      found = pt.lhs_tys[i];
      return;
    }
  });
  return found;
}

bool to_empty_intfc(CmdChecker& cx, const core::RawNode& root, const core::RawNode& point,
                    const core::RawNode& e) {
  auto to = destination_ty(cx, root, point, e);
  return to && is_empty_intfc(cx, *to);
}

// Whether the literal `lit` may turn from a rune into a string or back with the code still
// type-checking (see lit_cmd.hpp). The checker types the literal's top-level declaration first.
bool kind_change_compiles(CmdChecker& cx, const core::RawNode& lit) {
  core::RawNode e = lit;
  while (auto p = e.parent()) {
    if (!syn::is(*p, GoNodeKind::ParensExpr)) break;
    e = *p;
  }
  auto parent = e.parent();
  if (!parent) return false;
  core::RawNode top = e;
  for (auto p = e.parent(); p && p->parent(); p = p->parent()) top = *p;
  cx.check_decl_on_demand(core::RawRef(top));

  if (syn::is(*parent, GoNodeKind::SendStmt)) {
    // ch <- 'a': the value, not the channel.
    auto ch = syn::expr_child(*parent);
    if (!ch || *ch == e) return false;
    const go_ty::TyData u =
        cx.table.data_of(go_ty::underlying_ty(cx, cx.memo_node_ty(core::RawRef(*ch))));
    const auto* c = u.get_if<go_ty::TyData::Chan>();
    return c && is_empty_intfc(cx, c->elem);
  }
  if (syn::is(*parent, GoNodeKind::KeyedElement)) {
    // An element or a map value; a key could collide with another key of the other kind.
    auto first = syn::expr_child(*parent);
    if (!first) return false;
    bool keyed = false;
    for (auto c = first->next_sibling(); c; c = c->next_sibling())
      if (syn::is_expr(*c)) keyed = true;
    if (keyed && *first == e) return false;
    auto value = parent->parent();
    auto comp = value ? value->parent() : std::nullopt;
    return comp && syn::is(*comp, GoNodeKind::CompLitExpr) && to_empty_intfc(cx, *comp, *parent, e);
  }
  if (!syn::is(*parent, GoNodeKind::ExprList)) return false;
  auto owner = parent->parent();
  if (!owner) return false;
  if (syn::is(*owner, GoNodeKind::AppExpr)) {
    auto callee = syn::expr_child(*owner);
    if (!callee || go_lang::followed_by_rest_args(e)) return false;
    auto callee_ty = cx.callee_ty(core::RawRef(*callee));
    if (!callee_ty) return false;
    const go_ty::TyData cd = cx.table.data_of(*callee_ty);
    if (const auto* conv = cd.get_if<go_ty::TyData::TyConst>()) {
      // A conversion: string('a') and string("a") are the same string.
      std::size_t args = 0;
      for (auto c = parent->first_child(); c; c = c->next_sibling()) args += syn::is_expr(*c);
      return args == 1 && is_string_ty(cx, conv->ty);
    }
    if (is_builtin_but_panic(cx, *callee)) return false;
    // A generic callee's instance may have been inferred from this argument.
    if (auto memo = cx.node_ty(core::RawRef(*callee))) {
      const go_ty::TyData fd = cx.table.data_of(go_ty::underlying_ty(cx, *memo));
      const auto* fn = fd.get_if<go_ty::TyData::Func>();
      if (fn && !cx.table.param_list(cx.table.sign(fn->sign).tparams).empty()) return false;
    }
    return to_empty_intfc(cx, *owner, *owner, e);
  }
  if (syn::is(*owner, GoNodeKind::AssignStmt)) {
    auto op = syn::assign_op_token(*owner);
    if (!op ||
        (!syn::is_tok(*op, GoTokenKind::Assign) && !syn::is_tok(*op, GoTokenKind::VarDclAssign)))
      return false;
    return syn::assign_side(*owner, true) == parent && to_empty_intfc(cx, *owner, *owner, e);
  }
  if (syn::is(*owner, GoNodeKind::VarSpec)) {
    auto decl = owner->parent();
    return decl && to_empty_intfc(cx, *decl, *owner, e);
  }
  return false;
}

class LitConversionCmd final : public RawCodeCmd {
 public:
  explicit LitConversionCmd(const LitConversion& c) : c_(c) {}

  std::string_view id() const override { return c_.id; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker* checker,
               std::vector<CmdAction>& out) const override {
    auto lit = first_token_match(ctx, [&](const core::RawNode& t) -> std::optional<core::RawNode> {
      auto p = t.parent();
      if (!p || !p->is_composite(raw(c_.lit)) || !fits(t)) return std::nullopt;
      if (!c_.convert(t.text().view())) return std::nullopt;
      // The type check runs only here, on a literal the conversion applies to.
      if (c_.changes_type && (!checker || !kind_change_compiles(*checker, *p))) return std::nullopt;
      return p;
    });
    if (lit)
      offer(out, {std::string(c_.title), CmdKind::RefactorRewrite, encode_node_id(lit->id())});
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    EditCopy copy(ctx);
    core::StNode lit = copy.node(decode_node_id(args));
    if (!lit.is_composite(raw(c_.lit))) throw_cast(go_lang::node_kind_name(c_.lit), lit.kind());
    auto tok = lit.first_child();
    if (!tok || tok->next_sibling() || !fits(*tok)) throw_failed();
    auto text = c_.convert(tok->text());
    if (!text) throw_failed();
    auto made = go_lang::factory::mk_expr(copy.root().model(), *text);
    if (!made) throw CmdFailure(CmdError::internal(made.error().message));
    core::StNode fresh = made->node();
    lit.replace_with(fresh);
    copy.reprint(reprint_region(fresh));
    return copy.finish();
  }

 private:
  template <typename N>
  bool fits(const N& t) const {
    if (!t.is_token()) return false;
    if (c_.token) return t.is_token_of(raw(*c_.token));
    return t.is_token_of(raw(go_lang::GoTokenKind::StringLit)) ||
           t.is_token_of(raw(go_lang::GoTokenKind::RawStringLit)) ||
           t.is_token_of(raw(go_lang::GoTokenKind::RuneLit));
  }

  LitConversion c_;
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_lit_conversion_cmd(const LitConversion& c) {
  return std::make_shared<LitConversionCmd>(c);
}

}  // namespace qelvish::go_code_cmds
