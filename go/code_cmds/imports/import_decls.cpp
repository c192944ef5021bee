#include "go/code_cmds/imports/import_decls.hpp"

#include <algorithm>
#include <string>

#include "go/lang/comments/commented_node.hpp"
#include "go/lang/sc_list/sc_list.hpp"

namespace qelvish::go_code_cmds::imports {

using core::RawNode;
using go_lang::GoTokenKind;

namespace {

bool is_comment(const RawNode& n) {
  return n.is_token_of(raw(GoTokenKind::LineComment)) ||
         n.is_token_of(raw(GoTokenKind::MultiLineComment));
}
bool is_ws(const RawNode& n) {
  return n.is_token_of(raw(GoTokenKind::Ws));
}
bool is_spec(const RawNode& n) {
  return go_lang::ImportSpec<RawNode>::can_cast(n);
}

// A comment in the lines directly above a node (no blank line between), walking forward.
bool attached_above(const RawNode& c) {
  std::size_t lf = 0;
  for (auto s = c.next_sibling(); s; s = s->next_sibling()) {
    if (is_comment(*s)) {
      lf = 0;
    } else if (is_ws(*s)) {
      lf += go_lang::newline_count(*s);
      if (lf >= 2) return false;
    } else {
      return is_spec(*s) || go_lang::ImportDecl<RawNode>::can_cast(*s);
    }
  }
  return false;
}

// A comment on the line of the node before it, walking back.
bool attached_after(const RawNode& c) {
  for (auto p = c.prev_sibling(); p; p = p->prev_sibling()) {
    if (is_comment(*p)) continue;
    if (is_ws(*p) && go_lang::newline_count(*p) == 0) continue;
    return is_spec(*p) || go_lang::ImportDecl<RawNode>::can_cast(*p);
  }
  return false;
}

bool attached(const RawNode& c) {
  return attached_above(c) || attached_after(c);
}

}  // namespace

bool comments_follow_specs(const go_lang::ImportDecl<RawNode>& decl) {
  const RawNode& d = decl.node();
  bool has_spec = false;
  for (const RawNode& c : d.children()) {
    if (is_spec(c)) has_spec = true;
    if (is_comment(c) && !attached(c)) return false;
  }
  if (has_spec) return true;
  // Without a spec the declaration's own comments would have nowhere to go.
  for (auto p = d.prev_sibling(); p && (is_ws(*p) || is_comment(*p)); p = p->prev_sibling())
    if (is_comment(*p) && attached_above(*p)) return false;
  for (auto s = d.next_sibling(); s && (is_ws(*s) || is_comment(*s)); s = s->next_sibling()) {
    if (is_ws(*s) && go_lang::newline_count(*s) > 0) break;
    if (is_comment(*s)) return false;
  }
  for (auto it = d.descendants(); auto n = it.next();)
    if (is_comment(*n)) return false;
  return true;
}

namespace {

// The line breaks of the whitespace run that starts at `n`, walking forward or back.
template <typename N>
std::size_t run_breaks(std::optional<N> n, bool forward) {
  std::size_t lf = 0;
  while (n && n->is_token_of(raw(GoTokenKind::Ws))) {
    lf += go_lang::newline_count(*n);
    n = forward ? n->next_sibling() : n->prev_sibling();
  }
  return lf;
}

}  // namespace

go_lang::CommentedNode remove_top_decl(const core::StNode& root,
                                       const go_lang::ImportDecl<core::StNode>& decl) {
  const go_lang::CommentedNode group = go_lang::CommentedNode::collect(decl.node());
  const std::size_t before = run_breaks(group.start().prev_sibling(), false);
  std::optional<core::StNode> semi = go_lang::next_semicolon(group.end().next_sibling());
  const std::size_t after =
      run_breaks(semi ? semi->next_sibling() : group.end().next_sibling(), true);
  std::optional<core::StNode> prev = group.start().prev_sibling();
  while (prev && prev->is_token_of(raw(GoTokenKind::Ws))) prev = prev->prev_sibling();
  go_lang::CommentedNode gone =
      go_lang::ScList::of_root(root).remove(decl.node(), go_lang::elem_kind<go_lang::ImportDecl>);
  if (!prev) return gone;
  auto gap = prev->next_sibling();
  if (!gap || !gap->is_token_of(raw(GoTokenKind::Ws)) || !gap->next_sibling()) return gone;
  const std::size_t want = std::min<std::size_t>(std::max(before, after), 2);
  if (go_lang::newline_count(*gap) >= want) return gone;
  // The file's own line breaks: CRLF when its first line break is one. The "\r" of the break
  // that ends the line before may stand before that line's (empty) semicolon.
  const std::string all = root.text();
  const std::size_t first = all.find('\n');
  const bool crlf = first != std::string::npos && first > 0 && all[first - 1] == '\r';
  auto before_semi = prev->prev_sibling();
  const bool cr_pending = crlf && prev->text().empty() && before_semi &&
                          before_semi->is_token_of(raw(GoTokenKind::Ws)) &&
                          before_semi->text().ends_with('\r');
  std::string text;
  for (std::size_t i = 0; i < want; ++i) text += (crlf && !(i == 0 && cr_pending)) ? "\r\n" : "\n";
  gap->set_token_text(text);
  return gone;
}

}  // namespace qelvish::go_code_cmds::imports
