#pragma once
// Editing of semicolon-separated lists in editable trees (block statements,
// file declarations, grouped specs, struct fields, interface elements): remove
// and insert elements with their comments while keeping separators, line
// breaks and blank lines right. Indentation is left to the printer.

#include <optional>
#include <vector>

#include "go/lang/comments/commented_node.hpp"

namespace qelvish::go_lang {

struct ScList {
  core::StNode node;                  // the list node
  std::optional<core::StNode> open;   // opening bracket, when the list has one
  std::optional<core::StNode> close;  // closing bracket

  // The list of a node with the given bracket kinds (absent brackets stay none).
  static ScList of(const core::StNode& node, GoTokenKind open, GoTokenKind close);
  static ScList of_block(const core::StNode& block) {
    return of(block, GoTokenKind::LeftCurly, GoTokenKind::RightCurly);
  }
  static ScList of_parens(const core::StNode& decl) {
    return of(decl, GoTokenKind::LeftParen, GoTokenKind::RightParen);
  }
  static ScList of_root(const core::StNode& root) {
    return ScList{root, std::nullopt, std::nullopt};
  }

  // Takes the element out with its comments and fixes the separators.
  CommentedNode remove(const core::StNode& elem, ElemCheck check) const;
  template <template <class> class Elem>
  CommentedNode remove(const Elem<core::StNode>& elem) const {
    return remove(elem.node(), elem_kind<Elem>);
  }
  // Inserts the detached group after the anchor (or first) with a separator.
  void insert_after(const std::optional<core::StNode>& anchor, const CommentedNode& item,
                    ElemCheck check) const;
  template <template <class> class Elem>
  void insert_after(const std::optional<Elem<core::StNode>>& anchor,
                    const CommentedNode& item) const {
    insert_after(anchor ? std::optional(anchor->node()) : std::nullopt, item, elem_kind<Elem>);
  }
  // Inserts the detached group before `next`, or last (before the closing
  // bracket) when there is no `next`, with a separator after it.
  void insert_before(const std::optional<core::StNode>& next, const CommentedNode& item,
                     ElemCheck check) const;
  template <template <class> class Elem>
  void insert_before(const std::optional<Elem<core::StNode>>& next,
                     const CommentedNode& item) const {
    insert_before(next ? std::optional(next->node()) : std::nullopt, item, elem_kind<Elem>);
  }
  // Appends an import spec group to an import declaration's list.
  void append_import_spec(const CommentedNode& item) const {
    insert_before(std::nullopt, item, elem_kind<ImportSpec>);
  }
  // The group takes the declaration's place; returns the declaration's group.
  CommentedNode replace(const Decl<core::StNode>& decl, const CommentedNode& item) const;
  // One empty semicolon after the declaration, then "\n" after the last
  // declaration of the file and "\n\n" after any other.
  void insert_nodes_after(const Decl<core::StNode>& decl) const;
  // A blank line before the declaration.
  void insert_decls_after(const Decl<core::StNode>& decl) const;
};

// Makes the whitespace after the node begin with a line break (always adds one with force).
void ensure_newline_after(const core::StNode& node, bool force);
// Removes a statement wherever it stands, choosing the list from its parent.
CommentedNode remove_stmt(const Stmt<core::StNode>& stmt);
// Removes a variable or constant spec from its declaration.
CommentedNode remove_var_spec(const VarSpec<core::StNode>& spec);

// Shared steps.
void remove_ws_run(const std::optional<core::StNode>& start);
void remove_ws_run_back(const std::optional<core::StNode>& start);
void append_semicolon_after(const CommentedNode& group);
void remove_trailing_separators(const core::StNode& node);
// A new empty semicolon after the last element (or the anchor when there is
// none), followed by a forced line break.
void append_list_semicolon(const std::vector<core::StNode>& elems, const core::StNode& anchor);

}  // namespace qelvish::go_lang
