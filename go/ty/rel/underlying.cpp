/*
 * Follows a type through names, instances and tildes until a type with a structure of its own is
 * reached. The walk is a loop over one current id, with a list of passed ids and a step limit to
 * end it. Failures come back as error types, which ty_is_unknown then detects.
 */
#include "go/ty/rel/underlying.hpp"

#include <algorithm>
#include <vector>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/rel_util.hpp"
#include "go/ty/ty/limits.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ty {

bool ty_is_unknown(TyCtx& cx, TyId ty) {
  return has_err_ty(cx.table, ty) || has_err_ty(cx.table, underlying_ty(cx, ty));
}

TyId underlying_ty(TyCtx& cx, TyId ty) {
  TyTable& t = cx.table;
  // The constant kind is taken off for the walk, so ids compare plainly, and put back on the final
  // type.
  const std::uint8_t k = t.cnst_kind_of(ty);
  TyId c = strip_cnst(t, ty);
  // The chains are short; a vector searched linearly beats any set here.
  std::vector<TyId> visited;
  // Distinct types can follow each other without end (type T[X any] T[*X]).
  for (int step = 0; step < kMaxTyDepth; ++step) {
    // For type A B and type B A the list holds A and B when A comes up again, and the walk ends.
    if (std::find(visited.begin(), visited.end(), c) != visited.end()) return mk_err(t, kTyLoopMsg);
    visited.push_back(c);
    c = expand_aliases_fresh(cx, c);
    TyData d = t.data_of(c);
    switch (d.kind()) {
      case TyKind::Named: {
        std::optional<GenericId> g = generic_decl_of_named(cx, c);
        if (!g) return mk_err(t, kTyDeclMissingMsg);
        c = t.generic(*g).body;
        break;
      }
      case TyKind::Local: {
        const TyData::Local l = d.as<TyData::Local>();
        if (std::optional<GenericId> g = generic_decl_of_named(cx, c)) c = t.generic(*g).body;
        // A type parameter moves on to its constraint. If neither lookup finds anything, c stays
        // as it is and the repeat check ends the walk with the loop error.
        if (std::optional<TyId> con = cx.underlying_of_local(l.file, l.node)) c = *con;
        break;
      }
      case TyKind::Inst: {
        const TyData::Inst in = d.as<TyData::Inst>();
        if (std::optional<TyId> r = instantiate_inst(cx, in.base, in.args)) {
          c = *r;
        } else if (t.data_of(in.base).is<TyData::Named>()) {
          return mk_err(t, kTyDeclMissingMsg);
        }
        break;
      }
      case TyKind::Tilde:
        c = d.as<TyData::Tilde>().ty;
        break;
      default:
        return t.with_cnst_kind(c, k);
    }
  }
  return mk_err(t, kTyTooDeep);
}

}  // namespace qelvish::go_ty
