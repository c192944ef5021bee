#pragma once
// Comment attachment on editable trees: an element of a separated list
// together with the comment and whitespace tokens that belong to it (the
// comment lines directly above it and the comments on its own line after it).

#include <optional>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_lang {

// A list's element kind: a test, and a check that fails with the cast message.
struct ElemKind {
  bool (*can_cast)(const core::StNode&);
  void (*check)(const core::StNode&);
};
template <template <class> class Elem>
void check_elem(const core::StNode& n) {
  (void)Elem<core::StNode>::from_node(n);
}
template <template <class> class Elem>
inline constexpr ElemKind elem_kind = {&Elem<core::StNode>::can_cast, &check_elem<Elem>};
using ElemCheck = const ElemKind&;

struct CommentedNode {
  std::vector<core::StNode> before;  // attached tokens before the node, in order
  std::vector<core::StNode> after;   // attached tokens after the node, in order
  core::StNode node;

  // The node with its attached tokens as they are in the tree now.
  static CommentedNode collect(const core::StNode& node);
  // collect() around a typed value's node.
  template <typename T>
  static CommentedNode make(T value) {
    return collect(std::move(value).into_node());
  }

  const core::StNode& start() const { return before.empty() ? node : before.front(); }
  const core::StNode& end() const { return after.empty() ? node : after.back(); }
  std::optional<core::StNode> next_sibling() const { return end().next_sibling(); }
  std::optional<core::StNode> prev_sibling() const { return start().prev_sibling(); }

  // Inserts the attached tokens around the node, which must already be linked.
  void link_attached() const;
  // Broken invariants unless the node is linked to a parent / detached.
  void check_linked() const;
  void check_detached() const;

  // Detaches the attached tokens; the node stays.
  void remove_attached() const;
  // Cuts the whole group out of the tree; the node must be of the element kind.
  void remove(ElemCheck check) const;
  template <template <class> class Elem>
  void remove() const {
    remove(elem_kind<Elem>);
  }
  // The detached group `repl` takes the place of `old`, which ends up detached.
  static void replace(const CommentedNode& old, const CommentedNode& repl);
  // A detached deep copy of the group in the same tree: the node's subtree and each attached
  // token copied, in order; this group is not changed.
  CommentedNode detached_copy() const;
};

}  // namespace qelvish::go_lang
