/*
 * Finds syntax nodes from a text offset or from another node: the identifier at a position, the
 * declaration it names, and the top-level declaration around a node. The offset lookups all go
 * through the identifier search, so they give none where no identifier touches the offset.
 */
#include "go/query/nodes_at.hpp"

#include "go/lang/module/test_entry.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_query {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

// More than one token can touch an offset: between `foo` and `(` the identifier is the one taken.
std::optional<core::RawNode> find_id_at_offset_in_tree(core::RawNode node, std::uint64_t offset) {
  for (core::RawNode& t : node.tokens_at_offset(offset))
    if (syn::is_tok(t, GoTokenKind::Id)) return std::move(t);
  return std::nullopt;
}

std::optional<core::RawNode> find_id_at_offset(const go_lang::GoFile& file, std::uint64_t offset) {
  return find_id_at_offset_in_tree(file.ast(), offset);
}

namespace {

// Only the direct parent counts, so an offset on a name deeper inside, such as a use in a
// function's body, gives none.
std::optional<core::RawNode> named_parent_at(const go_lang::GoFile& file, std::uint64_t offset,
                                             GoNodeKind kind) {
  std::optional<core::RawNode> id = find_id_at_offset(file, offset);
  if (!id) return std::nullopt;
  std::optional<core::RawNode> parent = id->parent();
  if (!parent || !syn::is(*parent, kind)) return std::nullopt;
  return parent;
}

}  // namespace

std::optional<core::RawNode> find_ty_def_spec_at_offset(const go_lang::GoFile& file,
                                                        std::uint64_t offset) {
  return named_parent_at(file, offset, GoNodeKind::TyDefSpec);
}

std::optional<core::RawNode> find_fn_decl_at_offset(const go_lang::GoFile& file,
                                                    std::uint64_t offset) {
  return named_parent_at(file, offset, GoNodeKind::FnDecl);
}

bool is_test_func(const go_lang::GoFile& file, const core::RawNode& fn_decl) {
  return file.in_build() &&
         go_lang::test_entry_of(file.url().last_segment(), fn_decl) == go_lang::TestEntry::Test;
}

bool is_top_decl(const core::RawNode& n) {
  return syn::is(n, GoNodeKind::ImportDecl) || syn::is(n, GoNodeKind::TyDecl) ||
         syn::is(n, GoNodeKind::VarDecl) || syn::is(n, GoNodeKind::FnDecl) ||
         syn::is(n, GoNodeKind::PackDecl) || syn::is(n, GoNodeKind::ErrDecl);
}

// The walk goes on to the root and keeps the last match, so a declaration nested in a function
// gives the function. `node` itself may be the answer.
std::optional<core::RawNode> enclosing_top_decl(const core::RawNode& node) {
  std::optional<core::RawNode> found;
  for (std::optional<core::RawNode> n = node; n; n = n->parent())
    if (is_top_decl(*n)) found = n;
  return found;
}

}  // namespace qelvish::go_query
