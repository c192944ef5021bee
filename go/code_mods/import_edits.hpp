#pragma once
// Edits of a file's import declarations: adding specs and putting them in order.
//
// Insertion (add_imports) appends planned imports to the first import declaration of an
// editable file tree, creating the declaration after the package clause when there is none.
//
// Spec order (sort_import_specs): specs without a readable path first, then paths without ".",
// then paths with "."; byte order inside each group (a proper prefix first); equal specs keep
// their relative order; one blank line between the last dot-less and the first dotted path.
//
// Planning which imports to add is in imports.hpp; this header names only the tree edits, so
// commands that reorder specs need not see the planner's types.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_mods {

// One import to add; `alias` is set when the spec needs an explicit package name.
struct NewImport {
  std::string path;
  std::optional<std::string> alias;
  friend bool operator==(const NewImport&, const NewImport&) = default;
};

// Adds one spec per planned import to the file's first import declaration (created after the
// package clause, or first, when the file has none) and makes it a parenthesised group. Each new
// spec goes where gofmt keeps it: into the first run (specs not parted by a blank line) of its
// kind (standard library, or a path with a dot), before the first path there that sorts after
// it; into a run of its own at the end when no run is of its kind. Every import a command adds
// goes through here. Returns that declaration for reprinting; none for an empty list (the
// tree is then untouched). An import equal to an existing spec (path and name) is not repeated.
std::optional<go_lang::ImportDecl<core::StNode>> add_imports(const core::StNode& root,
                                                             std::vector<NewImport> imports);

namespace imports {

// Whether spec path a sorts before b (none is a spec without a readable path).
bool spec_path_less(const std::optional<std::string_view>& a,
                    const std::optional<std::string_view>& b);

// Puts the specs of `decl` in order; the declaration becomes a parenthesised group, one spec per
// line, and is appended to `relayout` for the printer. Each spec keeps the comments attached to
// it (the comment lines directly above it and the comments on its own line).
void sort_import_specs(const go_lang::ImportDecl<core::StNode>& decl,
                       std::vector<core::StNode>& relayout);

// Sorts each run of the first `old_count` specs of `decl` by path, as gofmt does (equal paths
// keep their order, the blank lines between runs stay), and puts the specs after them (just
// appended) where add_imports places new imports.
void sort_runs(const go_lang::ImportDecl<core::StNode>& decl, std::size_t old_count);

}  // namespace imports

using imports::sort_import_specs;

}  // namespace qelvish::go_code_mods
