#pragma once
// The type context of one type-checking job: the package's stub under construction, the working
// type table and the lookups of declarations by package and name.
//
// TyCtx is the part of a checker that needs no syntax: the type walks (underlying types, alias
// expansion, instantiation, identity, type sets, member lookup, method sets, implementation)
// take a TyCtx& and intern everything into its `table`. What a type declared inside a function
// (a Local type) stands for can only be read from syntax; the three hooks below answer that, and
// the syntax-driven checker (TyChecker, go/ty/check) overrides them. A context without syntax
// (stub-only jobs, tests) answers none.
//
// A context is created, used and dropped by one thread. The provider and the stubs it hands out
// are shared and immutable; a lookup holds a stub only for its own duration.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/raw/node.hpp"
#include "core/url/url.hpp"
#include "go/ty/stub/stub.hpp"
#include "go/ty/table/table.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

// A method of a named type as the lookups hand it out: its name, its declaration reference (the
// declaring package, the receiver type's name, the pointer-receiver flag) and the Func type of
// its signature in the context's table.
struct MethodDesc {
  std::string name;
  BasicDeclRef<std::string>::Method decl;
  TyId ty;
};

class TyCtx {
 public:
  TyCtx(StubBuilder stub, const StubProvider& provider, bool detailed_msgs);
  virtual ~TyCtx();
  TyCtx(const TyCtx&) = delete;
  TyCtx& operator=(const TyCtx&) = delete;

  // The package being checked.
  const GoPackId& pack_id() const { return stub.pack_id(); }

  // The type declared under `name` in package `pack`, copied into `table`.
  std::optional<TyId> lookup_pack_ty(const GoPackId& pack, std::string_view name);
  // The alias declared under `name` in package `pack`, copied whole into `table`.
  std::optional<GenericId> lookup_pack_alias(const GoPackId& pack, std::string_view name);
  // The declaration (type parameters and body) of the type `name` of package `pack`, copied
  // whole into `table`.
  std::optional<GenericId> lookup_pack_ty_decl(const GoPackId& pack, std::string_view name);
  // The methods declared on the named type `ty` in package `pack`, in source order;
  // `decl_pack` becomes the declaring package of their references.
  std::vector<MethodDesc> pack_ty_methods(const GoPackId& pack, std::string_view ty,
                                          const GoPackId& decl_pack);
  // pack_ty_methods, plus the methods that in-package test files declare on a Prod type while
  // the Test variant of its package is checked.
  std::vector<MethodDesc> lookup_pack_member_or_variant(const GoPackId& pack, std::string_view ty);

  // Local declarations, by the declaring file and node a Local type carries.
  // The generic declaration of a type definition inside a function body.
  virtual std::optional<GenericId> generic_decl_of_node(const url::Url& file, core::NodeId node);
  // The declaration of an alias inside a function body.
  virtual std::optional<GenericId> alias_decl_ty(const url::Url& file, core::NodeId node);
  // The constraint of a type parameter (of a function, or named by a method receiver).
  virtual std::optional<TyId> underlying_of_local(const url::Url& file, core::NodeId node);

  StubBuilder stub;
  const StubProvider& provider;
  TyTable table;
  // Loop and fallback messages carry the node's text when set.
  bool detailed_msgs = false;

  // Memos of the context and of the type walks (go/ty/rel), defined in ty_ctx_memo.hpp for the
  // walks that read them. Never null.
  struct Memo;
  const std::unique_ptr<Memo> rel_memo;

 private:
  // A declaration of the current package's builder copied into `table`, once per declaration
  // (the builder only grows: a replaced entry names a new declaration).
  GenericId copy_own_decl(GenericId decl);
};

}  // namespace qelvish::go_ty
