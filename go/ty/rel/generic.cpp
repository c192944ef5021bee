/*
 * Finds the declaration behind a type and substitutes type arguments into it. A Named or Local
 * base goes through its declaration's body, a Func base through its signature. Lookups in other
 * packages are memoised in the context; those in the current package are made afresh on each call.
 */
#include "go/ty/rel/generic.hpp"

#include <algorithm>
#include <string>

#include "go/ty/cx/ty_ctx_memo.hpp"
#include "go/ty/rel/rel_util.hpp"
#include "go/ty/ty/subst.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ty {

std::optional<GenericId> lookup_named_decl(TyCtx& cx, TyId ty, const TyData::Named& n) {
  if (is_cur_pack(cx, n.path, n.kind)) return cx.lookup_pack_ty_decl(cx.pack_id(), n.name);
  // The key is the type alone, so `ty` must be the type `n` was read from, or one name's
  // declaration would be stored under another.
  auto& memo = cx.rel_memo->foreign_ty_decls;
  if (auto it = memo.find(ty); it != memo.end()) return it->second;
  std::optional<GenericId> r =
      cx.lookup_pack_ty_decl(GoPackId{std::string(n.path), n.kind}, n.name);
  // A lookup that found nothing is stored too, and is not repeated.
  memo.emplace(ty, r);
  return r;
}

std::optional<GenericId> generic_decl_of_named(TyCtx& cx, TyId ty) {
  TyData d = cx.table.data_of(ty);
  if (const auto* l = d.get_if<TyData::Local>()) return cx.generic_decl_of_node(l->file, l->node);
  if (const auto* n = d.get_if<TyData::Named>())
    return lookup_named_decl(cx, strip_cnst(cx.table, ty), *n);
  return std::nullopt;
}

TyId instantiate_generic(TyCtx& cx, GenericId decl, TyList args) {
  TyTable& t = cx.table;
  const GenericDecl g = t.generic(decl);
  auto params = t.param_list(g.tparams);
  auto arg_tys = t.ty_list(args);
  // With parameters K, V and the single argument int, n is 1: K maps to int and V stays out of the
  // map, for report_unresolved to handle.
  std::size_t n = std::min(params.size(), arg_tys.size());
  TyVarSubst s;
  s.report_unresolved = true;
  // A repeated parameter name takes the later argument.
  for (std::size_t i = 0; i < n; ++i)
    s.map.insert_or_assign(std::string(t.str(t.param(params[i]).name)), arg_tys[i]);
  return subst_ty_vars(t, s, g.body);
}

std::optional<TyId> instantiate_inst(TyCtx& cx, TyId base, TyList args) {
  if (auto g = generic_decl_of_named(cx, base)) return instantiate_generic(cx, *g, args);
  TyData d = cx.table.data_of(base);
  if (const auto* f = d.get_if<TyData::Func>()) {
    const Sign s = cx.table.sign(f->sign);
    SignId inst = instantiate_sign(cx.table, s, args);
    return cx.table.mk_ty(TyData::Func{inst});
  }
  return std::nullopt;
}

}  // namespace qelvish::go_ty
