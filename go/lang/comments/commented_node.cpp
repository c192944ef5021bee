#include "go/lang/comments/commented_node.hpp"

#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_lang {

using core::StNode;

namespace {

bool is_comment(const StNode& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) || n.is_token_of(raw(GoTokenKind::MultiLineComment));
}
bool is_ws(const StNode& n) { return n.is_token_of(raw(GoTokenKind::Ws)); }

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
    for (std::optional<StNode> c = start; c && !(*c == node); c = c->next_sibling()) g.before.push_back(*c);
  std::optional<StNode> end;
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

void CommentedNode::insert_after(const ScList& list, const std::optional<StNode>& next, const CommentedNode& item,
                                 ElemCheck kind) {
  // A line break after the opening bracket when the item becomes the first element.
  std::optional<StNode> first_elem;
  for (auto c = list.node.first_child(); c; c = c->next_sibling())
    if (kind.can_cast(*c)) {
      first_elem = c;
      break;
    }
  const bool becomes_first = next ? (first_elem && *first_elem == *next) : !first_elem;
  if (becomes_first && list.open) {
    auto after_open = list.open->next_sibling();
    const bool has_break = after_open && is_ws(*after_open) && after_open->text().starts_with("\n");
    if (!has_break) list.open->insert_after(list.node.model().new_token(raw(GoTokenKind::Ws), "\n"));
  }
  item.check_detached();
  kind.check(item.node);
  if (!next) {
    // Appending after an element that has no separator of its own (a group
    // written on one line) gives that element one first, so the two elements
    // do not run together.
    std::optional<StNode> last;
    for (auto c = list.node.first_child(); c; c = c->next_sibling())
      if (kind.can_cast(*c)) last = c;
    if (last) {
      CommentedNode last_group = collect(*last);
      if (!next_semicolon(last_group.end().next_sibling())) append_semicolon_after(last_group);
    }
  }
  if (next) {
    next->insert_before(item.node);
  } else if (list.close) {
    list.close->insert_before(item.node);
  } else {
    list.node.append_child(item.node);
  }
  item.check_linked();
  item.link_attached();
  append_semicolon_after(item);
}

void CommentedNode::replace(const CommentedNode& old, const CommentedNode& repl) {
  old.remove_attached();
  repl.check_detached();
  old.node.insert_after(repl.node);
  repl.check_linked();
  repl.link_attached();
  old.node.detach();
}

}  // namespace qelvish::go_lang
