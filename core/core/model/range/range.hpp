#pragma once
// Turning stretches of text into nodes: trimming a selection to the real
// tokens it touches, the nodes covering a range, and the smallest run of whole
// subtrees between two nodes (range_siblings, on both handle layers).

#include <algorithm>
#include <optional>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/core/model/raw/node.hpp"
#include "core/core/model/raw/raw_node.hpp"

namespace qelvish::core {

// The overlap of two ranges; none when they are apart (empty when they touch).
inline std::optional<TextRange> overlap(TextRange a, TextRange b) {
  const uint32_t s = std::max(a.start, b.start);
  const uint32_t e = std::min(a.end(), b.end());
  if (e < s) return std::nullopt;
  return TextRange{s, e - s};
}

// The selection shrunk to the non-trivia tokens it touches; a selection of
// trivia only becomes the empty range at its start.
TextRange trim_selection(const RawNode& root, TextRange selection);

// For each token at the range's start, that token and its ancestors whose
// range covers `range`, innermost first.
class CoveringNodes : public StepIter<CoveringNodes, RawNode> {
 public:
  CoveringNodes(const RawNode& root, TextRange range);
  std::optional<RawNode> next();

 private:
  std::vector<RawNode> tokens_;
  size_t next_token_ = 0;
  std::optional<RawNode> cur_;
  TextRange range_;
};

inline CoveringNodes covering_nodes(const RawNode& root, TextRange range) {
  return CoveringNodes(root, range);
}

// The smallest list of whole subtrees, in document order, that starts with
// `from`, ends with `to` and spans every token between them.
template <typename N>
std::vector<N> range_siblings(const N& from, const N& to) {
  if (from == to) return {from};
  const auto path_of = [](const N& n) {
    std::vector<N> p;
    for (std::optional<N> cur = n; cur; cur = cur->parent()) p.push_back(*cur);
    std::reverse(p.begin(), p.end());
    return p;
  };
  const std::vector<N> pf = path_of(from), pt = path_of(to);
  if (!(pf.front() == pt.front())) [[unlikely]]
    fatal("from and to should be in the same root node");
  size_t p = 0;
  while (p < pf.size() && p < pt.size() && pf[p] == pt[p]) ++p;
  if (p == pf.size() || p == pt.size()) [[unlikely]]
    fatal("From and to can't be ancestors of each other");
  const N& f = pf[p];
  const N& t = pt[p];

  std::vector<N> out{from};
  // A: following siblings of `from` and its ancestors below F, deepest first.
  for (size_t lvl = pf.size() - 1; lvl > p; --lvl)
    for (auto s = pf[lvl].next_sibling(); s; s = s->next_sibling()) out.push_back(*s);
  // M: siblings strictly between F and T.
  auto s = f.next_sibling();
  while (s && !(*s == t)) {
    out.push_back(*s);
    s = s->next_sibling();
  }
  if (!s) [[unlikely]]
    fatal("from should be before to");
  // B: preceding siblings of `to` and its ancestors below T, in document order: walked forwards
  // from each parent's first child (the tree finds an earlier sibling only by such a walk).
  for (size_t lvl = p + 1; lvl < pt.size(); ++lvl)
    for (auto q = pt[lvl - 1].first_child(); q && !(*q == pt[lvl]); q = q->next_sibling())
      out.push_back(*q);
  out.push_back(to);
  return out;
}

}  // namespace qelvish::core
