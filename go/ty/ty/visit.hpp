#pragma once
// Small walks over one type: does a type variable occur, which packages does a type name, which
// key do members of a type go under, and explicit type arguments for a generic signature.
//
// Named and Local types are leaves. The read-only walks stop descending at the bounds of
// limits.hpp (the answer then covers what was walked); instantiate_sign rebuilds through
// subst_ty_vars_sign and so puts error types where it stops.

#include <optional>
#include <string>

#include <string_view>

#include "core/core/base/fn_ref.hpp"
#include "go/ty/table/table.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

// Sets `found` when a TyVar occurs anywhere in the type (constraints of signatures included).
void visit_ty(const TyTable& t, TyId id, bool& found);
// Whether an error type occurs anywhere in the type: the type, or a part of it, could not be
// computed (declarations behind Named and Local types are not opened).
bool has_err_ty(const TyTable& t, TyId id);
// Constraints, then parameter types, then result types.
void visit_sign(const TyTable& t, SignId id, bool& found);
// Calls `add` with the package path of every Named, Local and Pack type, repeats included
// (constraints are not walked).
void for_each_ty_pack(const TyTable& t, TyId id, core::FnRef<void(std::string_view)> add);
// Adds those paths to a set of strings.
template <typename Set>
void collect_ty_packs(const TyTable& t, TyId id, Set& paths) {
  for_each_ty_pack(t, id, [&paths](std::string_view path) { paths.emplace(path); });
}
// QName for a Named (through Inst), Local for a Local, Anon for a Struct; none otherwise.
std::optional<TyTarget> ty_shape(const TyTable& t, TyId id);
// Binds the first type parameters to `args` (extra arguments are ignored); the remaining ones
// stay type parameters of the result.
SignId instantiate_sign(TyTable& t, const Sign& sign, TyList args);

}  // namespace qelvish::go_ty
