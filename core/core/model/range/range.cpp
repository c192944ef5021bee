/*
 * Maps a text range onto tree nodes by looking up the tokens at its offsets. Trimming then moves
 * along the leaves, while the covering iteration climbs through parents.
 */
#include "core/core/model/range/range.hpp"

namespace qelvish::core {

namespace {

bool is_trivia_leaf(const RawNode& n) {
  const NodeKind k = n.kind();
  return k.is_token() && n.lang().is_trivia(k.kind);
}

}  // namespace

TextRange trim_selection(const RawNode& root, TextRange sel) {
  if (sel.empty()) return sel;
  auto at_start = root.tokens_at_offset(sel.start);
  auto at_end = root.tokens_at_offset(sel.end());
  QELVISH_ASSERT(!at_start.empty() && !at_end.empty(), "trim_selection: no token at {}..{}",
                 sel.start, sel.end());
  // Where several tokens meet at an offset, the last is taken at the start and the first at the
  // end.
  const RawNode a = at_start.back();
  const RawNode b = at_end.front();
  if (a == b) return sel;
  if (is_trivia_leaf(a)) {
    // Reaching b through trivia alone means nothing else was selected.
    for (std::optional<RawNode> cur = a; cur && is_trivia_leaf(*cur); cur = cur->next_leaf())
      if (*cur == b) return TextRange{sel.start, 0};
  }
  std::optional<RawNode> a2 = a;
  while (a2 && is_trivia_leaf(*a2)) a2 = a2->next_leaf();
  std::optional<RawNode> b2 = b;
  while (b2 && is_trivia_leaf(*b2)) b2 = b2->prev_leaf();
  QELVISH_ASSERT(a2 && b2, "trim_selection: ran out of leaves");
  return TextRange::make(a2->range().start, b2->range().end());
}

CoveringNodes::CoveringNodes(const RawNode& root, TextRange range)
    : tokens_(root.tokens_at_offset(range.start)), range_(range) {}

std::optional<RawNode> CoveringNodes::next() {
  for (;;) {
    if (!cur_) {
      if (next_token_ >= tokens_.size()) return std::nullopt;
      cur_ = tokens_[next_token_++];
    }
    // The parent is stored before the test, so the climb resumes there on the next call; ancestors
    // shared by two start tokens come out once for each.
    RawNode n = *cur_;
    cur_ = n.parent();
    if (n.range().covers(range_)) return n;
  }
}

}  // namespace qelvish::core
