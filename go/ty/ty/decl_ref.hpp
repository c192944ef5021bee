#pragma once
// Declaration references: what a resolved Go name refers to.
//
// One shape, two forms. RefTarget (the view form) holds its texts as views; DeclRef (the interned
// form) holds them as u32 ids of the resolver's Interner, so that scopes and resolution maps keep
// one small fixed-size record per name that owns no text. intern_decl_ref and view_decl_ref
// convert between them with one interner; a view must not outlive that interner. Both forms own
// one share of every URL they hold (a declaring file), and copying one takes another share.
//
// Variant numbers are fixed: Var 0, Field 1, Func 2, Method 3, Ty 4, TyAlias 5, Label 6; where an
// optional reference is stored, none counts as 7 (decl_ref_tag).

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/core/base/fn_ref.hpp"

#include "core/core/model/raw/node.hpp"
#include "core/intern/interner.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/go_pack_id.hpp"
#include "go/ty/table/ids.hpp"

namespace qelvish::go_ty {

using go_lang::GoPackId;
using go_lang::GoPackKind;

// S is std::string_view in the view form and std::uint32_t (a string id) in the interned form.
template <typename S>
struct BasicPackId {
  S path{};
  go_lang::GoPackKind kind = go_lang::GoPackKind::Prod;
  friend bool operator==(const BasicPackId&, const BasicPackId&) = default;
};

// The type a member belongs to, or a type a name declares.
template <typename S>
struct BasicTyTarget {
  struct QName {
    BasicPackId<S> pid;
    S name{};
    friend bool operator==(const QName&, const QName&) = default;
  };
  // The type parameter `name` of the package-level generic declaration `decl_name`.
  struct QNameTyVar {
    BasicPackId<S> pid;
    S decl_name{};
    S name{};
    friend bool operator==(const QNameTyVar&, const QNameTyVar&) = default;
  };
  // A type without a name, by its id in the table of the context that made the reference.
  struct Anon {
    TyId ty;
    friend bool operator==(const Anon&, const Anon&) = default;
  };
  // A type declared inside a function, by its declaring node.
  struct Local {
    url::Url url;
    core::NodeId id;
    friend bool operator==(const Local&, const Local&) = default;
  };
  using Variant = std::variant<QName, QNameTyVar, Anon, Local>;
  Variant v;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> BasicTyTarget(T&& t)
      : v(std::forward<T>(t)) {}  // NOLINT
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  friend bool operator==(const BasicTyTarget&, const BasicTyTarget&) = default;
};

template <typename S>
struct BasicVarTarget {
  // An imported package name: the import path and the import spec that declares the name.
  struct Pack {
    S path{};
    url::Url url;
    core::NodeId id;
    friend bool operator==(const Pack&, const Pack&) = default;
  };
  struct QName {
    BasicPackId<S> pid;
    S name{};
    friend bool operator==(const QName&, const QName&) = default;
  };
  struct Local {
    url::Url url;
    core::NodeId id;
    friend bool operator==(const Local&, const Local&) = default;
  };
  struct Blank {
    friend bool operator==(const Blank&, const Blank&) = default;
  };
  using Variant = std::variant<Pack, QName, Local, Blank>;
  Variant v;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> BasicVarTarget(T&& t)
      : v(std::forward<T>(t)) {}  // NOLINT
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  friend bool operator==(const BasicVarTarget&, const BasicVarTarget&) = default;
};

template <typename S>
struct BasicDeclRef {
  using TyTarget = BasicTyTarget<S>;
  using VarTarget = BasicVarTarget<S>;

  struct Var {
    S name{};
    VarTarget target;
    friend bool operator==(const Var&, const Var&) = default;
  };
  struct Field {
    TyTarget ty;
    S name{};
    friend bool operator==(const Field&, const Field&) = default;
  };
  struct Func {
    BasicPackId<S> pid;
    S name{};
    friend bool operator==(const Func&, const Func&) = default;
  };
  struct Method {
    TyTarget recv_ty;
    S name{};
    bool ptr = false;
    friend bool operator==(const Method&, const Method&) = default;
  };
  struct Ty {
    S name{};
    TyTarget target;
    friend bool operator==(const Ty&, const Ty&) = default;
  };
  struct TyAlias {
    S name{};
    TyTarget target;
    friend bool operator==(const TyAlias&, const TyAlias&) = default;
  };
  struct Label {
    S name{};
    url::Url url;
    core::NodeId id;
    friend bool operator==(const Label&, const Label&) = default;
  };
  using Variant = std::variant<Var, Field, Func, Method, Ty, TyAlias, Label>;
  Variant v;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> BasicDeclRef(T&& t)
      : v(std::forward<T>(t)) {}  // NOLINT
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }
  friend bool operator==(const BasicDeclRef&, const BasicDeclRef&) = default;
};

using PackIdView = BasicPackId<std::string_view>;
using TyTarget = BasicTyTarget<std::string_view>;
using VarTarget = BasicVarTarget<std::string_view>;
using RefTarget = BasicDeclRef<std::string_view>;

using InternedTyTarget = BasicTyTarget<std::uint32_t>;
using InternedVarTarget = BasicVarTarget<std::uint32_t>;
using DeclRef = BasicDeclRef<std::uint32_t>;

// The variant number, 7 for none.
template <typename S>
std::uint8_t decl_ref_tag(const std::optional<BasicDeclRef<S>>& r) {
  return r ? r->tag() : 7;
}

// Interns every text (an equal text keeps its id) and shares every URL.
DeclRef intern_decl_ref(const RefTarget& r, intern::Interner& in);
// The same with every text interned by `intern`.
DeclRef intern_decl_ref(const RefTarget& r, core::FnRef<std::uint32_t(std::string_view)> intern);
InternedTyTarget intern_ty_target(const TyTarget& t, intern::Interner& in);
// Views every text in the interner that issued the ids; a foreign id is a broken invariant.
RefTarget view_decl_ref(const DeclRef& r, const intern::Interner& in);
TyTarget view_ty_target(const InternedTyTarget& t, const intern::Interner& in);
VarTarget view_var_target(const InternedVarTarget& t, const intern::Interner& in);

}  // namespace qelvish::go_ty
