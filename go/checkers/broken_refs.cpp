#include "go/checkers/broken_refs.hpp"

#include "core/core/base/log.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;
namespace syn = go_ty::syn;

Diag mk_broken_ref_diag(const core::RawRef& id) {
  return Diag::with_node("Unresolved Reference", go_checker::DiagSeverity::Error, id.range(),
                         go_checker::kBrokenRefId, id.id());
}

namespace {

// Whether a name's meaning depends on a type that is unknown: a name selected from an operand,
// or a key of a composite literal, where the operand's or the literal's type could not be
// computed. The error is where that type's trouble starts, not at the name.
bool depends_on_unknown_ty(go_checker::FileTyChecker& cx, const core::RawRef& id) {
  using go_lang::GoNodeKind;
  auto parent = id.parent();
  if (!parent) return false;
  auto unknown = [&](const core::RawRef& n) {
    auto ty = cx.node_ty(n);
    return ty && go_ty::ty_is_unknown(cx, *ty);
  };
  if (syn::is(*parent, GoNodeKind::SelExpr)) {
    auto operand = syn::expr_child(*parent);
    return operand && operand->id() != id.id() && unknown(*operand);
  }
  // A key: IdExpr, then KeyedElement (the first of two expressions), then the literal value.
  if (!syn::is(*parent, GoNodeKind::IdExpr)) return false;
  auto el = parent->parent();
  if (!el || !syn::is(*el, GoNodeKind::KeyedElement)) return false;
  auto key = syn::expr_child(*el);
  if (!key || key->id() != parent->id() || !syn::expr_after(*el, go_lang::GoTokenKind::Colon))
    return false;
  auto value = el->parent();
  return value && syn::is(*value, GoNodeKind::CompLitValueExpr) && unknown(*value);
}

// A name cgo declares from the C code of the file's preamble, which no package of the project
// holds: selected from the pseudo-package "C" (`C.int`, `C.free`), or a field or method of one
// of its types (`r.ai_next` where r is a *C.struct_addrinfo).
bool selected_from_cgo(go_checker::FileTyChecker& cx, const core::RawRef& id) {
  using go_lang::GoNodeKind;
  auto parent = id.parent();
  // Types are selected by the same node kind as values.
  if (!parent || !syn::is(*parent, GoNodeKind::SelExpr)) return false;
  auto operand = parent->first_child();
  if (!operand || operand->id() == id.id()) return false;
  if (auto q = syn::id_token(*operand); q && q->text() == "C") {
    auto decl = cx.resolution.decl_ref_of_node(*q);
    const auto* var = decl ? decl->get_if<go_ty::RefTarget::Var>() : nullptr;
    const auto* pack = var ? std::get_if<go_ty::VarTarget::Pack>(&var->target.v) : nullptr;
    if (pack && pack->path == "C") return true;
  }
  auto ty = cx.node_ty(*operand);
  if (!ty) return false;
  go_ty::TyData d = cx.table.data_of(*ty);
  if (auto* p = d.get_if<go_ty::TyData::Ptr>()) d = cx.table.data_of(p->elem);
  auto* named = d.get_if<go_ty::TyData::Named>();
  return named && named->path == "C";
}

}  // namespace

void BrokenRefsChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                              std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::broken_refs");
  log::Span span(lg, "broken_refs_checker");
  const core::RawNode root_node = ctx.file.ast();
  for (core::RawRef n : core::RawRef(root_node).descendants())
    if (syn::is_tok(n, go_lang::GoTokenKind::Id) && cx.resolution.is_unresolved(n) &&
        !depends_on_unknown_ty(cx, n) && !selected_from_cgo(cx, n))
      out.push_back(mk_broken_ref_diag(n));
}

}  // namespace qelvish::go_checkers
