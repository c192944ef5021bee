// Kind tests, child lookups and the rules about line breaks shared by every other rule file.

#include <algorithm>

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

namespace {
namespace ng = go_lang::node_group;

std::optional<N> kind_of(const RawTree& t, NodeId n) {
  return node_kind(t, n);
}
}  // namespace

// The six listed expression kinds count as types because a name, selector, index, parenthesized,
// star or bit-complement expression can stand where a type is expected. A true result therefore
// does not rule out an ordinary expression, and child_type and type_after can return one.
bool is_type(const RawTree& t, NodeId n) {
  auto k = kind_of(t, n);
  if (!k) return false;
  switch (*k) {
    case N::IdExpr:
    case N::SelExpr:
    case N::IdxExpr:
    case N::ParensExpr:
    case N::StarExpr:
    case N::UnaryBitCompExpr:
      return true;
    default:
      return ng::Type.contains(*k);
  }
}

bool is_decl(const RawTree& t, NodeId n) {
  auto k = kind_of(t, n);
  if (!k) return false;
  switch (*k) {
    case N::PackDecl:
    case N::ImportDecl:
    case N::TyDecl:
    case N::VarDecl:
    case N::FnDecl:
    case N::ErrDecl:
      return true;
    default:
      return false;
  }
}

// The index i is zero-based and counts expressions only: the short circuit lowers it just when a
// child is an expression. With i = 1 the first expression leaves 0 and the second is returned.
NodeId child_expr(const RawTree& t, NodeId n, int i) {
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c))
    if (is_expr(t, c) && i-- == 0) return c;
  return NodeId::null();
}

NodeId child_type(const RawTree& t, NodeId n) {
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c))
    if (is_type(t, c)) return c;
  return NodeId::null();
}

// A null `from` passes straight through, so callers can hand in the result of a token lookup
// unchecked.
NodeId type_after(const RawTree& t, NodeId from) {
  if (from.is_null()) return from;
  for (NodeId c = t.next_sibling(from); !c.is_null(); c = t.next_sibling(c))
    if (is_type(t, c)) return c;
  return NodeId::null();
}

NodeId first_code_token(const RawTree& t, NodeId n) {
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c))
    if (t.is_token(c) && !is_trivia(t, c)) return c;
  return NodeId::null();
}

int count_exprs(const RawTree& t, NodeId n) {
  int count = 0;
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c)) count += is_expr(t, c);
  return count;
}

// The nearest line break wins, even with comments between it and the node. The fallback blank
// holds no line break, so a non-null result does not prove that the node begins a line.
NodeId Rules::newline_before(NodeId n) const {
  for (NodeId c = p_.prev_sibling(n); !c.is_null() && is_trivia(t_, c); c = p_.prev_sibling(c))
    if (is_newline_ws(t_, c)) return c;
  // A blank right before the node, where a rule may break the line.
  if (NodeId c = p_.prev_sibling(n); !c.is_null() && is_ws(t_, c)) return c;
  return NodeId::null();
}

// Descends depth first and skips subtrees that hold nothing but trivia and empty semicolons; null
// means the node has no code at all.
NodeId Rules::first_code_leaf(NodeId n) const {
  if (is_token(t_, n)) return is_trivia(t_, n) || is_empty_semi(t_, n) ? NodeId::null() : n;
  for (NodeId c = t_.first_child(n); !c.is_null(); c = t_.next_sibling(c))
    if (NodeId l = first_code_leaf(c); !l.is_null()) return l;
  return NodeId::null();
}

NodeId Rules::last_code_leaf(NodeId n) const {
  if (is_token(t_, n)) return is_trivia(t_, n) || is_empty_semi(t_, n) ? NodeId::null() : n;
  for (NodeId c = p_.last_child(n); !c.is_null(); c = p_.prev_sibling(c))
    if (NodeId l = last_code_leaf(c); !l.is_null()) return l;
  return NodeId::null();
}

void Rules::outdent_comments_before(NodeId close) {
  const std::optional<unsigned> col = line_indent(close);
  if (!col) return;
  NodeId first = close;
  for (NodeId c = p_.prev_sibling(close);
       !c.is_null() && (is_trivia(t_, c) || is_empty_semi(t_, c)); c = p_.prev_sibling(c))
    first = c;
  bool out = false;
  // Runs in source order because `out` is sticky: once a comment stands at the column of `close`,
  // it and the later ones that begin a line are outdented. With `close` at 1 and comments at 2, 1,
  // 2, the first stays and the other two are marked.
  for (NodeId c = first; c != close; c = t_.next_sibling(c)) {
    if (!is_comment(t_, c)) continue;
    const std::optional<unsigned> at = line_indent(c);
    if (!at) continue;  // it trails the code of its line
    out |= *at == *col;
    if (NodeId lb = newline_before(c); out && !lb.is_null()) p_.mark_outdent(lb);
  }
}

