#pragma once
// The targets of single top-level declarations, and a file's top-level targets as a list, for
// code that keeps the hash tables of top_level.hpp out of its includes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "go/proj/find/ref_target.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_proj::find {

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

// get_file_top_level_targets (top_level.hpp) as a list of distinct targets, in no particular
// order.
std::vector<std::pair<ExtRefTarget, core::RawNode>> file_top_level_target_list(
    const GoProjSnapshot& s, const go_lang::GoPack& pack, const go_lang::GoFile& file);

}  // namespace qelvish::go_proj::find
