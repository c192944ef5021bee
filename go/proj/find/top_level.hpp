#pragma once
// The declarations of a file, or of a package, that other code refers to by name: defined
// types and aliases, the fields of defined struct types, the methods of defined interface
// types, variables and constants, functions and methods; each as an ExtRefTarget with its
// declaring node. Entry points (main of package main, init, tests of a _test.go file) are left
// out. One walk over the top-level declarations; the package stub is read only to file a method
// declared on an alias under the aliased type.

#include <absl/container/flat_hash_map.h>

#include "go/proj/find/ref_target.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_proj::find {

using TopLevelTargets = absl::flat_hash_map<ExtRefTarget, core::RawNode>;

// The target of a type spec of package `pid`: TyAlias for a TyAliasSpec, else Ty; the name is
// the spec's first identifier, empty when it has none.
ExtRefTarget ext_ref_target_from_decl(const GoPackId& pid, const core::RawNode& spec);
// The target of a function declaration: Method (the bare receiver type name, without "*" and
// type arguments, and whether the receiver is a pointer) when it has a receiver, else Func;
// none when the receiver cannot be read. The name is empty when the declaration has none.
std::optional<ExtRefTarget> ext_ref_target_from_fn_decl(const GoPackId& pid,
                                                        const core::RawNode& fn);

// The package's named type that a method receiver's type name stands for, with whether it is a
// pointer: an alias of the package is followed to the type (or pointer to a type) it names; any
// other name stands for itself, no pointer.
std::pair<std::string, bool> recv_base_of(const go_ty::PackStub* stub, std::string ty_name);

TopLevelTargets get_file_top_level_targets(const GoProjSnapshot& s, const go_lang::GoPack& pack,
                                           const go_lang::GoFile& file);
// The union over the package's files whose package clause names the package, later files
// replacing equal keys.
TopLevelTargets get_pack_top_level_targets(const GoProjSnapshot& s, const go_lang::GoPack& pack);

}  // namespace qelvish::go_proj::find
