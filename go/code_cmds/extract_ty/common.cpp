/*
 * Decides whether a type literal, or a group of members, can move into a declaration of its own,
 * and puts that declaration into the tree. The checks read the raw tree while the insertion edits
 * the syntax tree copy; both go by the place that ty_decl_place finds. To check a place, the names
 * the moved text must not use are gathered into one list, and each moved node is searched for
 * them.
 */
#include "go/code_cmds/extract_ty/common.hpp"

#include <algorithm>

#include "go/code_cmds/edits.hpp"
#include "go/code_cmds/queries.hpp"
#include "go/code_cmds/stmt_scope.hpp"
#include "go/lang/comments/commented_node.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds::extract_ty {

using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

void add_ids(const RawNode& n, std::vector<std::string>& out) {
  for (const RawNode& d : n.descendants())
    if (d.is_token_of(go_lang::raw(GoTokenKind::Id))) out.push_back(d.text_string());
}

}  // namespace

std::vector<std::string> ty_params_in_scope(const RawNode& node) {
  std::vector<std::string> out;
  for (std::optional<RawNode> a = node; a; a = a->parent()) {
    for (const RawNode& c : a->children()) {
      if (is_node(c, GoNodeKind::TyParamList))
        for (const RawNode& d : c.descendants())
          if (is_node(d, GoNodeKind::TyParamDecl))
            for (const RawNode& t : d.descendants())
              if (t.is_token_of(go_lang::raw(GoTokenKind::Id)) &&
                  (t.parent() == d || (t.parent() && is_node(*t.parent(), GoNodeKind::IdList) &&
                                       t.parent()->parent() == d)))
                out.push_back(t.text_string());
      // A generic method's receiver names the type parameters in its index expression.
      if (is_node(c, GoNodeKind::MethodReceiver) && is_node(*a, GoNodeKind::FnDecl))
        for (const RawNode& d : c.descendants())
          if (is_node(d, GoNodeKind::IdxExpr)) add_ids(d, out);
    }
  }
  return out;
}

// Type parameters are looked up from `moved` alone, so `also_moved` must come from the same
// scopes, as members of one struct do. In `type A[T any] struct{ f struct{ x T } }` the inner
// literal mentions T, so even a top-level place breaks.
bool place_breaks(const TyDeclPlace<RawNode>& place, const RawNode& moved,
                  const std::vector<RawNode>& also_moved) {
  std::vector<std::string> avoid = ty_params_in_scope(moved);
  if (place.stmt) {
    // Go does not take type declarations inside generic functions.
    if (is_node(place.top, GoNodeKind::FnDecl) &&
        go_lang::FnDecl<RawNode>::unchecked(place.top).ty_params())
      return true;
    declared_names(*place.stmt, avoid);
  }
  if (mentions_any(moved, avoid)) return true;
  for (const RawNode& m : also_moved)
    if (mentions_any(m, avoid)) return true;
  return false;
}

// Goes through the block's direct statements, before and after the place alike; a top-level place
// gives an empty list.
std::vector<std::string> block_names(const TyDeclPlace<RawNode>& place) {
  std::vector<std::string> out;
  if (!place.stmt) return out;
  if (auto block = place.stmt->parent())
    for (const RawNode& c : block->children())
      if (is_stmt_node(c)) declared_names(c, out);
  return out;
}

// `node` must still be attached, because its place is found by walking up its parents: insert
// first, then detach or replace it.
bool insert_ty_decl(const StNode& node, const StNode& decl, std::vector<StNode>& changed) {
  auto place = ty_decl_place(node);
  if (!place) return false;
  if (place->stmt) {
    // The parent exists, since ty_decl_place sets stmt only for a child of a block.
    const StNode block = *place->stmt->parent();
    go_lang::ScList::of_block(block).insert_before(std::optional<StNode>(*place->stmt),
                                                   go_lang::CommentedNode{{}, {}, decl},
                                                   go_lang::elem_kind<go_lang::Stmt>);
    (void)break_before_close(block);  // laid out with the block
    changed.push_back(block);
    return true;
  }
  // Before the top-level declaration, taking over the blank lines before it, with a blank line
  // of its own after.
  go_lang::CommentedNode::collect(place->top).start().insert_before(decl);
  decl.insert_after(decl.model().new_token(go_lang::raw(GoTokenKind::Ws), "\n\n"));
  // A blank line before it too, as gofmt puts one between declarations of different kinds.
  if (auto ws = decl.prev_sibling(); ws && ws->is_token_of(go_lang::raw(GoTokenKind::Ws))) {
    // Exactly one newline becomes two; "\n\n" already holds a blank line and stays.
    const std::string text = ws->text();
    if (std::count(text.begin(), text.end(), '\n') == 1) ws->set_token_text("\n" + text);
  }
  // The two are siblings, so laying out one would not cover the other.
  changed.push_back(place->top);
  changed.push_back(decl);
  return true;
}

}  // namespace qelvish::go_code_cmds::extract_ty
