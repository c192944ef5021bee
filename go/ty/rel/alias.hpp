#pragma once
// Alias expansion: a type rebuilt with every alias reference replaced by the aliased type.
//
// An alias stays visible in the table as the Named (package level) or Local (function body) type
// of its name, and a use of a generic alias with arguments as an Inst of that name. The walk
// rebuilds every composite type, replaces those references recursively and leaves everything
// else (type variables included) as it is; a type without alias references comes back as its
// own id. An alias met again while its own aliased type is expanded becomes "Loop in type
// aliases" in its place, a generic-alias instance met again "Loop in generic type aliases".

#include <optional>
#include <vector>

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

// The alias references whose aliased types are being expanded on the current path. One set
// serves one top-level expansion; it is empty again when that expansion returns.
struct AliasInProgress {
  std::vector<TyId> refs;
  bool contains(TyId t) const;
};

// The alias declaration (type parameters and aliased type, in the context's table) that a Named
// or Local type names; none for any other type.
std::optional<GenericId> alias_decl_of_ty(TyCtx& cx, TyId ty);

TyId expand_aliases(TyCtx& cx, AliasInProgress& in_progress, TyId ty);
SignId expand_aliases_sign(TyCtx& cx, AliasInProgress& in_progress, SignId sign);
// One top-level expansion with its own in-progress set.
TyId expand_aliases_fresh(TyCtx& cx, TyId ty);
SignId expand_aliases_sign_fresh(TyCtx& cx, SignId sign);

}  // namespace qelvish::go_ty
