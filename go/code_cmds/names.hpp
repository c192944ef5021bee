#pragma once
// Names for new code: names that do not collide with what is visible where the new code goes,
// and accessor names that follow Go's export convention. The visible declarations come from the
// resolver's list of the names visible at a node (go_ty::resolve_at); the rest is plain text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/ty/table/ids.hpp"

namespace qelvish::go_ty {
class StubProvider;
class TyTable;
template <typename S>
struct BasicDeclRef;
using OwnedDeclRef = BasicDeclRef<std::string>;
}  // namespace qelvish::go_ty

namespace qelvish::go_code_cmd {
struct CmdCtx;
}

namespace qelvish::go_code_cmds {

// A command's own set of names taken at one place (looked up, never iterated).
using NameSet = std::unordered_set<std::string>;

// The names of every declaration visible at the node (a node of one of the package's files).
NameSet visible_names(const go_lang::GoPack& pack, const go_ty::StubProvider& stubs,
                      const core::RawNode& node);
// visible_names at a node of the command's package, with the stubs of the command's snapshot.
NameSet visible_names(const go_code_cmd::CmdCtx& ctx, const core::RawNode& node);
// Whether the command's package declares `name` at package level: a type, alias, variable,
// constant or function of its stub in the command's snapshot.
bool pack_declares(const go_code_cmd::CmdCtx& ctx, std::string_view name);
// Whether the package's stub in the command's snapshot declares method `name` of type `ty`.
bool pack_declares_method(const go_code_cmd::CmdCtx& ctx, std::string_view ty,
                          std::string_view name);
// `base` when no name of `taken` equals it, else base1, base2 ... (the first free one).
std::string unique_name_among(const NameSet& taken, std::string_view base);
// unique_name_among the names visible at the node.
std::string unique_name(const go_lang::GoPack& pack, const go_ty::StubProvider& stubs,
                        const core::RawNode& node, std::string_view base);

// Adds the name of every declaration to `out`, except the package-level declarations of the
// package `pid` (same path and kind); local declarations are always added.
void scope_names_except(std::span<const go_ty::OwnedDeclRef> decls, const go_lang::GoPackId& pid,
                        NameSet& out);

// The first candidate not in `taken`; none when all are taken.
std::optional<std::string> first_free_name(std::span<const std::string_view> candidates,
                                           const NameSet& taken);

// The accessor name of a field: the prefix ("get", "set"), capitalised when the field is
// exported, then the name with its first character in upper case ("count" -> "getCount",
// "Count" -> "GetCount"). An empty name is a broken invariant of the caller.
std::string prefixed_name(std::string_view name, std::string_view prefix);

// The candidate names for a value of the type: "i" for an int, "s" for a string, the first letter
// of a named type (lower case), "a" for an array or slice, "m" for a map ...
std::vector<std::string> var_names_for_ty(const go_ty::TyTable& t, go_ty::TyId id);
// The first candidate not in `taken`, else the candidates with 1, 2 ... appended, in turn.
std::string free_name(std::span<const std::string> candidates, const NameSet& taken);

}  // namespace qelvish::go_code_cmds
