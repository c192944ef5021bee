// Import specs sorted as gofmt sorts them, before the layout. In each parenthesized import
// declaration at the top of the file, every run of specs on consecutive lines (a blank line or a
// comment line ends a run) is sorted by path, then name, then the text of the spec's trailing
// comment; of two specs with the same path and name the first goes when it has no trailing
// comment. A spec's line moves whole: the comments before and after it on its line go with it,
// and the line breaks between the lines stay where they are (a spec dropped takes its line
// along). Blank lines between the last spec and `)` go. A run where two specs share a line is
// left as it is, as is every declaration of a file with syntax errors (the caller's check).
//
// The "Sort imports" command has a sorter of its own (sort_import_specs in
// go/code_mods/imports.cpp): it regroups a whole declaration, standard library first and dotted
// paths after a blank line, because the user asked for that order. Formatting only sorts inside
// the runs the author made and never moves a spec across a blank line or comment line: its
// output must be gofmt's, and a layout must not regroup what the author grouped.

#include <algorithm>
#include <string>
#include <vector>

#include "go/fmt/core/edits.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt::lang {

namespace {

struct Kid {
  NodeId n;
  std::uint32_t start;  // lines from the opening parenthesis
  std::uint32_t end;
};

// One spec's line: the nodes from the first on its line to the last, and its sort key.
struct Unit {
  std::size_t first;  // index into the kids
  std::size_t last;
  std::string path;
  std::string name;
  std::string comment;
  bool has_comment = false;
};

std::uint32_t feeds(const RawTree& t, NodeId n) {
  std::uint32_t count = 0;
  if (t.is_token(n)) {
    const std::string_view s = text(t, n);
    return std::uint32_t(std::count(s.begin(), s.end(), '\n'));
  }
  for (NodeId c = t.first_child(n); !c.is_null(); c = t.next_sibling(c)) count += feeds(t, c);
  return count;
}

// The path of a spec as Go reads it: the literal without its quotes (empty when it holds
// escapes, which no sane import path does).
std::string import_path(const RawTree& t, NodeId spec) {
  NodeId lit = child_tok(t, spec, K::StringLit);
  if (lit.is_null()) lit = child_tok(t, spec, K::RawStringLit);
  if (lit.is_null()) return {};
  const std::string_view s = text(t, lit);
  if (s.size() < 2 || s.find('\\') != std::string_view::npos) return {};
  return std::string(s.substr(1, s.size() - 2));
}

std::string import_name(const RawTree& t, NodeId spec) {
  for (NodeId c = t.first_child(spec); !c.is_null(); c = t.next_sibling(c))
    if (is_tok(t, c, K::Id) || is_tok(t, c, K::Dot)) return std::string(text(t, c));
  return {};
}

// The text of a comment without its markers and surrounding blanks.
std::string comment_text(std::string_view c) {
  c.remove_prefix(2);
  if (c.ends_with("*/")) c.remove_suffix(2);
  const std::size_t a = c.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  const std::size_t b = c.find_last_not_of(" \t\r\n");
  return std::string(c.substr(a, b - a + 1));
}

class Sorter {
 public:
  explicit Sorter(Edits& e) : e_(e), t_(e.tree()) {}

  void decl(NodeId d) {
    const NodeId lp = child_tok(t_, d, K::LeftParen), rp = closer_tok(t_, d, K::RightParen);
    if (lp.is_null() || rp.is_null()) return;
    read_kids(lp, rp);
    std::vector<std::size_t> specs;
    for (std::size_t i = 0; i < kids_.size(); ++i)
      if (is_node(t_, kids_[i].n, N::ImportSpec)) specs.push_back(i);
    if (specs.empty()) return;
    std::size_t from = 0;
    for (std::size_t j = 1; j <= specs.size(); ++j) {
      if (j < specs.size() && kids_[specs[j]].start <= 1 + kids_[specs[j - 1]].end) continue;
      run(d, std::vector<std::size_t>(specs.begin() + from, specs.begin() + j), rp);
      from = j;
    }
    // Blank lines between the last spec and `)` go.
    NodeId last;
    for (NodeId c = t_.next_sibling(lp); !c.is_null() && c != rp; c = t_.next_sibling(c))
      if (is_node(t_, c, N::ImportSpec)) last = c;
    if (last.is_null()) return;
    for (NodeId c = t_.next_sibling(last); !c.is_null() && c != rp; c = t_.next_sibling(c)) {
      if (!is_ws(t_, c)) continue;
      const std::string_view s = text(t_, c);
      const std::size_t first = s.find('\n');
      if (first != std::string_view::npos && first != s.rfind('\n'))
        e_.set_text(c, std::string(s.substr(0, first)) + std::string(s.substr(s.rfind('\n'))));
    }
  }