void Rules::drop_semicolons(NodeId n, bool between_stmts) {
  for (NodeId c = t_.first_child(n); !c.is_null(); c = t_.next_sibling(c)) {
    if (!is_tok(t_, c, K::Semicolon) || text(t_, c).empty()) continue;
    // The empty statement of a label stays, unless it ends the block.
    if (NodeId e = p_.prev_sibling(c); !e.is_null() && is_node(t_, e, N::EmptyStmt)) {
      NodeId label = p_.prev_sibling(e);
      while (!label.is_null() && is_trivia(t_, label)) label = p_.prev_sibling(label);
      // `L: ;` before another statement keeps its semicolon; before a closing brace or the end of
      // the node it falls through to the test below.
      NodeId next = t_.next_sibling(c);
      while (!next.is_null() && is_trivia(t_, next)) next = t_.next_sibling(next);
      if (!label.is_null() && is_node(t_, label, N::LabelStmt) && !next.is_null() &&
          !is_tok(t_, next, K::RightCurly))
        continue;
    }
    if (between_stmts) {
      // Kept when a statement follows before the closing brace.
      NodeId next = t_.next_sibling(c);
      // Skips a whole run of semicolons, so each one is judged by what follows the run. An empty
      // statement there does not save it.
      while (!next.is_null() && (is_trivia(t_, next) || is_tok(t_, next, K::Semicolon)))
        next = t_.next_sibling(next);
      if (!next.is_null() && is_stmt(t_, next) && !is_node(t_, next, N::EmptyStmt)) continue;
    }
    // The loop still reads the next sibling of c after this call, so dropping must leave the
    // tree's links intact.
    p_.drop(c);
  }
}

// The break goes on the first code leaf, past any comments that open the node; a node without code
// gets none.
void Rules::break_before(NodeId n, Break kind, unsigned min) {
  if (NodeId l = first_code_leaf(n); !l.is_null()) p_.set_break(l, kind, min);
}

NodeId Rules::first_newline_after(NodeId n) const {
  for (NodeId c = t_.next_sibling(n); !c.is_null() && is_trivia(t_, c); c = t_.next_sibling(c))
    if (is_newline_ws(t_, c)) return c;
  return NodeId::null();
}

// Marks only the first line break after n, looking past blanks, comments, empty semicolons and one
// optional token kind. Any other sibling ends the search with nothing marked.
void Rules::section_break_after(NodeId n, std::optional<K> pass) {
  for (NodeId c = t_.next_sibling(n); !c.is_null(); c = t_.next_sibling(c)) {
    if (is_ws(t_, c)) {
      if (has_newline(text(t_, c))) {
        p_.mark_section_break(c);
        return;
      }
      continue;
    }
    if (is_comment(t_, c) || is_empty_semi(t_, c) || (pass && is_tok(t_, c, *pass))) continue;
    return;
  }
}

void Rules::blank_line_breaks(NodeId member, NodeId prev) {
  // The line feeds strictly between the two: the lines between where prev ends and member
  // begins (all of the member's preceding siblings when prev is none of them).
  if (prev.is_null() || t_.parent(prev) != t_.parent(member)) {
    // Each sibling adds the line feeds inside it, since its end line minus its start line is their
    // number.
    std::size_t feeds = 0;
    for (NodeId c = p_.prev_sibling(member); !c.is_null() && c != prev; c = p_.prev_sibling(c))
      feeds += p_.end_line(c) - p_.start_line(c);
    if (feeds < 2) return;
  } else if (p_.start_line(member) - p_.end_line(prev) < 2) {
    return;
  }
  // Marks every line break between the two, not just one.
  for (NodeId c = p_.prev_sibling(member); !c.is_null() && c != prev; c = p_.prev_sibling(c))
    if (is_newline_ws(t_, c)) p_.mark_section_break(c);
}

// Counts bytes, so a tab is 1. Whitespace may be split over siblings: "\n\t" followed by two
// spaces gives 2 + (2 - 0 - 1) = 3. No value means that code, a comment or the start of the parent
// comes before any line break.
std::optional<unsigned> Rules::line_indent(NodeId n) const {
  unsigned bytes = 0;
  for (NodeId c = p_.prev_sibling(n); !c.is_null() && is_ws(t_, c); c = p_.prev_sibling(c)) {
    const std::string_view s = text(t_, c);
    const std::size_t nl = s.rfind('\n');
    if (nl != std::string_view::npos) return bytes + unsigned(s.size() - nl - 1);
    bytes += unsigned(s.size());
  }
  return std::nullopt;
}

}  // namespace qelvish::go_fmt::lang
