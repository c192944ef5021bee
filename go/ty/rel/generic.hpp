#pragma once
// Generic declarations behind named types, and instantiation.
//
// Every type declaration is a GenericDecl: its type parameters and its body, where the
// parameters appear as TyVar types. generic_decl_of_named finds the declaration a Named or Local
// type names (Named: the current package's builder or the provider's stub of the named package,
// never both; Local: the context's generic_decl_of_node hook) and copies it into the context's
// table. instantiate_generic substitutes arguments for the parameters, pairing them by position:
// a parameter left without an argument becomes "Unresolved type variable <name>", surplus
// arguments are ignored, and constraints are not checked. instantiate_inst resolves an Inst: a
// generic type through its declaration, a generic function value through its signature.

#include <optional>

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

// The declaration of the type a Named or Local type names, copied into the context's table;
// none for any other type, an unknown package or a name that is not declared as a type (aliases
// are not types here).
std::optional<GenericId> generic_decl_of_named(TyCtx& cx, TyId ty);
// The declaration's body with its type parameters replaced by `args`, in order.
TyId instantiate_generic(TyCtx& cx, GenericId decl, TyList args);
// `base` applied to `args`: the instantiated declaration of a Named or Local base, the
// instantiated signature of a Func base; none for any other base.
std::optional<TyId> instantiate_inst(TyCtx& cx, TyId base, TyList args);

}  // namespace qelvish::go_ty
