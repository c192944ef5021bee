// Elastic columns. The text is cut into lines at the line breaks and each line into cells where
// the rules marked cells (cell i runs from element i to element i + 1; the text after the last
// element is no cell); a comment that follows a token on its line and ends the line is a cell too.
// Column c is a run of consecutive lines that all have a cell c; it ends at a barrier (an alignment
// break, an empty line, the end of the text, the line after a token that spans lines) and at any
// line with fewer cells. Widths count characters (a tab counts one) and are measured on the
// laid-out text before any padding; a line outside the region counts its indentation as the tabs
// of its level, and its cells without the alignment spaces the source has after them (every
// space but the first before the next cell). In a column that a line of the region belongs to,
// each cell narrower than the column is followed by spaces up to the column's width, in every
// line of the column: the lines outside the region get their alignment spaces again, as Go's
// formatter would write them around the changed lines (a line of a broken construct keeps its
// own). Columns without a line of the region stay as they are.

#include <algorithm>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

using lang::is_empty_semi;
using lang::is_ws;
using K = go_lang::GoTokenKind;

void Layout::new_line(NodeId tok, bool in_region, bool barrier) {
  lines_.push_back({cur_begin_, std::uint32_t(elems_.size()), line_touched_, line_kept_});
  if (barrier || end_section_) lines_.push_back({0, 0, false, false});
  end_section_ = false;
  blocked_ = false;
  line_has_token_ = false;
  pending_ = 0;
  tentative_ = 0;
  trailing_ = false;
  kept_ws_ = false;
  line_touched_ = in_region;
  line_kept_ = false;
  cur_begin_ = std::uint32_t(elems_.size());
  elems_.push_back({tok, 0, false, false});
}

void Layout::drop_tentative() {
  const auto end = std::remove_if(elems_.begin() + cur_begin_, elems_.end(),
                                  [](const Elem& e) { return e.tentative; });
  elems_.erase(end, elems_.end());
  tentative_ = 0;
}

void Layout::push_cells(NodeId c, unsigned cells) {
  const std::uint32_t gap = gap_before(c);
  for (unsigned k = 0; k < cells; ++k) elems_.push_back({c, col_, false, kept_ws_, gap});
}

// The cells and the width of a token that is no keyword, operator or number.
void Layout::cells_of(NodeId c, const core::NodeEntry& e, unsigned cells, bool in_region) {
  const auto kind = static_cast<K>(e.token_kind);
  const std::string_view text = lang::text(t_, c);
  const bool multi_line = kind != K::Id && kind != K::LineComment && lang::has_newline(text);
  const bool comment = kind == K::LineComment || (kind == K::MultiLineComment && !multi_line);
  if (comment) {
    // A comment after a token of its line, ending the line, is a cell; until the line ends it
    // is tentative.
    if (pending_ == 0) trailing_ = line_has_token_;
    ++pending_;
    if (!blocked_) {
      const std::uint32_t gap = gap_before(c);
      for (unsigned k = 0; k < cells; ++k) elems_.push_back({c, col_, false, kept_ws_, gap});
      if (trailing_) {
        elems_.push_back({c, col_, true, kept_ws_, gap});
        ++tentative_;
      }
    } else if (cells > 0 && in_region) {
      // After a token that spans lines the cell boundaries of the rest of its line are blanks.
      pads_.push_back({c, cells});
    }
  } else {
    clear_trailing();
    if (!blocked_ && cells > 0) push_cells(c, cells);
  }
  line_has_token_ = true;
  kept_ws_ = false;
  if (!multi_line) {
    col_ += text_width(text);
  } else {
    // A token that spans lines (raw string, block comment) ends the alignment on its last
    // line, and the columns with the line break after it.
    blocked_ = true;
    end_section_ = true;
    col_ = text_width(text.substr(text.rfind('\n') + 1));
  }
}

void Layout::finish_lines() {
  lines_.push_back({cur_begin_, std::uint32_t(elems_.size()), line_touched_, line_kept_});
  lines_.push_back({0, 0, false, false});
}

