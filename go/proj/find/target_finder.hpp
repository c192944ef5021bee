#pragma once
// The target finder: from a reference target back to the syntax node that declares it, in one
// project snapshot.
//
// Package-level declarations are found by binary search in their package's navigation index
// (methods through the package stub first, so that a receiver named by an alias of the package
// finds the aliased type's method, and a method of a test file on a production type is found in
// the Test package); declarations inside a file (imports, locals, labels, local types) by file URL
// and node id. Not finding a declaration is an ordinary answer (none): a stale target, a package
// that is gone, a detached node. Index entries that do not match the package's trees are broken
// invariants of the snapshot and go to fatal().
//
// The finder only reads the snapshot; it parses files on demand through their lazily parsed
// trees, runs no type checking and builds no index. Any thread.

#include <cstdint>
#include <optional>

#include "go/lang/ctx/node_ctx.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_proj::find {

struct FoundTarget {
  enum class Kind : std::uint8_t {
    Import,   // the import spec of a package name
    VarSpec,  // a name of a variable spec: the spec, and `name`
    Param,    // a name of a parameter spec (parameter, result, receiver): the spec, and `name`
    VarId,    // an identifier expression that declares a variable (short declarations)
    Type,     // a type declaration, of kind `ty_kind`
    Field,    // a field spec; `name` is the name token of a named field, none for an embedded one
    Method,   // a method, of kind `method_kind`
    Func,     // a function declaration
    Label,    // a labelled statement
  };
  enum class TyKind : std::uint8_t { Def, Alias, TyParam, IdExpr };
  enum class MethodKind : std::uint8_t { FnDecl, MethodElem };

  Kind kind = Kind::Func;
  // The declaring node with its package and file.
  go_lang::NodeCtx decl;
  std::optional<core::RawNode> name;
  TyKind ty_kind = TyKind::Def;
  MethodKind method_kind = MethodKind::FnDecl;
};

std::optional<FoundTarget> find_target(const GoProjSnapshot& s, const RefTargetView& t);
inline std::optional<FoundTarget> find_target(const GoProjSnapshot& s, const RefTarget& t) {
  return find_target(s, view(t));
}
// A field of a type declared as an alias of a struct type (`type E = struct{ F int }`), which
// find_target leaves out: a key of a literal of such a type names the field through the alias.
// None for any other target.
std::optional<FoundTarget> find_alias_struct_field(const GoProjSnapshot& s, const RefTargetView& t);
// find_target of the converted editor target.
std::optional<FoundTarget> find_ext_ref_target(const GoProjSnapshot& s, const ExtRefTarget& t);

// The identifier token that names the found declaration; none when it has none (an embedded
// field, a broken declaration).
std::optional<core::RawNode> found_name_token(const FoundTarget& f);

}  // namespace qelvish::go_proj::find
