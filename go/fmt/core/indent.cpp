// Indentation. The operations of a node's children act for the node's owner (the node itself
// unless the rules redirected it): IndentOnBreak opens a frame that turns on at the first line
// break met among the children of a node with the same owner, Indent opens one that is on at
// once, Dedent closes the innermost frame (which must be the owner's), DropPending closes it only
// while it is off.
// Frames a node opened for itself close when the walk leaves the node. A line's level is the
// number of frames on, less one per enclosing outdented node (and one for an outdented line
// break), never below zero; inside the region it becomes that many tabs after the line break.
// Two consecutive lines at different levels never share an alignment column.

#include <string>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

void Layout::apply(Printer::Ops items, NodeId owner) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    switch (items[i]) {
      case IndentOp::IndentOnBreak:
        stack_.push_back({owner, false});
        break;
      case IndentOp::Indent:
        stack_.push_back({owner, true});
        ++level_;
        break;
      case IndentOp::Dedent:
        if (stack_.empty()) throw LayoutError{"go_fmt: Nothing to dedent"};
        if (stack_.back().owner != owner)
          throw LayoutError{
              "go_fmt: Indent and dedent don't match: " + std::to_string(stack_.back().owner.raw) +
              " != " + std::to_string(owner.raw)};
        if (stack_.back().on) --level_;
        stack_.pop_back();
        break;
      case IndentOp::DropPending:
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

void Layout::pop_frames(NodeId n) {
  while (!stack_.empty() && stack_.back().owner == n) {
    if (stack_.back().on) {
      --level_;
      hanging_ = true;
    }
    stack_.pop_back();
  }
}

std::uint32_t Layout::line_break(NodeId tok, NodeId owner, NodeId next) {
  if (!stack_.empty() && !stack_.back().on && stack_.back().owner == owner) {
    stack_.back().on = true;
    ++level_;
  }
  const std::uint64_t level =
      level_ +
      (hanging_ && !next.is_null() && lang::is_comment(t_, next) && comment_hangs(tok, next) ? 1
                                                                                             : 0);
  std::uint64_t h = level > outdent_ ? level - outdent_ : 0;
  if (h > 0 && p_.is_outdent(tok)) --h;
  if (have_prev_level_ && prev_level_ != h) p_.mark_section_break(tok);
  have_prev_level_ = true;
  prev_level_ = h;
  return std::uint32_t(h);
}

// Whether the comment after the line break `tok` stands in the source at another column than the
// next code (or the end of the text).
bool Layout::comment_hangs(NodeId tok, NodeId comment) const {
  const std::string_view lb = lang::text(t_, tok);
  if (!lang::has_newline(lb)) return false;  // a break the source does not have
  const std::size_t comment_col = lb.size() - lb.rfind('\n');
  std::size_t col = comment_col - 1;
  for (NodeId n = comment; !n.is_null(); n = t_.next_leaf(n)) {
    if (!t_.is_token(n)) continue;
    const std::string_view s = lang::text(t_, n);
    if (!lang::is_trivia(t_, n) && !s.empty()) return col + 1 != comment_col;
    if (const std::size_t i = s.rfind('\n'); i != std::string_view::npos)
      col = s.size() - i - 1;
    else
      col += s.size();
  }
  // At the end of the text: when the code before ends a continued declaration, whose unindent
  // Go's printer still has pending.
  NodeId code = p_.prev_leaf(tok);
  while (!code.is_null() &&
         (!t_.is_token(code) || lang::is_trivia(t_, code) || lang::text(t_, code).empty()))
    code = p_.prev_leaf(code);
  return !code.is_null() && p_.unindent_after(code);
}

}  // namespace qelvish::go_fmt
