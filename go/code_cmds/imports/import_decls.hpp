#pragma once
// What the import commands share: the import declarations that lead a file, and whether a
// comment inside or around an import declaration belongs to one of its specs (the comment lines
// directly above a spec, the comments on a spec's own line), as list editing attaches them.

#include <optional>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/comments/commented_node.hpp"

namespace qelvish::go_code_cmds::imports {

// The import declarations that directly follow the file's package clause, in text order.
template <typename N>
std::vector<go_lang::ImportDecl<N>> leading_import_decls(const N& root) {
  std::vector<go_lang::ImportDecl<N>> out;
  for (std::optional<N> c = root.first_child(); c; c = c->next_sibling()) {
    auto d = go_lang::Decl<N>::cast_ref(*c);
    if (!d) continue;
    if (d->kind() == go_lang::DeclVariant::PackDecl && out.empty()) continue;
    auto imp = go_lang::ImportDecl<N>::cast_ref(*c);
    if (!imp) break;
    out.push_back(std::move(*imp));
  }
  return out;
}

// Whether every comment token that is a child of `decl` is attached to one of its specs, and
// the comments attached to the declaration itself can go with its specs (there is one). A
// declaration that passes can give up its specs without losing a comment.
bool comments_follow_specs(const go_lang::ImportDecl<core::RawNode>& decl);

// Removes a top-level declaration with its attached comments; the line breaks left between its
// neighbours are the more of those before and after it, so a blank line around it stays.
// Returns the declaration with its comments, all detached.
go_lang::CommentedNode remove_top_decl(const core::StNode& root,
                                       const go_lang::ImportDecl<core::StNode>& decl);

}  // namespace qelvish::go_code_cmds::imports
