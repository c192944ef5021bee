#include "go/query/nodes_at.hpp"

#include <string>

#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_query {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

std::optional<core::RawNode> find_id_at_offset_in_tree(core::RawNode node, std::uint64_t offset) {
  for (core::RawNode& t : node.tokens_at_offset(offset))
    if (syn::is_tok(t, GoTokenKind::Id)) return std::move(t);
  return std::nullopt;
}

std::optional<core::RawNode> find_id_at_offset(const go_lang::GoFile& file, std::uint64_t offset) {
  return find_id_at_offset_in_tree(file.ast(), offset);
}

namespace {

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

bool is_test_func(const core::RawNode& fn_decl) {
  if (!syn::is(fn_decl, GoNodeKind::FnDecl)) return false;
  if (syn::child(fn_decl, GoNodeKind::MethodReceiver)) return false;
  if (!syn::child(fn_decl, GoNodeKind::BlockStmt)) return false;
  std::optional<core::RawNode> name = syn::id_token(fn_decl);
  if (!name) return false;
  const std::string text = name->text_string();
  if (!text.starts_with("Test")) return false;
  // As `go test` decides: "Testify" is no test, "Test", "Test_x" and "TestX" are.
  return text.size() == 4 || !(text[4] >= 'a' && text[4] <= 'z');
}

bool is_top_decl(const core::RawNode& n) {
  return syn::is(n, GoNodeKind::ImportDecl) || syn::is(n, GoNodeKind::TyDecl) ||
         syn::is(n, GoNodeKind::VarDecl) || syn::is(n, GoNodeKind::FnDecl) ||
         syn::is(n, GoNodeKind::PackDecl) || syn::is(n, GoNodeKind::ErrDecl);
}

std::optional<core::RawNode> enclosing_top_decl(const core::RawNode& node) {
  std::optional<core::RawNode> found;
  for (std::optional<core::RawNode> n = node; n; n = n->parent())
    if (is_top_decl(*n)) found = n;
  return found;
}

}  // namespace qelvish::go_query
