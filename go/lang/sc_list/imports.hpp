#pragma once
// Adding imports to a Go file in an editable tree: finds or creates the
// file's import declaration, makes it a parenthesised group and appends one
// spec per requested import that the file does not import yet.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_lang::imports {

struct ImportEntry {
  std::string path;                 // without quotes
  std::optional<std::string> name;  // the package name, absent for a plain import
  friend bool operator==(const ImportEntry&, const ImportEntry&) = default;
};
using ImportRequest = std::vector<ImportEntry>;

// Adds the requested imports to the file whose Root is `root`. Returns the
// import declaration that received them (the file's first one, created when
// missing), none for an empty request; an entry whose name or path makes no
// import spec is an error, and then the tree is left unchanged.
std::expected<std::optional<ImportDecl<core::StNode>>, core::Error> add_import(
    const core::StNode& root, ImportRequest request);

// Makes the declaration a parenthesised group with a line break after "(".
void make_grouped(const ImportDecl<core::StNode>& decl);

}  // namespace qelvish::go_lang::imports
