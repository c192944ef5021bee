#pragma once
// Rebuilding walks over a type: substitution and binding of type variables, stripping of
// variadic marks, renaming of one named type.
//
// All four share one skeleton: descend through every composite variant (constant wrappers are
// looked through and restored), treat one kind of leaf specially, and intern the rebuilt type.
// Because everything is interned by value, a type in which nothing changed comes back with its
// own id. Named and Local types are leaves: no walk looks into a declaration. A signature's type
// parameters keep their names and shadow nothing; only their constraints are rebuilt. A walk
// that passes the bounds of limits.hpp puts an error type where it stopped.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "go/ty/table/table.hpp"

namespace qelvish::go_ty {

struct TyVarSubst {
  std::map<std::string, TyId, std::less<>> map;
  // A variable missing from `map` becomes "Unresolved type variable <name>" when set, and stays
  // a variable otherwise.
  bool report_unresolved = false;
};

// The declaring node of one type parameter in a source file, with the node's text.
struct BoundTyParam {
  core::NodeId node;
  std::string text;
};

struct TyVarBinding {
  std::map<std::string, BoundTyParam, std::less<>> decls;
  GoPackId pack;  // the package being checked
  url::Url file;  // the file that holds the nodes of `decls`
};

struct NamedTyRename {
  std::string name;  // the name of the type to replace (its declaration's first identifier)
  GoPackId pack;     // the package that declares it
  std::string new_name;
};

TyId subst_ty_vars(TyTable& t, const TyVarSubst& s, TyId id);
SignId subst_ty_vars_sign(TyTable& t, const TyVarSubst& s, SignId id);
// Each type of the list substituted, in order.
std::vector<TyId> subst_ty_list(TyTable& t, const TyVarSubst& s, std::span<const TyId> tys);
// Type variables become Local types of their declaring nodes, or "Can't subst var <name>".
TyId bind_ty_vars(TyTable& t, const TyVarBinding& b, TyId id);
SignId bind_ty_vars_sign(TyTable& t, const TyVarBinding& b, SignId id);
// ...T becomes []T everywhere.
TyId strip_variadic(TyTable& t, TyId id);
SignId strip_variadic_sign(TyTable& t, SignId id);
TyId rename_named_ty(TyTable& t, const NamedTyRename& r, TyId id);
SignId rename_named_ty_sign(TyTable& t, const NamedTyRename& r, SignId id);

}  // namespace qelvish::go_ty
