#pragma once
// Type-variable resolution: the inferred types that a unification (eq.hpp) bound, written out.
//
// A variable resolves to the type bound to its class, with every variable inside that type
// resolved the same way. A variable never entered or whose class has no binding becomes "There's
// no subst for var <name>"; one met again while its own binding is resolved becomes "Loop in
// type equations with var <name>". The walk rebuilds every composite type; a type without
// variables comes back as its own id. A constant wrapper of the input is kept, except around a
// resolved variable.

#include <cstdint>
#include <string_view>
#include <vector>

#include "go/ty/rel/eq.hpp"

namespace qelvish::go_ty {

// Roots of the classes whose bindings are being resolved on the current path; empty for each
// top-level resolution.
using TyVarVisiting = std::vector<std::size_t>;

TyId resolve_ty_var(TyEqState& st, std::string_view name, TyVarVisiting& visiting);
TyId resolve_ty_vars(TyEqState& st, TyVarVisiting& visiting, TyId ty);
SignId resolve_ty_vars_sign(TyEqState& st, TyVarVisiting& visiting, SignId sign);
// Whether the name's class has a binding.
bool ty_var_is_bound(TyEqState& st, std::string_view name);

}  // namespace qelvish::go_ty
