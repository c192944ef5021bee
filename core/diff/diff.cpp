/*
 * Turns two texts into a list of line edits. Equal bytes at both ends are dropped first, cut at
 * line feeds, and the rest is split into lines. Lines unique in both middles then serve as fixed
 * points: the longest run of them in the same order is kept, and each gap yields at most one edit.
 * The split lines are views into the caller's texts, which must outlive the call, while the edits
 * own copies.
 */
#include "core/diff/diff.hpp"
#include "core/diff/unique_lines.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

namespace qelvish::diff {

std::size_t LineHash::operator()(std::string_view s) const {
  return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t p = text.find_first_of("\r\n", at);
    if (p == std::string_view::npos) {
      // The rest is pushed even when empty, so the result has at least one line and "" gives one
      // empty line.
      out.push_back(text.substr(at));
      return out;
    }
    std::size_t next =
        (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ? p + 2 : p + 1;
    out.push_back(text.substr(at, next - at));
    at = next;
  }
}

std::pair<std::size_t, std::size_t> common_prefix_suffix(Lines a, Lines b) {
  std::size_t p = 0;
  std::size_t n = std::min(a.size(), b.size());
  while (p < n && a[p] == b[p]) ++p;
  std::size_t ra = a.size() - p, rb = b.size() - p;
  // The suffix may use only what the prefix left, or a line could be counted twice: x x x against
  // x x gives 2 and 0.
  std::size_t m = std::min(ra, rb);
  std::size_t s = 0;
  while (s < m && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  return {p, s};
}

LineSet unique_lines(Lines lines) {
  LineSet once, seen;
  for (std::string_view l : lines) {
    // `seen` keeps a line after its second occurrence has removed it from `once`, so a third
    // cannot bring it back.
    if (seen.insert(l).second) {
      once.insert(l);
    } else {
      once.erase(l);
    }
  }
  return once;
}

std::optional<LineEdit> region_edit(std::uint64_t base, Lines old_lines, Lines new_lines) {
  auto [p, s] = common_prefix_suffix(old_lines, new_lines);
  if (p == old_lines.size() - s && p == new_lines.size() - s) return std::nullopt;
  LineEdit e;
  e.start = base + p;
  e.end = base + old_lines.size() - s;
  for (std::size_t i = p; i < new_lines.size() - s; ++i) e.lines.emplace_back(new_lines[i]);
  return e;
}

namespace {

// The number of lines that end in `text` (a line break ends one; CR LF is one break).
std::uint64_t count_breaks(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is passed over and its LF counted, so "a\r\nb\r" gives 2.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++n;
  }
  return n;
}

}  // namespace

std::vector<LineEdit> diff_texts(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return {};
  // The equal beginning, cut after its last LF: the lines before it are equal in both texts.
  const std::size_t n = std::min(old_text.size(), new_text.size());
  const std::size_t same = std::size_t(
      std::mismatch(old_text.begin(), old_text.begin() + std::ptrdiff_t(n), new_text.begin())
          .first -
      old_text.begin());
  // The cut needs an LF because an equal CR could be followed by LF in just one of the texts. With
  // "a\nbc\n" and "a\nbd\n", same is 3, lf is 1 and head is 2. For same 0, same - 1 would wrap
  // round.
  const std::size_t lf = same == 0 ? std::string_view::npos : old_text.rfind('\n', same - 1);
  const std::size_t head = lf == std::string_view::npos ? 0 : lf + 1;
  std::string_view a = old_text.substr(head), b = new_text.substr(head);
  // The equal end, cut after its first LF: what follows starts a line in both texts.
  const std::size_t m = std::min(a.size(), b.size());
  std::size_t tail = 0;
  while (tail < m && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  // The line holding this LF may differ further left, so it stays: "bc\nz\n" against "bd\nz\n" has
  // tail 3, drops "z\n" and leaves "bc\n" and "bd\n".
  if (const std::size_t lf_end = a.find('\n', a.size() - tail);
      tail > 0 && lf_end != std::string_view::npos) {
    const std::size_t cut = a.size() - (lf_end + 1);
    a.remove_suffix(cut);
    b.remove_suffix(cut);
  }
  const std::vector<std::string_view> l1 = split_lines(a);
  const std::vector<std::string_view> l2 = split_lines(b);
  return diff_lines(l1, l2, count_breaks(old_text.substr(0, head)));
}

std::vector<LineEdit> diff_lines(Lines l1, Lines l2, std::uint64_t base) {
  auto [p, s] = common_prefix_suffix(l1, l2);
  Lines m1 = l1.subspan(p, l1.size() - p - s);
  Lines m2 = l2.subspan(p, l2.size() - p - s);

  // Anchor candidates: lines unique in both middles, mapped to their old-middle index.
  absl::flat_hash_map<std::string_view, std::size_t, LineHash> old_index;
  if (!m1.empty()) {
    LineSet u1 = unique_lines(m1);
    LineSet u2 = unique_lines(m2);
    for (std::size_t i = 0; i < m1.size(); ++i)
      if (u1.contains(m1[i]) && u2.contains(m1[i])) old_index[m1[i]] = i;
  }

  // Longest run of anchors increasing in both texts (patience sorting).
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> a(m2.size(), kNone);
  if (!old_index.empty())
    for (std::size_t j = 0; j < m2.size(); ++j)
      if (auto it = old_index.find(m2[j]); it != old_index.end()) a[j] = it->second;
  std::vector<std::size_t> piles;  // new-middle index of each pile's top
  std::vector<std::size_t> pred(m2.size(), kNone);
  for (std::size_t j = 0; j < m2.size(); ++j) {
    if (a[j] == kNone) continue;
    // The binary search relies on the tops increasing in old index from pile to pile. For a b c
    // turned into c a b, `a` is 2, 0, 1: 0 replaces 2 on the first pile, 1 opens a second, and the
    // run kept is a, b.
    auto pos = std::lower_bound(piles.begin(), piles.end(), a[j],
                                [&](std::size_t top, std::size_t x) { return a[top] < x; });
    if (pos != piles.end() && a[*pos] == a[j]) continue;
    if (pos != piles.begin()) pred[j] = *(pos - 1);
    if (pos == piles.end()) {
      piles.push_back(j);
    } else {
      *pos = j;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> anchors;
  if (!piles.empty()) {
    for (std::size_t j = piles.back(); j != kNone; j = pred[j]) anchors.emplace_back(a[j], j);
    std::reverse(anchors.begin(), anchors.end());
  }

  std::vector<LineEdit> edits;
  std::size_t u = 0, v = 0;
  for (auto [x, y] : anchors) {
    if (x != u || y != v) {
      if (auto e = region_edit(base + p + u, m1.subspan(u, x - u), m2.subspan(v, y - v)))
        edits.push_back(std::move(*e));
    }
    u = x + 1;
    v = y + 1;
  }
  // Covers what follows the last anchor; with no anchors it is the whole middle.
  if (u != m1.size() || v != m2.size()) {
    if (auto e = region_edit(base + p + u, m1.subspan(u), m2.subspan(v)))
      edits.push_back(std::move(*e));
  }
  return edits;
}

}  // namespace qelvish::diff