 private:
  void read_kids(NodeId lp, NodeId rp) {
    kids_.clear();
    std::uint32_t line = 0;
    for (NodeId c = t_.next_sibling(lp); !c.is_null() && c != rp; c = t_.next_sibling(c)) {
      const std::uint32_t f = feeds(t_, c);
      kids_.push_back({c, line, line + f});
      line += f;
    }
  }

  bool is_break(std::size_t i) const {
    return is_ws(t_, kids_[i].n) && kids_[i].end > kids_[i].start;
  }

  // Sorts the specs kids_[specs[0]], ... that lie on consecutive lines.
  void run(NodeId d, const std::vector<std::size_t>& specs, NodeId rp) {
    if (specs.size() < 2) return;
    std::vector<Unit> units;
    for (std::size_t s : specs) {
      Unit u;
      u.first = s;
      while (u.first > 0 && !is_break(u.first - 1)) --u.first;
      u.last = s;
      while (u.last + 1 < kids_.size() && !is_break(u.last + 1)) ++u.last;
      for (std::size_t i = u.first; i <= u.last; ++i) {
        if (i != s && is_node(t_, kids_[i].n, N::ImportSpec)) return;  // two specs on a line
        if (kids_[i].end != kids_[i].start) return;                    // a line that breaks
      }
      const NodeId spec = kids_[s].n;
      u.path = import_path(t_, spec);
      u.name = import_name(t_, spec);
      for (std::size_t i = s + 1; i <= u.last; ++i)
        if (is_comment(t_, kids_[i].n)) {
          if (u.has_comment) u.comment += '\n';
          u.comment += comment_text(text(t_, kids_[i].n));
          u.has_comment = true;
        }
      units.push_back(std::move(u));
    }
    std::vector<std::size_t> order(units.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const Unit &x = units[a], &y = units[b];
      if (x.path != y.path) return x.path < y.path;
      if (x.name != y.name) return x.name < y.name;
      return x.comment < y.comment;
    });
    // Of two equal specs in a row, the first goes unless it has a trailing comment.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Unit& u = units[order[i]];
      if (i + 1 < order.size()) {
        const Unit& next = units[order[i + 1]];
        if (u.path == next.path && u.name == next.name && !u.has_comment) continue;
      }
      kept.push_back(order[i]);
    }
    bool same = kept.size() == units.size();
    for (std::size_t i = 0; same && i < kept.size(); ++i) same = kept[i] == i;
    if (same) return;
    // The line breaks between the units stay in their places; the units fill them in order.
    const std::size_t end = units.back().last + 1;
    const NodeId anchor = end < kids_.size() ? kids_[end].n : rp;
    std::vector<std::vector<NodeId>> seps;
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
      seps.emplace_back();
      for (std::size_t k = units[i].last + 1; k < units[i + 1].first; ++k)
        seps.back().push_back(kids_[k].n);
    }
    for (std::size_t k = units.front().first; k < end; ++k) e_.detach(kids_[k].n);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0)
        for (NodeId n : seps[i - 1]) e_.insert(d, n, anchor);
      const Unit& u = units[kept[i]];
      for (std::size_t k = u.first; k <= u.last; ++k) e_.insert(d, kids_[k].n, anchor);
    }
  }

  Edits& e_;
  RawTree& t_;
  std::vector<Kid> kids_;
};

}  // namespace

void sort_imports(Edits& e, NodeId root, const std::function<bool(NodeId)>& in_region) {
  const RawTree& t = e.tree();
  Sorter sorter(e);
  for (NodeId d = t.first_child(root); !d.is_null();) {
    const NodeId next = t.next_sibling(d);
    if (is_node(t, d, N::ImportDecl)) {
      if (in_region(d)) sorter.decl(d);
    } else if (!t.is_token(d) && !is_node(t, d, N::PackDecl)) {
      break;  // imports come first
    }
    d = next;
  }
}

}  // namespace qelvish::go_fmt::lang
