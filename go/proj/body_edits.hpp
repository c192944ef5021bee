#pragma once
// Updates that only edited function bodies. Typing inside a function leaves the package's
// declarations as they were, so its stub, its declaration indexes and the packages that import
// it need no rebuild; only the navigation index, whose entries name nodes of the edited files,
// and the identifier index, which may gain names, follow the new trees. This is what keeps a
// keystroke in a very large package (a generated file of half a million declarations beside the
// edited one) from costing a rebuild of everything the package declares.

#include <cstdint>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/lang/module/body_edit.hpp"
#include "go/proj/idxs/intfcs.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_proj {

// The files of package `id` that the project update under way (inside its write scope) changed,
// when it changed them inside function bodies only: before the update the package was loaded with
// the same name, language version and number of files, and every file whose record is new has the
// same package clause, imports and build verdict as before and passes go_lang::body_only_edit.
// None otherwise (also for a package that was not loaded before). Parses the new records of the
// changed files whose old records hold trees. `fn_starts`, when given, gets the body edit of each
// edited file (where its function declaration starts, and the bytes it changed).
using FnStarts = absl::flat_hash_map<Url, go_lang::BodyEdit>;
std::optional<UrlSet> body_edited_files(const GoProj& proj, const GoPackId& id,
                                        FnStarts* fn_starts = nullptr);

// The navigation index after edits inside function bodies of `edited` (files of `pack`, the
// package now): their entries are read again from their new trees, since their node ids moved;
// every other entry stays as it was and no other file is read. None when the new trees do not
// declare the same names in the same order.
std::optional<NavIdx> nav_idx_read_again(const NavIdx& old, const GoPack& pack,
                                         const UrlSet& edited);

// add_tree_idents (idxs/intfcs.hpp) for the subtree under `node` alone, from a walk down from it.
void add_subtree_idents(const core::RawTree& t, core::NodeId node,
                        absl::flat_hash_set<std::string>& out);

// The identifier index of the package with the names of the edited functions added (the new
// tree's declaration starting where `fn_starts` says of each edited file; the rest of the file is
// the same text as before, whose names the index holds); none when it gains nothing. Names an
// edit removed stay until the next full build: the index only narrows searches, so a name too
// many costs a package searched in vain, never a use missed. In a file whose bodies are skipped
// (a huge file), whose edited body may be the whole file, only the words around the changed bytes
// are read: every name the edit can add is one of them.
std::optional<absl::flat_hash_set<std::string>> idents_with_edits(
    const absl::flat_hash_set<std::string>& old, const GoPack& pack, const FnStarts& fn_starts);

}  // namespace qelvish::go_proj
