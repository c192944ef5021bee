/*
 * Walks the file's identifier tokens, resolves each one, and looks its declaration up in the
 * deprecation table of the package that declares it. An identifier drops out at the first step
 * without an answer: no binding, no package, no table, or no note. The owned copy of the reference
 * gives the package and is also the lookup key.
 */
#include "go/checkers/depr_refs.hpp"

#include <absl/container/flat_hash_map.h>

#include "go/proj/idxs/depr.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;
namespace syn = go_ty::syn;

Diag mk_depr_ref_diag(const core::RawRef& id, std::string note) {
  return Diag::with_node("Deprecated: " + note, go_checker::DiagSeverity::Warning, id.range(),
                         "depr.ref", id.id(), {go_checker::DiagTag::Deprecated});
}

namespace {

// The package a reference's declaration belongs to; none for local declarations.
std::optional<go_lang::GoPackId> pack_of(const go_ty::OwnedDeclRef& r) {
  using R = go_ty::OwnedDeclRef;
  auto of_pid = [](const go_ty::BasicPackId<std::string>& p) {
    return go_lang::GoPackId{p.path, p.kind};
  };
  auto of_ty = [&](const R::TyTarget& t) -> std::optional<go_lang::GoPackId> {
    if (auto* q = std::get_if<R::TyTarget::QName>(&t.v)) return of_pid(q->pid);
    return std::nullopt;
  };
  if (auto* v = r.get_if<R::Var>()) {
    if (auto* q = std::get_if<R::VarTarget::QName>(&v->target.v)) return of_pid(q->pid);
    return std::nullopt;
  }
  // A field or method has no package of its own here; it takes that of the type holding it, if
  // that type has a qualified name.
  if (auto* f = r.get_if<R::Field>()) return of_ty(f->ty);
  if (auto* f = r.get_if<R::Func>()) return of_pid(f->pid);
  if (auto* m = r.get_if<R::Method>()) return of_ty(m->recv_ty);
  if (auto* t = r.get_if<R::Ty>()) return of_ty(t->target);
  if (auto* t = r.get_if<R::TyAlias>()) return of_ty(t->target);
  return std::nullopt;
}

}  // namespace

void DeprRefsChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                            std::vector<Diag>& out) const {
  // Each package's table is fetched once per check.
  absl::flat_hash_map<go_lang::GoPackId, std::shared_ptr<const go_proj::DeprIdx>> tables;
  const core::RawNode root_node = ctx.file.ast();
  for (core::RawRef n : core::RawRef(root_node).descendants()) {
    if (!syn::is_tok(n, go_lang::GoTokenKind::Id)) continue;
    auto ref = cx.resolution.decl_ref_of_node(n);
    if (!ref) continue;
    const go_ty::OwnedDeclRef owned = go_ty::to_owned_decl_ref(*ref);
    auto pid = pack_of(owned);
    if (!pid) continue;
    // The entry stays in the map even when the index has nothing for the package, so a failed
    // lookup is not repeated: a hundred uses of one package cost one get.
    auto [it, fresh] = tables.try_emplace(*pid);
    if (fresh) it->second = ctx.snapshot.idxs->depr_idx.get(*pid).value_or(nullptr);
    if (!it->second || it->second->notes.empty()) continue;
    if (const std::string* note = it->second->find(owned))
      out.push_back(mk_depr_ref_diag(n, *note));
  }
}

}  // namespace qelvish::go_checkers
