// Indentation. The items of a node's children act for the node's owner (the node itself unless
// the rules redirected it): OnBreak opens a frame that turns on at the first line break met among
// the children of a node with the same owner, Now opens one that is on at once, Close closes
// the innermost frame (which must be the owner's), CloseIfOff closes it only while it is off.
// Frames a node opened for itself close when the walk leaves the node. A line's level is the
// number of frames on, less one per enclosing outdented node (and one for an outdented line
// break), never below zero; inside the region it becomes that many tabs after the line break.
// Two consecutive lines at different levels never share an alignment column.

#include <string>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

using lang::has_newline;
using lang::is_ws;

void Layout::indentation() {
  indent_children(p_.root(), target(p_.root()));
}

void Layout::indent_children(NodeId n, bool f) {
  const KeptScope kept(*this, n);
  const NodeId owner = p_.owner_of(n);
  const bool outdented = p_.is_outdented(n);
  if (outdented) ++outdent_;
  for (NodeId c = t_.first_child(n); !c.is_null(); c = t_.next_sibling(c)) {
    apply(p_.items(c, Side::Before), owner);
    if (!lang::is_trivia(t_, c) && !lang::is_empty_semi(t_, c)) hanging_ = false;
    if (is_ws(t_, c)) {
      if (Gap* g = gap_of(c)) {
        if (is_slot(c) && g->newlines > 0) line_break(c, g, owner);
      } else if (has_newline(t_.token_text(c))) {
        line_break(c, nullptr, owner);
      }
    } else if (!t_.is_token(c)) {
      indent_children(c, region(f, c));
    }
    apply(p_.items(c, Side::After), owner);
  }
  if (owner == n) {
    while (!stack_.empty() && stack_.back().owner == n) {
      if (stack_.back().on) {
        --level_;
        hanging_ = true;
      }
      stack_.pop_back();
    }
  }
  if (outdented) --outdent_;
}

void Layout::apply(std::span<const std::uint8_t> items, NodeId owner) {
  for (std::uint8_t item : items) {
    switch (Indent(item)) {
      case Indent::OnBreak:
        stack_.push_back({owner, false});
        break;
      case Indent::Now:
        stack_.push_back({owner, true});
        ++level_;
        break;
      case Indent::Close:
        if (stack_.empty()) throw LayoutError{"go_fmt: Nothing to dedent"};
        if (stack_.back().owner != owner)
          throw LayoutError{
              "go_fmt: Indent and dedent don't match: " + std::to_string(stack_.back().owner.raw) +
              " != " + std::to_string(owner.raw)};
        if (stack_.back().on) --level_;
        stack_.pop_back();
        break;
      case Indent::CloseIfOff:
        if (stack_.empty() || stack_.back().on) break;
        if (stack_.back().owner != owner)
          throw LayoutError{
              "go_fmt: Indent and dedent don't match: " + std::to_string(stack_.back().owner.raw) +
              " != " + std::to_string(owner.raw)};
        stack_.pop_back();
        break;
    }
  }
}

void Layout::line_break(NodeId tok, Gap* g, NodeId owner) {
  if (!stack_.empty() && !stack_.back().on && stack_.back().owner == owner) {
    stack_.back().on = true;
    ++level_;
  }
  const std::uint64_t level = level_ + (hanging_ && comment_hangs(tok) ? 1 : 0);
  std::uint64_t h = level > outdent_ ? level - outdent_ : 0;
  if (h > 0 && p_.is_outdented(tok)) --h;
  if (have_prev_level_ && prev_level_ != h) p_.align_break(tok);
  have_prev_level_ = true;
  prev_level_ = h;
  if (g && g->rewrite) g->tabs = std::uint32_t(h);
}

// Whether the line that `tok` begins holds a comment whose column in the source differs from
// the column of the next code (or of the end of the text).
bool Layout::comment_hangs(NodeId tok) const {
  const NodeId c = t_.next_sibling(tok);
  if (c.is_null() || !lang::is_comment(t_, c)) return false;
  const std::string_view lb = t_.token_text(tok);
  const std::size_t comment_col = lb.size() - lb.rfind('\n');
  std::size_t col = comment_col - 1;
  for (NodeId n = c; !n.is_null(); n = t_.next_leaf(n)) {
    if (!t_.is_token(n)) continue;
    const std::string_view s = t_.token_text(n);
    if (!lang::is_trivia(t_, n) && !s.empty()) return col + 1 != comment_col;
    if (const std::size_t i = s.rfind('\n'); i != std::string_view::npos)
      col = s.size() - i - 1;
    else
      col += s.size();
  }
  return col + 1 != comment_col;
}

}  // namespace qelvish::go_fmt
