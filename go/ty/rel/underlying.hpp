#pragma once
// Underlying types: what a type stands for once every name on the way is followed.
//
// Each step expands aliases and follows one link: a Named or Local type to its declaration's
// body (a generic type named without arguments gives its body with the type variables in it),
// a Local type parameter to its constraint, an Inst to the instantiated declaration, a Tilde to
// its inner type. The walk stops at the first type that is none of these and puts the input's
// own constant kind on it. A chain that comes back to a type it passed gives "Type has a loop in
// its definition"; a named type whose declaration no package holds gives "Can't find type
// declaration". A cycle through a composite type (type T []T) is no loop.

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

inline constexpr const char* kTyLoopMsg = "Type has a loop in its definition";
inline constexpr const char* kTyDeclMissingMsg = "Can't find type declaration";

TyId underlying_ty(TyCtx& cx, TyId ty);
// Whether a type, or its underlying type, holds an error type anywhere: something about it could
// not be computed, so that whatever is judged from it would only repeat an error reported where
// it starts.
bool ty_is_unknown(TyCtx& cx, TyId ty);

}  // namespace qelvish::go_ty
