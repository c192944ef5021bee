#pragma once
// Members read from package stubs: methods declared on named types, and every declaration of a
// package (what a selector on an imported package name can reach).
//
// The stub of the current package is the context's builder; any other package's stub comes from
// the provider, and a package without a stub contributes nothing. Everything handed out is
// copied into the context's table. While the in-package test variant of a path is checked, the
// methods its files declare on the production package's types count as methods of those types
// (recorded with the production package's id).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/ty/cx/ty_ctx.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

using OwnedDeclRef = BasicDeclRef<std::string>;
using OwnedTyTarget = BasicTyTarget<std::string>;

// A member of a type: what it is and where it is declared, and its type in the context's table
// (a field's declared type, the Func type of a method's signature).
struct TyMember {
  OwnedDeclRef decl;
  TyId ty;

  // The member's name (every reference made here carries one).
  std::string_view name() const;
  bool is_method() const { return decl.get_if<OwnedDeclRef::Method>() != nullptr; }
};

struct PackMethod {
  std::string ty_name;  // the receiver type name asked for
  SignId sign;          // in the context's table
  bool ptr = false;
};

// One method of `ty` in package `pack`: the current builder or the provider's stub, then (for a
// production type while its test variant is checked) the builder.
std::optional<PackMethod> lookup_pack_method(TyCtx& cx, const GoPackId& pack, std::string_view ty,
                                             std::string_view method);
// The methods declared on `pack`.`ty`, in the stub's order, plus the test variant's (see above).
std::vector<TyMember> methods_of_named(TyCtx& cx, const GoPackId& pack, std::string_view ty);
// The methods of `ty` as the stub of `stub_pack` holds them, recorded as methods of `owner`.
std::vector<TyMember> methods_in_pack(TyCtx& cx, const GoPackId& stub_pack, const GoPackId& owner,
                                      std::string_view ty);
// The methods the lookups of the context hand out, as members.
std::vector<TyMember> method_members(std::vector<MethodDesc> descs);
// Every declaration of `pack`: functions, then variables and constants, then aliases, then
// types, each group in name order. Types and aliases are members of type TyConst(Named).
std::vector<TyMember> pack_members(TyCtx& cx, const GoPackId& pack);

}  // namespace qelvish::go_ty