void Layout::align_columns() {
  struct Column {
    std::size_t start_line;
    std::uint32_t width;  // the widest cell, the source's padding of kept whitespace included
    bool touched;         // a line of the region is part of it
    bool kept_ws;         // a cell ends at whitespace the walk kept
  };
  std::vector<Column> cols;
  const auto cell = [&](std::size_t line, std::size_t c) {
    const std::uint32_t b = lines_[line].begin;
    return elems_[b + c + 1].pos - elems_[b + c].pos;
  };
  struct Pad {
    const Elem* cell;
    std::uint32_t count;
    std::uint32_t trim;
  };
  std::vector<Pad> pads;
  std::vector<std::uint32_t> padding;  // of each line of a column being closed
  // Column c ends before line `end`.
  const auto close = [&](const Column& col, std::size_t c, std::size_t end) {
    if (!col.touched) return;
    std::uint32_t width = col.width;
    if (col.kept_ws) {
      // Measured again, without the padding of kept whitespace.
      padding.assign(end - col.start_line, 0);
      width = 0;
      for (std::size_t l = col.start_line; l < end; ++l) {
        const std::uint32_t b = lines_[l].begin + std::uint32_t(c);
        const Elem& e = elems_[b + 1];
        // Two cells that begin at one place share the whitespace before them: the first of them
        // is padded.
        if (e.kept_ws && e.pos != elems_[b].pos && (lines_[l].touched || !lines_[l].kept))
          padding[l - col.start_line] = std::min(kept_padding(e.node), cell(l, c));
        width = std::max(width, cell(l, c) - padding[l - col.start_line]);
      }
    }
    for (std::size_t l = col.start_line; l < end; ++l) {
      if (!lines_[l].touched && lines_[l].kept) continue;
      const std::uint32_t had = col.kept_ws ? padding[l - col.start_line] : 0;
      const std::uint32_t w = cell(l, c) - had;
      if (w + had != width) pads.push_back({&elems_[lines_[l].begin + c + 1], width - w, had});
    }
  };
  for (std::size_t r = 0; r < lines_.size(); ++r) {
    const Line& line = lines_[r];
    const std::uint32_t count = line.end - line.begin;
    const std::size_t n = count >= 2 ? count - 1 : 0;
    if (n < cols.size()) {
      for (std::size_t c = n; c < cols.size(); ++c) close(cols[c], c, r);
      cols.resize(n);
    }
    for (std::size_t c = 0; c < n; ++c) {
      const std::uint32_t w = cell(r, c);
      const bool kept_ws = elems_[line.begin + c + 1].kept_ws;
      if (c < cols.size()) {
        Column& col = cols[c];
        col.width = std::max(col.width, w);
        col.touched |= line.touched;
        col.kept_ws |= kept_ws;
      } else {
        cols.push_back({r, w, line.touched, kept_ws});
      }
    }
  }
  // The pads go to gaps a few records apart, in a table larger than the caches: the record of
  // a pad a few places ahead is fetched while this one is added.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    if (i + kAhead < pads.size())
      if (const std::uint32_t g = pads[i + kAhead].cell->gap; g != 0)
        __builtin_prefetch(&gaps_[g - 1], 1);
    add_pad(pads[i].cell->node, pads[i].count, pads[i].trim, pads[i].cell->gap);
  }
  for (const auto& [node, count] : pads_) add_pad(node, count, 0, 0);
}

Layout::PadSpot Layout::pad_spot(NodeId node) {
  NodeId x = node;
  for (;;) {
    // The run of whitespace (and empty semicolons) right before x.
    NodeId p = p_.prev_sibling(x);
    NodeId last_ws;
    for (; !p.is_null() && (is_ws(t_, p) || is_empty_semi(t_, p)); p = p_.prev_sibling(p)) {
      if (!is_ws(t_, p)) continue;
      if (Gap* g = gap_of(p)) return {.gap = g};
      if (last_ws.is_null()) last_ws = p;
    }
    if (Gap* g = gap_of(x); g && last_ws.is_null()) return {.gap = g};
    const NodeId parent = t_.parent(x);
    if (!last_ws.is_null() || !p.is_null() || parent.is_null() || parent == p_.root())
      return {.parent = parent, .left = p, .right = x, .ws = last_ws};
    x = parent;  // x begins its parent: pad before the parent instead
  }
}

std::uint32_t Layout::kept_padding(NodeId node) {
  const PadSpot spot = pad_spot(node);
  NodeId ws = spot.ws;
  if (spot.gap) ws = spot.gap->rewrite ? NodeId::null() : spot.gap->slot;
  if (ws.is_null()) return 0;
  const std::string_view s = lang::text(t_, ws);
  const std::size_t last = s.find_last_not_of(' ');
  const std::size_t spaces = last == std::string_view::npos ? s.size() : s.size() - last - 1;
  // A line break before the spaces makes them indentation.
  if (last != std::string_view::npos && (s[last] == '\n' || s[last] == '\r')) return 0;
  return spaces > 1 ? std::uint32_t(std::min<std::size_t>(spaces - 1, 0xFFFF)) : 0;
}

void Layout::add_pad(NodeId node, std::uint32_t count, std::uint32_t trim, std::uint32_t gap) {
  // Padding to take away lies in the whitespace the walk kept, which the search finds.
  if (gap != 0 && trim == 0) {
    gaps_[gap - 1].pad += count;
    return;
  }
  const PadSpot spot = pad_spot(node);
  if (spot.gap) {
    spot.gap->pad += count;
    if (!spot.gap->rewrite) spot.gap->trim = std::uint16_t(spot.gap->trim + trim);
    return;
  }
  // Outside the recorded gaps: the whitespace there stays and the pad follows it.
  Gap& g = gaps_.emplace_back();
  g.parent = spot.parent;
  g.left = spot.left;
  g.right = spot.right;
  g.slot = spot.ws;
  g.pad = count;
  g.trim = std::uint16_t(trim);
  p_.scratch(spot.ws.is_null() ? spot.right : spot.ws) = std::uint32_t(gaps_.size());
}

}  // namespace qelvish::go_fmt
