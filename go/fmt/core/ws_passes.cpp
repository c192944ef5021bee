// Whitespace between siblings. Inside the region every gap keeps only its line feeds (so the
// source's line breaks and blank lines stay), and a gap without a line break gets one space
// when either facing side asks for One, or next to a comment unless the code's side says None:
//   code|code: a space when either side is One;
//   code|comment: a space unless the code's after side is None (start of a node: Tight, start
//     of the file: None);
//   comment|comment on one line: always a space;
//   comment|code: a space unless the code's before side is None; comment|end: none.
// Two tokens that would read as one (`x` `y`, `-` `-`, `/` `/*c*/`) always keep a space, so the
// token sequence of the text never changes, whatever the tree.

#include <algorithm>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"
#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_fmt {

using lang::is_comment;
using lang::is_empty_semi;
using lang::is_ws;

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";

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
  return s == Space::Unset ? Space::Tight : s;
}
}  // namespace

Layout::Layout(Printer& p, RawTree& tree, bool crlf) : p_(p), t_(tree), crlf_(crlf) {}

void Layout::whitespace() {
  gap_idx_.assign(p_.bound(), 0);
  space_children(p_.root(), target(p_.root()));
}

void Layout::space_children(NodeId n, bool f) {
  const KeptScope kept(*this, n);
  std::vector<NodeId> run;
  bool run_targets = true;
  NodeId left;
  for (NodeId c = t_.first_child(n); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_ws(t_, c)) {
      run.push_back(c);
      run_targets = run_targets && target(c);
      continue;
    }
    if (is_empty_semi(t_, c)) continue;
    close_gap(n, f, left, c, run, run_targets);
    run.clear();
    run_targets = true;
    left = c;
    if (!t_.is_token(c)) space_children(c, region(f, c));
  }
  close_gap(n, f, left, NodeId::null(), run, run_targets);
}

void Layout::close_gap(NodeId parent, bool f, NodeId left, NodeId right,
                       const std::vector<NodeId>& run, bool run_targets) {
  const bool rewrite = f || (!run.empty() && run_targets);
  const bool spacing = f || (!left.is_null() && !right.is_null() && target(left) &&
                             target(right) && (run.empty() || run_targets));
  if (!rewrite && !spacing) return;
  std::uint32_t newlines = 0;
  for (NodeId w : run) {
    const std::string_view s = t_.token_text(w);
    newlines += std::uint32_t(std::count(s.begin(), s.end(), '\n'));
  }
  bool space = false;
  if (newlines == 0 && spacing) {
    const bool a_comment = !left.is_null() && is_comment(t_, left);
    const bool b_comment = !right.is_null() && is_comment(t_, right);
    if (a_comment && b_comment) {
      space = true;
    } else if (b_comment) {
      const Space s = !left.is_null()                ? read(p_.space_of(left, Side::After))
                      : !t_.parent(parent).is_null() ? Space::Tight
                                                     : Space::None;
      space = s != Space::None;
    } else if (a_comment) {
      space = !right.is_null() && read(p_.space_of(right, Side::Before)) != Space::None;
    } else if (!left.is_null() && !right.is_null()) {
      space = p_.space_of(left, Side::After) == Space::One ||
              p_.space_of(right, Side::Before) == Space::One;
    }
  }
  if (!space && newlines == 0 && !(run.empty() && right.is_null()) &&
      would_join(run.empty() ? right : run.front(), right, parent))
    space = true;
  if (run.empty() && !space) return;
  Gap g;
  g.parent = parent;
  g.left = left;
  g.right = right;
  g.slot = run.empty() ? NodeId::null() : run.back();
  g.newlines = newlines;
  g.space = space;
  g.rewrite = true;
  g.bom = !run.empty() && t_.token_text(run.front()).starts_with(kBom) &&
          t_.prev_leaf(run.front()).is_null();
  g.keep_head = newlines > 0 && !f && !left.is_null() && !target(left);
  const std::uint32_t idx = std::uint32_t(add_gap(g)) + 1;
  for (NodeId w : run) {
    if (w == g.slot) continue;
    gap_idx_[w.raw] = idx | kAbsorbed;
    p_.carry_marks(w, g.slot);
  }
  if (!g.slot.is_null())
    gap_idx_[g.slot.raw] = idx;
  else
    gap_idx_[right.raw] = idx;
}

std::size_t Layout::add_gap(Gap g) {
  gaps_.push_back(g);
  return gaps_.size() - 1;
}

bool Layout::would_join(NodeId first, NodeId right, NodeId parent) const {
  // The tokens around the gap in document order, past empty tokens (a gap at the edge of a node
  // has its neighbours in other nodes); whitespace on the way belongs to another gap, which
  // looks after itself. `first` is the gap's first token, or the node after it.
  const auto code = [&](NodeId n) { return !t_.is_token(n) || !t_.token_text(n).empty(); };
  NodeId a;
  if (!first.is_null()) {
    a = t_.prev_leaf(first);
  } else {
    const NodeId last = t_.last_child(parent);
    a = last.is_null() ? t_.prev_leaf(parent) : t_.last_leaf(last);
  }
  while (!a.is_null() && !code(a)) a = t_.prev_leaf(a);
  NodeId b;
  if (!right.is_null()) {
    b = t_.first_leaf(right);
  } else {
    for (NodeId n = parent; !n.is_null() && b.is_null(); n = t_.parent(n)) b = t_.next_sibling(n);
    if (!b.is_null()) b = t_.first_leaf(b);
  }
  while (!b.is_null() && !code(b)) b = t_.next_leaf(b);
  if (a.is_null() || b.is_null() || !t_.is_token(a) || !t_.is_token(b) || is_ws(t_, a) ||
      is_ws(t_, b))
    return false;
  const std::string_view x = t_.token_text(a), y = t_.token_text(b);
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
