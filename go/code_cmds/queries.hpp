#pragma once
// Node queries for the code commands: from the cursor to the enclosing construct, from a name to
// its declaration, from a statement to one of its parts. Pure functions of the tree; the
// templates work on both layers (RawNode / RawRef on the offering side, StNode on the executing
// side). A query answers none when the code does not have the shape it looks for.

#include <cstdint>
#include <optional>
#include <span>

#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/module/go_file.hpp"

namespace qelvish::go_code_cmds {

using go_lang::is_node;
using go_lang::is_token;

// The VarDecl that declares the node (a name token or its IdList): climbs from the parent
// through IdList and VarSpec parents; none as soon as another kind (or no parent) is met.
template <typename N>
std::optional<go_lang::VarDecl<N>> enclosing_var_decl(const N& n) {
  for (std::optional<N> p = n.parent(); p; p = p->parent()) {
    const core::NodeKind k = p->kind();
    if (is_node(k, go_lang::GoNodeKind::VarDecl)) return go_lang::VarDecl<N>::unchecked(*p);
    if (!is_node(k, go_lang::GoNodeKind::IdList) && !is_node(k, go_lang::GoNodeKind::VarSpec))
      break;
  }
  return std::nullopt;
}

// The FieldSpec above the node, climbing only through IdList parents.
template <typename N>
std::optional<go_lang::FieldSpec<N>> enclosing_field_spec(const N& n) {
  for (std::optional<N> p = n.parent(); p; p = p->parent()) {
    const core::NodeKind k = p->kind();
    if (is_node(k, go_lang::GoNodeKind::FieldSpec)) return go_lang::FieldSpec<N>::unchecked(*p);
    if (!is_node(k, go_lang::GoNodeKind::IdList)) break;
  }
  return std::nullopt;
}

// The field's tag: its first FieldTag child.
template <typename N>
std::optional<go_lang::FieldTag<N>> field_tag(const go_lang::FieldSpec<N>& field) {
  return go_lang::child<go_lang::FieldTag>(field.node());
}

// The nearest FieldSpec around the tokens touching `offset` (the earlier token first); none when
// neither token lies in a field.
std::optional<go_lang::raw_view::FieldSpec> field_at_offset(const go_lang::GoFile& file,
                                                            std::uint32_t offset);
// field_at_offset, kept only when the field has a tag; no further field is searched.
std::optional<go_lang::raw_view::FieldSpec> tagged_field_at_offset(const go_lang::GoFile& file,
                                                                   std::uint32_t offset);
// The innermost BlockStmt around the first token touching `offset` that lies in one.
std::optional<go_lang::raw_view::BlockStmt> enclosing_block_at(const core::RawNode& root,
                                                               std::uint32_t offset);

// Whether the node `id` of the file `at` is (the name of) a type parameter's declaration: the
// answer for the declaring node of a local type when that type is a type parameter. False for
// a node of another file.
bool is_ty_param_decl(const go_lang::GoFile& file, const url::Url& at, core::NodeId id);

// The first node that is an expression and not an element of the left-hand side of an
// assignment or range clause.
template <typename N>
std::optional<go_lang::Expr<N>> first_rvalue_expr(std::span<const N> nodes) {
  for (const N& n : nodes)
    if (go_lang::Expr<N>::can_cast(n) && !go_lang::is_assign_lhs(n))
      return go_lang::Expr<N>::cast(n);
  return std::nullopt;
}

// The condition of a for statement when its condition clause is an expression statement.
template <typename N>
std::optional<go_lang::Expr<N>> stmt_expr(const go_lang::ForStmt<N>& f) {
  auto c = f.clauses().cond;
  if (!c || c->kind() != go_lang::StmtVariant::ExprStmt) return std::nullopt;
  return go_lang::child<go_lang::Expr>(c->node());
}

// A tag's literal token: its first StringLit child, else its first RawStringLit child.
template <typename N>
std::optional<N> tag_lit_token(const N& tag) {
  if (auto s = go_lang::child_token(tag, go_lang::GoTokenKind::StringLit)) return s;
  return go_lang::child_token(tag, go_lang::GoTokenKind::RawStringLit);
}

// A struct or interface type with its braces.
template <typename N>
struct CurlyBody {
  N node;
  std::optional<N> open;
  std::optional<N> close;
};
template <typename N>
CurlyBody<N> curly_body(const N& n) {
  return CurlyBody<N>{n, go_lang::child_token(n, go_lang::GoTokenKind::LeftCurly),
                      go_lang::child_token(n, go_lang::GoTokenKind::RightCurly)};
}

// The leading import declarations of a file: the root's children after the package clause up to
// the first declaration of another kind; tokens (whitespace, comments, semicolons) are passed over.
template <typename N>
class ImportDecls : public core::StepIter<ImportDecls<N>, go_lang::ImportDecl<N>> {
 public:
  explicit ImportDecls(const N& root) : cur_(root.first_child()) {}
  std::optional<go_lang::ImportDecl<N>> next() {
    while (!done_ && cur_) {
      N c = *cur_;
      cur_ = c.next_sibling();
      if (!go_lang::Decl<N>::can_cast(c)) continue;
      const core::NodeKind k = c.kind();
      if (!yielded_ && is_node(k, go_lang::GoNodeKind::PackDecl)) continue;
      if (is_node(k, go_lang::GoNodeKind::ImportDecl)) {
        yielded_ = true;
        return go_lang::ImportDecl<N>::unchecked(c);
      }
      done_ = true;
    }
    return std::nullopt;
  }

 private:
  std::optional<N> cur_;
  bool yielded_ = false;
  bool done_ = false;
};
template <typename N>
ImportDecls<N> import_decls(const N& root) {
  return ImportDecls<N>(root);
}

}  // namespace qelvish::go_code_cmds
