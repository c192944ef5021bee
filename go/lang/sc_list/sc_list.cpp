/*
 * Edits lists whose elements are separated by semicolon tokens, where an empty semicolon stands
 * for one implied by a line break. ScList pairs a list node with its optional brackets; its
 * methods place or detach a CommentedNode group and then repair the semicolons and whitespace
 * around it with the free helpers. Neighbours are looked up before a group is detached, since a
 * detached node no longer leads to its old siblings. Whitespace is rewritten only as far as line
 * breaks need.
 */
#include "go/lang/sc_list/sc_list.hpp"

#include <string>

namespace qelvish::go_lang {

using core::StNode;

namespace {

bool is_ws(const StNode& n) {
  return n.is_token_of(raw(GoTokenKind::Ws));
}

StNode new_ws(const StNode& in, std::string_view text) {
  return in.model().new_token(raw(GoTokenKind::Ws), text);
}

// Stops fatally on an element of another list, because the separator repairs would otherwise touch
// the wrong neighbours.
void check_child(const ScList& list, const StNode& elem) {
  auto p = elem.parent();
  if (!p || !(*p == list.node)) core::fatal("c should be a child");
}

}  // namespace

ScList ScList::of(const StNode& node, GoTokenKind open, GoTokenKind close) {
  return ScList{node, child_token(node, open), child_token(node, close)};
}

// Existing whitespace is extended rather than doubled: a tab becomes a line break plus a tab. With
// force a text that already starts with a line break gets a second one.
void ensure_newline_after(const StNode& node, bool force) {
  auto next = node.next_sibling();
  if (next && is_ws(*next)) {
    std::string text = next->text();
    if (!force && text.starts_with('\n')) return;
    next->set_token_text("\n" + text);
    return;
  }
  node.insert_after(new_ws(node, "\n"));
}

// Nodes are gathered before any is detached, because detaching one would cut the sibling link the
// walk follows. An empty start or a node that is not whitespace removes nothing.
void remove_ws_run(const std::optional<StNode>& start) {
  std::vector<StNode> run;
  for (std::optional<StNode> c = start; c && is_ws(*c); c = c->next_sibling()) run.push_back(*c);
  for (const StNode& n : run) n.detach();
}

void remove_ws_run_back(const std::optional<StNode>& start) {
  std::vector<StNode> run;
  for (std::optional<StNode> c = start; c && is_ws(*c); c = c->prev_sibling()) run.push_back(*c);
  for (const StNode& n : run) n.detach();
}

void append_semicolon_after(const CommentedNode& group) {
  StNode semi = group.node.model().new_token(raw(GoTokenKind::Semicolon), "");
  group.end().insert_after(semi);
  ensure_newline_after(semi, true);
}

// Stops at the first sibling that is neither trivia nor a semicolon, so in `a := 1; a > 0` the
// condition stays.
void remove_trailing_separators(const StNode& node) {
  std::vector<StNode> seps;
  for (auto c = node.next_sibling(); c; c = c->next_sibling()) {
    const core::NodeKind k = c->kind();
    if (!ast_detail::is_trivia_kind(k) && !k.is_token_of(raw(GoTokenKind::Semicolon))) break;
    seps.push_back(*c);
  }
  for (const StNode& n : seps) n.detach();
}

void append_list_semicolon(const std::vector<StNode>& elems, const StNode& anchor) {
  StNode semi = anchor.model().new_token(raw(GoTokenKind::Semicolon), "");
  (elems.empty() ? anchor : elems.back()).insert_after(semi);
  ensure_newline_after(semi, true);
}

CommentedNode ScList::remove(const StNode& elem, ElemCheck kind) const {
  check_child(*this, elem);
  CommentedNode group = CommentedNode::collect(elem);
  // These four neighbours have to be read while the group is still linked.
  const std::optional<StNode> prev_semi = prev_semicolon(group.start().prev_sibling());
  const std::optional<StNode> next_semi = next_semicolon(group.end().next_sibling());
  const std::optional<StNode> following = group.next_sibling();
  const std::optional<StNode> preceding = group.prev_sibling();

  group.remove(kind);

  if (following) remove_ws_run(following);
  if (next_semi) {
    remove_ws_run(next_semi->next_sibling());
    next_semi->detach();
  }
  // When the group was first in the list, the whitespace before it goes and an opening bracket
  // gets one fresh line break. So removing the only statement of a block leaves the two braces on
  // separate lines.
  if (preceding) {
    std::optional<StNode> stop = preceding;
    while (stop && is_ws(*stop)) stop = stop->prev_sibling();
    const bool at_open = stop && open && *stop == *open;
    if ((!stop && !open) || at_open) {
      remove_ws_run_back(preceding);
      if (at_open) open->insert_after(new_ws(node, "\n"));
    } else if (!preceding->next_sibling()) {
      remove_ws_run_back(preceding);
    }
  }
  // The whitespace removed above may have held the break that ended the previous element's line.
  if (prev_semi) ensure_newline_after(*prev_semi, false);
  return group;
}

// With an anchor, the item slips in between the anchor and its old separator, which then serves
// the item; the anchor gets a new one. So `a ;` becomes `a item ;` and then `a ; item ;`. Without
// an anchor the item goes first and needs its own separator.
void ScList::insert_after(const std::optional<StNode>& anchor, const CommentedNode& item,
                          ElemCheck kind) const {
  if (anchor) {
    item.check_detached();
    kind.check(item.node);
    // After the anchor's trailing comments, so that they stay on the anchor's line.
    CommentedNode::collect(*anchor).end().insert_after(item.node);
    item.check_linked();
    item.link_attached();
    append_semicolon_after(CommentedNode::collect(*anchor));
    return;
  }
  if (open) {
    // One leading line break is taken off here because the forced break after the item's semicolon
    // puts one back; otherwise a blank line would appear after the item.
    if (auto first = open->next_sibling(); first && is_ws(*first)) {
      std::string text = first->text();
      if (text.starts_with('\n')) {
        if (text.size() == 1) {
          first->detach();
        } else {
          first->set_token_text(text.substr(1));
        }
      }
    }
    StNode lf = new_ws(node, "\n");
    open->insert_after(lf);
    item.check_detached();
    kind.check(item.node);
    lf.insert_after(item.node);
  } else {
    item.check_detached();
    kind.check(item.node);
    node.prepend_child(item.node);
  }
  item.check_linked();
  item.link_attached();
  append_semicolon_after(item);
}

void ScList::insert_before(const std::optional<StNode>& next, const CommentedNode& item,
                           ElemCheck kind) const {
  // A line break after the opening bracket when the item becomes the first element.
  std::optional<StNode> first_elem;
  for (auto c = node.first_child(); c; c = c->next_sibling())
    if (kind.can_cast(*c)) {
      first_elem = c;
      break;
    }
  // With `next` given, the item is first if `next` was the first element; without it, only if the
  // list had no element at all.
  const bool becomes_first = next ? (first_elem && *first_elem == *next) : !first_elem;
  if (becomes_first && open) {
    auto after_open = open->next_sibling();
    const bool has_break = after_open && is_ws(*after_open) && after_open->text().starts_with("\n");
    if (!has_break) open->insert_after(new_ws(node, "\n"));
  }
  item.check_detached();
  kind.check(item.node);
  if (!next) {
    // Appending after an element that has no separator of its own (a group
    // written on one line) gives that element one first, so the two elements
    // do not run together.
    std::optional<StNode> last;
    for (auto c = node.first_child(); c; c = c->next_sibling())
      if (kind.can_cast(*c)) last = c;
    if (last) {
      CommentedNode last_group = CommentedNode::collect(*last);
      if (!next_semicolon(last_group.end().next_sibling())) append_semicolon_after(last_group);
    }
  }
  if (next) {
    next->insert_before(item.node);
  } else if (close) {
    close->insert_before(item.node);
  } else {
    node.append_child(item.node);
  }
  item.check_linked();
  item.link_attached();
  append_semicolon_after(item);
}

// The new group is linked behind the old one before the old one is detached, so the position is
// not lost. The surrounding semicolons and whitespace are not touched and now serve the new
// declaration.
CommentedNode ScList::replace(const Decl<StNode>& decl, const CommentedNode& item) const {
  check_child(*this, decl.node());
  CommentedNode old = CommentedNode::make(decl);
  item.check_detached();
  (void)Decl<StNode>::from_node(item.node);
  old.end().insert_after(item.node);
  item.check_linked();
  item.link_attached();
  for (const StNode& b : old.before) b.detach();
  old.node.detach();
  for (const StNode& a : old.after) a.detach();
  return old;
}

void ScList::insert_nodes_after(const Decl<StNode>& decl) const {
  check_child(*this, decl.node());
  CommentedNode group = CommentedNode::make(decl);
  std::optional<StNode> semi = next_semicolon(group.end().next_sibling());
  if (!semi) {
    semi = node.model().new_token(raw(GoTokenKind::Semicolon), "");
    group.end().insert_after(*semi);
  }
  // A written ";" becomes an empty one, as the line break set below now ends the declaration.
  if (!semi->text().empty()) semi->set_token_text("");
  bool last = false;
  // Walks back from the end to the last declaration, so comments or whitespace after it do not
  // count.
  for (auto c = node.last_child(); c; c = c->prev_sibling()) {
    if (auto d = Decl<StNode>::cast_ref(*c)) {
      last = d->kind() == decl.kind() && d->node() == decl.node();
      break;
    }
  }
  const std::string sep = last ? "\n" : "\n\n";
  auto next = semi->next_sibling();
  if (next && is_ws(*next)) {
    std::string text = next->text();
    // Only the leading line breaks are replaced; what follows them is kept. Before another
    // declaration, three breaks and a tab become two breaks and a tab.
    const std::size_t lfs = text.find_first_not_of('\n');
    next->set_token_text(sep + (lfs == std::string::npos ? std::string() : text.substr(lfs)));
  } else {
    semi->insert_after(new_ws(node, sep));
  }
}

void ScList::insert_decls_after(const Decl<StNode>& decl) const {
  check_child(*this, decl.node());
  CommentedNode group = CommentedNode::make(decl);
  auto prev = group.start().prev_sibling();
  if (prev && is_ws(*prev)) {
    // The two added breaks guarantee that last_lf is at least 1, so the subtraction cannot wrap. A
    // break plus a tab forms three breaks and a tab, and the cut keeps the last two breaks and the
    // tab.
    const std::string formed = "\n\n" + prev->text();
    const std::size_t last_lf = formed.rfind('\n');
    prev->set_token_text(formed.substr(last_lf - 1));
  } else {
    group.start().insert_before(new_ws(node, "\n\n"));
  }
}

// A statement directly in a block goes through the list code. One in the init place of an if or
// switch takes its semicolon along, and this must happen first, while its siblings can still be
// reached. Elsewhere only the group itself is cut.
CommentedNode remove_stmt(const Stmt<StNode>& stmt) {
  const StNode& n = stmt.node();
  if (auto block = parent_block(n))
    return ScList::of_block(block->node()).remove(n, elem_kind<Stmt>);
  auto cut = [&] {
    CommentedNode group = CommentedNode::collect(n);
    group.remove(elem_kind<Stmt>);
    return group;
  };
  if (auto p = n.parent()) {
    std::optional<Stmt<StNode>> init;
    if (auto s = IfStmt<StNode>::cast_ref(*p)) init = s->init();
    if (auto s = SwitchStmt<StNode>::cast_ref(*p)) init = s->init();
    if (init && init->node() == n) {
      remove_trailing_separators(n);
      return cut();
    }
  }
  return cut();
}

// For a spec outside parentheses the list simply has no brackets.
CommentedNode remove_var_spec(const VarSpec<StNode>& spec) {
  auto p = spec.node().parent();
  if (!p) ast_detail::missing_value();
  VarDecl<StNode> decl = VarDecl<StNode>::from_node(std::move(*p));
  return ScList::of_parens(decl.node()).remove(spec);
}

}  // namespace qelvish::go_lang
