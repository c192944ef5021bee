#pragma once
// Reference targets: a Go declaration named independently of any syntax tree.
//
// The recorded declaration reference of name resolution (go_ty::RefTarget, texts borrowed) and
// the owned target that searches keep (find::RefTarget, texts owned) have one shape, seven
// alternatives Var, Field, Func, Method, Ty, TyAlias, Label; `own` and `view` convert field by
// field and share the URL handles. Deciding whether an identifier refers to a target is plain
// equality of the two (URLs compare by identity, then by text); RefTargetHash agrees with it, so
// either form can key a hash container.
//
// A target's scope tells where references can occur: at package level of one package (the name
// is the package-level declaration that owns the target, not the target's own name), inside one
// file (the declaring node), or nowhere (the blank identifier, members of unnamed types).
//
// ExtRefTarget is the form that crosses to the editor in command arguments: only package-level
// declarations, six alternatives. Its JSON mapping lives in ext_ref_target_json.hpp.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "go/lang/module/go_pack_id.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_proj {
struct GoProjSnapshot;
using go_lang::GoPackId;
}  // namespace qelvish::go_proj

namespace qelvish::go_proj::find {

using RefTargetView = go_ty::RefTarget;
using RefTarget = go_ty::BasicDeclRef<std::string>;
using TyRefTarget = go_ty::BasicTyTarget<std::string>;
using VarRefTarget = go_ty::BasicVarTarget<std::string>;
using PackIdOwned = go_ty::BasicPackId<std::string>;

RefTarget own(const RefTargetView& t);
RefTargetView view(const RefTarget& t);
go_ty::PackIdView view(const GoPackId& id);
GoPackId pack_id(const go_ty::PackIdView& id);

struct RefScope {
  struct PackLevel {
    go_ty::PackIdView pid;
    std::string_view name;
  };
  struct Local {
    url::Url url;
    core::NodeId id;
  };
  struct None {};
  std::variant<PackLevel, Local, None> v;
};

// Where references of the target can occur; borrows from the target.
RefScope ref_scope(const RefTargetView& t);
// The `name` of whichever alternative.
std::string_view ref_name(const RefTargetView& t);
// Whether the target is declared in the package "builtin" (of any kind).
bool is_builtin_target(const RefTargetView& t);
// Package-private: empty, or the first character is "_" or a lower-case letter.
bool is_unexported_name(std::string_view name);

// Hash and equality over both forms, consistent with target equality.
struct RefTargetHash {
  using is_transparent = void;
  std::size_t operator()(const RefTargetView& t) const;
  std::size_t operator()(const RefTarget& t) const { return (*this)(view(t)); }
};
struct RefTargetEq {
  using is_transparent = void;
  bool operator()(const RefTargetView& a, const RefTargetView& b) const { return a == b; }
  bool operator()(const RefTarget& a, const RefTarget& b) const { return a == b; }
  bool operator()(const RefTarget& a, const RefTargetView& b) const { return view(a) == b; }
  bool operator()(const RefTargetView& a, const RefTarget& b) const { return a == view(b); }
};

// A package-level declaration as editor commands carry it.
struct ExtRefTarget {
  enum class Kind : std::uint8_t { Ty, TyAlias, Field, Var, Func, Method };
  Kind kind = Kind::Ty;
  GoPackId pid;
  std::string name;
  // Field and Method: the type's name.
  std::string ty_name;
  // Method: declared on the pointer receiver.
  bool ptr = false;

  friend bool operator==(const ExtRefTarget&, const ExtRefTarget&) = default;
  friend std::strong_ordering operator<=>(const ExtRefTarget&, const ExtRefTarget&) = default;
  template <typename H>
  friend H AbslHashValue(H h, const ExtRefTarget& t) {
    return H::combine(std::move(h), static_cast<std::uint8_t>(t.kind), t.pid, t.name, t.ty_name,
                      t.ptr);
  }
};

// The reference target an ExtRefTarget names. A Method whose package is a Test package is tied
// to the Prod package of the same path when the test stub does not declare its receiver type.
RefTarget to_ref_target(const ExtRefTarget& t, const GoProjSnapshot& s);

}  // namespace qelvish::go_proj::find
