/*
 * Keeps a syntax node and the comments that belong to it together while an editable tree changes.
 * collect reads the group from the node's siblings without touching the tree, and the other
 * methods detach, insert or copy what it stored. The group is a snapshot: later changes to the
 * siblings don't update it. A failed linked or detached check ends in core::fatal.
 */
#include "go/lang/comments/commented_node.hpp"

namespace qelvish::go_lang {

using core::StNode;

namespace {

bool is_comment(const StNode& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) ||
         n.is_token_of(raw(GoTokenKind::MultiLineComment));
}
bool is_ws(const StNode& n) {
  return n.is_token_of(raw(GoTokenKind::Ws));
}

}  // namespace

void CommentedNode::check_linked() const {
  if (!node.parent()) core::fatal("assertion failed: self.node.parent().is_some()");
}
void CommentedNode::check_detached() const {
  if (node.parent()) core::fatal("assertion failed: self.node.parent().is_none()");
}
void CommentedNode::link_attached() const {
  for (const StNode& b : before) node.insert_before(b);
  node.insert_all_after(after);
}

CommentedNode CommentedNode::collect(const StNode& node) {
  CommentedNode g{{}, {}, node};
  std::optional<StNode> start;
  std::size_t lf = 0;
  // The count restarts at each comment, so only a blank line inside one gap ends the group. With
  // "// a", a blank line, "// b" and then the node, only "// b" and the line feed after it are
  // kept.
  for (auto p = node.prev_sibling(); p; p = p->prev_sibling()) {
    if (is_comment(*p)) {
      start = p;
      lf = 0;
    } else if (is_ws(*p)) {
      lf += newline_count(*p);
      if (lf >= 2) break;
    } else {
      break;
    }
  }
  if (start)
    for (std::optional<StNode> c = start; c && !(*c == node); c = c->next_sibling())
      g.before.push_back(*c);
  std::optional<StNode> end;
  // Whitespace is kept only when a comment follows it on the same line; a comma or a line feed
  // ends the search.
  for (auto s = node.next_sibling(); s; s = s->next_sibling()) {
    if (is_comment(*s)) {
      end = s;
    } else if (is_ws(*s) && newline_count(*s) == 0) {
      continue;
    } else {
      break;
    }
  }
  if (end) {
    for (auto c = node.next_sibling(); c; c = c->next_sibling()) {
      g.after.push_back(*c);
      if (*c == *end) break;
    }
  }
  return g;
}

void CommentedNode::remove_attached() const {
  check_linked();
  for (const StNode& b : before) b.detach();
  for (const StNode& a : after) a.detach();
}

void CommentedNode::remove(ElemCheck kind) const {
  if (!node.parent()) core::fatal("Should have a parent");
  remove_attached();
  kind.check(node);
  node.detach();
  if (node.parent()) core::fatal("assertion failed: self.node.parent().is_none()");
}

void CommentedNode::replace(const CommentedNode& old, const CommentedNode& repl) {
  // The old node stays linked as the anchor for the insertion and is detached last.
  old.remove_attached();
  repl.check_detached();
  old.node.insert_after(repl.node);
  repl.check_linked();
  repl.link_attached();
  old.node.detach();
}

CommentedNode CommentedNode::detached_copy() const {
  CommentedNode copy{{}, {}, node.clone_subtree()};
  for (const StNode& b : before) copy.before.push_back(b.clone_subtree());
  for (const StNode& a : after) copy.after.push_back(a.clone_subtree());
  return copy;
}

}  // namespace qelvish::go_lang
