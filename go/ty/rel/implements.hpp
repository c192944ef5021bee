#pragma once
// Interface implementation: does a type implement an interface (or satisfy it as a constraint),
// and which of its methods implements which interface method.
//
// The type must satisfy the interface's type set (ty_set.hpp), and its method set (members.hpp:
// Go's, so T lacks the methods with pointer receivers that *T has) must hold a method of every
// name the interface's method set holds, with the same type.
// An unexported method name matches only a method of the interface method's own package (Go's
// rule), so a type of another package implements such an interface by embedding a type of the
// interface's package that has the method. When neither side is generic the method types are
// compared after alias expansion; when either side has type parameters they become fresh type
// variables ("I_<name>" for the interface's, "T_<name>" for the type's) and all method pairs are
// unified in one TyEqState, so a variable must meet one type in every method. A comparison that
// runs out of budget answers "does not implement".

#include <optional>

#include "go/ty/rel/members.hpp"

namespace qelvish::go_ty {

// Interface method name to the member of the type that implements it (impl_map.hpp, for the
// callers that read it).
struct ImplMap;

// None when `ty` does not implement `intfc`; an empty map when nothing was required.
std::optional<ImplMap> ty_implements_intfc(TyCtx& cx, TyId ty, TyId intfc);
// What an implementation search asks of a type T: whether T or *T implements the interface (the
// method set of *T, which holds T's). An interface type, or a pointer, is checked as it is.
std::optional<ImplMap> ty_or_ptr_implements_intfc(TyCtx& cx, TyId ty, TyId intfc);
// Whether the two above find an implementation, for callers that need no more.
bool implements_intfc(TyCtx& cx, TyId ty, TyId intfc);
bool ty_or_ptr_implements(TyCtx& cx, TyId ty, TyId intfc);

}  // namespace qelvish::go_ty
