#include "go/fmt/range.hpp"

#include <algorithm>

#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

namespace {
using lang::is_comment;
using lang::is_empty_semi;
using lang::is_newline_ws;
using lang::is_ws;
using lang::N;

bool is_grouped_decl(const RawTree& t, NodeId n) {
  return (lang::is_node(t, n, N::VarDecl) || lang::is_node(t, n, N::TyDecl) ||
          lang::is_node(t, n, N::ImportDecl)) &&
         !lang::child_tok(t, n, lang::K::LeftParen).is_null();
}

bool is_spec(const RawTree& t, NodeId n) {
  return lang::is_node(t, n, N::VarSpec) || lang::is_node(t, n, N::TyDefSpec) ||
         lang::is_node(t, n, N::TyAliasSpec) || lang::is_node(t, n, N::ImportSpec);
}

// The smallest statement of a block, spec of a group or top-level declaration around a token;
// a token that lies between them (trivia, a semicolon) stands for itself.
NodeId unit_of(const RawTree& t, NodeId tok, NodeId root) {
  const bool between = lang::is_trivia(t, tok) || lang::is_tok(t, tok, lang::K::Semicolon);
  for (NodeId n = tok; !n.is_null() && n != root; n = t.parent(n)) {
    const NodeId p = t.parent(n);
    if (p.is_null()) break;
    if (p == root) return n;
    if (lang::is_node(t, p, N::BlockStmt) && (lang::is_stmt(t, n) || (n == tok && between)))
      return n;
    if (is_grouped_decl(t, p) && (is_spec(t, n) || (n == tok && between))) return n;
  }
  return tok;
}

std::vector<NodeId> path_from_top(const RawTree& t, NodeId n) {
  std::vector<NodeId> path;
  for (; !n.is_null(); n = t.parent(n)) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

bool is_ancestor(const RawTree& t, NodeId a, NodeId n) {
  for (; !n.is_null(); n = t.parent(n))
    if (n == a) return true;
  return false;
}

// The nodes from `a` to `b` (a before b, neither an ancestor of the other): the children of their
// lowest common ancestor that hold a and b, whole, and the children in between. An enclosing
// node is covered whole rather than from or up to the middle, because the spaces between its own
// children (`) {`, `} else {`) are decided by its rule, which runs only for covered nodes.
std::vector<NodeId> range_siblings(const RawTree& t, NodeId a, NodeId b) {
  const std::vector<NodeId> pa = path_from_top(t, a), pb = path_from_top(t, b);
  std::size_t lca = 0;
  while (lca + 1 < pa.size() && lca + 1 < pb.size() && pa[lca + 1] == pb[lca + 1]) ++lca;
  const NodeId ca = pa[lca + 1], cb = pb[lca + 1];
  std::vector<NodeId> out{ca};
  for (NodeId s = t.next_sibling(ca); !s.is_null() && s != cb; s = t.next_sibling(s))
    out.push_back(s);
  out.push_back(cb);
  return out;
}

// Whether `a` comes before `b` in document order.
bool before(const RawTree& t, NodeId a, NodeId b) {
  const std::vector<NodeId> pa = path_from_top(t, a), pb = path_from_top(t, b);
  std::size_t i = 0;
  while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
  if (i == pa.size() || i == pb.size()) return false;
  for (NodeId s = t.next_sibling(pa[i]); !s.is_null(); s = t.next_sibling(s))
    if (s == pb[i]) return true;
  return false;
}
}  // namespace

std::vector<core::StNode> range_cover(const core::StNode& root, std::uint32_t start,
                                      std::uint32_t end) {
  std::vector<core::StNode> at_start = root.tokens_at_offset(start);
  std::vector<core::StNode> at_end = root.tokens_at_offset(end);
  if (at_start.empty() || at_end.empty()) return {};
  const core::StModel& model = root.model();
  const std::vector<NodeId> ids = model.read([&](const RawTree& t) {
    NodeId s_tok = at_start.back().id();
    NodeId e_tok = at_end.front().id();
    if (start == end || before(t, e_tok, s_tok)) e_tok = s_tok;
    NodeId a = unit_of(t, s_tok, root.id()), b = unit_of(t, e_tok, root.id());
    std::vector<NodeId> nodes;
    if (a == b || is_ancestor(t, a, b))
      nodes = {a};
    else if (is_ancestor(t, b, a))
      nodes = {b};
    else
      nodes = range_siblings(t, a, b);
    // The indentation of the first line, when the cover begins it.
    NodeId prev = t.prev_sibling(nodes.front());
    while (!prev.is_null() && is_ws(t, prev) && !is_newline_ws(t, prev))
      prev = t.prev_sibling(prev);
    if (!prev.is_null() && is_newline_ws(t, prev)) {
      std::vector<NodeId> lead;
      for (NodeId p = t.prev_sibling(nodes.front()); p != prev; p = t.prev_sibling(p))
        lead.push_back(p);
      lead.push_back(prev);
      nodes.insert(nodes.begin(), lead.rbegin(), lead.rend());
    }
    // The rest of the last line: blanks, comments, an inserted semicolon.
    for (NodeId n = t.next_sibling(nodes.back()); !n.is_null(); n = t.next_sibling(n)) {
      if (is_newline_ws(t, n) || !(is_ws(t, n) || is_comment(t, n) || is_empty_semi(t, n))) break;
      if (lang::is_tok(t, n, lang::K::MultiLineComment) && lang::has_newline(lang::text(t, n)))
        break;
      nodes.push_back(n);
    }
    return nodes;
  });
  std::vector<core::StNode> out;
  out.reserve(ids.size());
  for (NodeId id : ids) out.emplace_back(model, id);
  return out;
}

namespace {
bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}
}  // namespace

std::vector<core::StNode> with_aligned_neighbours(const core::StNode& root,
                                                  std::span<const core::StNode> nodes) {
  std::vector<core::StNode> out(nodes.begin(), nodes.end());
  if (nodes.empty()) return out;
  (void)root.len();  // brings the cached lengths up to date
  const std::string text = root.text();
  const std::string_view t(text);
  for (const core::StNode& n : nodes) {
    if (!n.model().same_model(root.model())) continue;
    const std::size_t off = std::min<std::size_t>(n.offset(), t.size());
    const std::size_t end = std::min<std::size_t>(off + n.len(), t.size());
    // The first line of the paragraph: go up while the line above is not empty.
    std::size_t a = t.rfind('\n', off == 0 ? 0 : off - 1);
    a = (a == std::string_view::npos || off == 0) ? 0 : a + 1;
    while (a > 0) {
      const std::size_t prev_end = a - 1;  // the '\n' ending the line above
      std::size_t prev = prev_end == 0 ? std::string_view::npos : t.rfind('\n', prev_end - 1);
      prev = prev == std::string_view::npos ? 0 : prev + 1;
      if (blank_line(t.substr(prev, prev_end - prev))) break;
      a = prev;
    }
    // The last line of the paragraph: go down while the line below is not empty.
    std::size_t b = t.find('\n', end);
    if (b == std::string_view::npos) b = t.size();
    while (b < t.size()) {
      std::size_t next_end = t.find('\n', b + 1);
      if (next_end == std::string_view::npos) next_end = t.size();
      if (blank_line(t.substr(b + 1, next_end - b - 1))) break;
      b = next_end;
    }
    for (core::StNode& c : range_cover(root, std::uint32_t(a), std::uint32_t(b)))
      out.push_back(std::move(c));
  }
  return out;
}

}  // namespace qelvish::go_fmt
