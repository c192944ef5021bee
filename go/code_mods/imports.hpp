#pragma once
// Import spec order for source modifications: sorts the specs of one import declaration of an
// editable tree, each spec with its comments, and separates the paths without a dot (the
// standard library's style: fmt, os/exec) from those with one (host names) by a blank line.
//
// Order: specs without a readable path first, then paths without ".", then paths with ".";
// byte order inside each group (a proper prefix first); equal specs keep their relative order.

#include <optional>
#include <string_view>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_mods::imports {

// Whether spec path a sorts before b (none is a spec without a readable path).
bool spec_path_less(const std::optional<std::string_view>& a,
                    const std::optional<std::string_view>& b);

// Puts the specs of `decl` in order; the declaration becomes a parenthesised group, one spec per
// line, and is appended to `relayout` for the printer. Each spec keeps the comments attached to
// it (the comment lines directly above it and the comments on its own line).
void sort_import_specs(const go_lang::ImportDecl<core::StNode>& decl,
                       std::vector<core::StNode>& relayout);

}  // namespace qelvish::go_code_mods::imports
