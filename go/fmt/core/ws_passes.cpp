// Whitespace between siblings. Inside the region every gap keeps only its line feeds (so the
// source's line breaks and blank lines stay), and a gap without a line break gets one space
// when either facing side asks for Always, or next to a comment unless the code's side says
// Never:
//   code|code: a space when either side is Always;
//   code|comment: a space unless the code's after side is Never (start of a node: Default,
//     start of the file: Never);
//   comment|comment on one line: always a space;
//   comment|code: a space unless the code's before side is Never; comment|end: none.
// Two tokens that would read as one (`x` `y`, `-` `-`, `/` `/*c*/`) always keep a space, so the
// token sequence of the text never changes, whatever the tree.
// The text between two tokens is the same whatever gaps of the tree it lies in: a tree built by
// edits may have several gaps there (a node's start or end, and the gap between siblings), and
// only the first that asks for a space gets it; a line break takes back a space before it.

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"
#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_fmt {

using lang::is_comment;
using lang::is_ws;

namespace {
bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool op_char(char c) {
  return std::string_view("+-*/%&|^<>=!:.~").find(c) != std::string_view::npos;
}
Space read(Space s) {
  return s == Space::Unset ? Space::Default : s;
}
}  // namespace

void Layout::spaced(const Gap& g, NodeId key, std::uint32_t idx) {
  between_ = Between::Space;
  space_owned_ = true;
  space_gap_ = g;
  space_key_ = key;
  space_idx_ = idx;
}

void Layout::take_back_space() {
  if (between_ != Between::Space || !space_owned_) return;
  space_owned_ = false;
  if (space_idx_ != 0) {
    gaps_[space_idx_ - 1].space = false;
    return;
  }
  // The gap held its space already and has no record yet: one that empties it.
  Gap& g = new_gap();
  g = space_gap_;
  g.space = false;
  p_.scratch(space_key_) = std::uint32_t(gaps_.size());
}

bool Layout::wants_space(NodeId parent, NodeId left, NodeId right) const {
  const bool a_comment = !left.is_null() && is_comment(t_, left);
  const bool b_comment = !right.is_null() && is_comment(t_, right);
  if (a_comment && b_comment) return true;
  if (b_comment) {
    const Space s = !left.is_null()                ? read(p_.space_of(left, Side::After))
                    : !t_.parent(parent).is_null() ? Space::Default
                                                   : Space::Never;
    return s != Space::Never;
  }
  if (a_comment) return !right.is_null() && read(p_.space_of(right, Side::Before)) != Space::Never;
  if (left.is_null() || right.is_null()) return false;
  return p_.space_of(left, Side::After) == Space::Always ||
         p_.space_of(right, Side::Before) == Space::Always;
}

bool Layout::would_join(NodeId first, NodeId right, NodeId parent) const {
  // The tokens around the gap in document order, past empty tokens (a gap at the edge of a node
  // has its neighbours in other nodes); whitespace on the way belongs to another gap, which
  // looks after itself. `first` is the gap's first token, or the node after it.
  const NodeId b = code_after(right, parent);
  return may_join_onto(b) && tokens_join(p_.prev_leaf(first), b);
}

bool Layout::would_join_after(NodeId a, NodeId right) const {
  const NodeId b = code_after(right, NodeId::null());
  return may_join_onto(b) && tokens_join(a, b);
}

bool Layout::is_code(NodeId n) const {
  return !t_.is_token(n) || !lang::text(t_, n).empty();
}

NodeId Layout::code_after(NodeId right, NodeId parent) const {
  NodeId b;
  if (!right.is_null()) {
    b = t_.first_leaf(right);
  } else {
    for (NodeId n = parent; !n.is_null() && b.is_null(); n = t_.parent(n)) b = t_.next_sibling(n);
    if (!b.is_null()) b = t_.first_leaf(b);
  }
  while (!b.is_null() && !is_code(b)) b = t_.next_leaf(b);
  return b;
}

// Only a token that begins with a word character, a digit, a dot or an operator character joins
// the token before it: the search for that token is spared for the others (`,`, `)`, strings).
bool Layout::may_join_onto(NodeId b) const {
  if (b.is_null() || !t_.is_token(b) || is_ws(t_, b)) return false;
  const char r = lang::text(t_, b).front();
  return word_char(static_cast<unsigned char>(r)) || op_char(r);
}

bool Layout::tokens_join(NodeId a, NodeId b) const {
  while (!a.is_null() && !is_code(a)) a = p_.prev_leaf(a);
  if (a.is_null() || b.is_null() || !t_.is_token(a) || !t_.is_token(b) || is_ws(t_, a) ||
      is_ws(t_, b))
    return false;
  const std::string_view x = lang::text(t_, a), y = lang::text(t_, b);
  const char l = x.back(), r = y.front();
  if (word_char(static_cast<unsigned char>(l)) && word_char(static_cast<unsigned char>(r)))
    return true;
  if (r == '.' && (digit(x.front()) || (x.size() > 1 && x[0] == '.' && digit(x[1])))) return true;
  if (l == '.' && digit(r)) return true;
  if (!op_char(l) || !op_char(r)) return false;
  std::string joined(x);
  joined.append(y.substr(0, 3));
  go_lang::GoLexer lx(joined);
  lx.next_token();
  return lx.len() != x.size();
}

}  // namespace qelvish::go_fmt
