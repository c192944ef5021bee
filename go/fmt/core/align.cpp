// Elastic columns. The text is cut into lines at the line breaks and each line into cells where
// the rules marked cells (cell i runs from element i to element i + 1; the text after the last
// element is no cell); a comment that follows a token on its line and ends the line is a cell too.
// Column c is a run of consecutive lines that all have a cell c; it ends at a barrier (an alignment
// break, an empty line, the end of the text, the line after a token that spans lines) and at any
// line with fewer cells. Each cell narrower than its column is followed by spaces up to the
// column's width, in lines that hold a part of the region. Widths count characters (a tab counts
// one) and are measured on the laid-out text before any padding.

#include <algorithm>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

using lang::is_empty_semi;
using lang::is_ws;
using K = go_lang::GoTokenKind;

void Layout::new_line(NodeId tok, bool in_region, bool barrier) {
  lines_.push_back({cur_begin_, std::uint32_t(elems_.size())});
  if (barrier || end_section_) lines_.push_back({0, 0});
  end_section_ = false;
  blocked_ = false;
  line_has_token_ = false;
  pending_ = 0;
  tentative_ = 0;
  trailing_ = false;
  cur_begin_ = std::uint32_t(elems_.size());
  elems_.push_back({tok, 0, in_region, true, false});
}

void Layout::drop_tentative() {
  const auto end = std::remove_if(elems_.begin() + cur_begin_, elems_.end(),
                                  [](const Elem& e) { return e.tentative; });
  elems_.erase(end, elems_.end());
  tentative_ = 0;
}

void Layout::push_cells(NodeId c, unsigned cells, bool in_region) {
  const std::uint32_t gap = gap_before(c);
  for (unsigned k = 0; k < cells; ++k) elems_.push_back({c, col_, in_region, false, false, gap});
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
      for (unsigned k = 0; k < cells; ++k)
        elems_.push_back({c, col_, in_region, false, false, gap});
      if (trailing_) {
        elems_.push_back({c, col_, in_region, false, true, gap});
        ++tentative_;
      }
    } else if (cells > 0 && in_region) {
      // After a token that spans lines the cell boundaries of the rest of its line are blanks.
      pads_.push_back({c, cells});
    }
  } else {
    clear_trailing();
    if (!blocked_) {
      const std::uint32_t gap = gap_before(c);
      for (unsigned k = 0; k < cells; ++k)
        elems_.push_back({c, col_, in_region, false, false, gap});
    }
  }
  line_has_token_ = true;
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
  lines_.push_back({cur_begin_, std::uint32_t(elems_.size())});
  lines_.push_back({0, 0});
}

void Layout::align_columns() {
  struct Column {
    std::size_t start_line;
    std::uint32_t width;
  };
  std::vector<Column> cols;
  std::vector<bool> touched(lines_.size());
  for (std::size_t l = 0; l < lines_.size(); ++l)
    for (std::uint32_t i = lines_[l].first; i < lines_[l].second; ++i)
      if (elems_[i].in_region) {
        touched[l] = true;
        break;
      }
  const auto cell = [&](std::size_t line, std::size_t c) {
    const std::uint32_t b = lines_[line].first;
    return elems_[b + c + 1].pos - elems_[b + c].pos;
  };
  struct Pad {
    const Elem* cell;
    std::uint32_t count;
  };
  std::vector<Pad> pads;
  for (std::size_t r = 0; r < lines_.size(); ++r) {
    const std::uint32_t count = lines_[r].second - lines_[r].first;
    const std::size_t n = count >= 2 ? count - 1 : 0;
    if (n > cols.size()) {
      for (std::size_t c = cols.size(); c < n; ++c) cols.push_back({r, cell(r, c)});
    } else {
      for (std::size_t c = n; c < cols.size(); ++c) {
        for (std::size_t l = cols[c].start_line; l < r; ++l) {
          const std::uint32_t w = cell(l, c);
          if (w < cols[c].width && touched[l])
            pads.push_back({&elems_[lines_[l].first + c + 1], cols[c].width - w});
        }
      }
      cols.resize(n);
    }
    for (std::size_t c = 0; c < n; ++c) cols[c].width = std::max(cols[c].width, cell(r, c));
  }
  // The pads go to gaps a few records apart, in a table larger than the caches: the record of
  // a pad a few places ahead is fetched while this one is added.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    if (i + kAhead < pads.size())
      if (const std::uint32_t g = pads[i + kAhead].cell->gap; g != 0)
        __builtin_prefetch(&gaps_[g - 1], 1);
    add_pad(pads[i].cell->node, pads[i].count, pads[i].cell->gap);
  }
  for (const auto& [node, count] : pads_) add_pad(node, count, 0);
}

void Layout::add_pad(NodeId node, std::uint32_t count, std::uint32_t gap) {
  if (gap != 0) {
    gaps_[gap - 1].pad += count;
    return;
  }
  NodeId x = node;
  for (;;) {
    // The run of whitespace (and empty semicolons) right before x.
    NodeId p = p_.prev_sibling(x);
    NodeId last_ws;
    for (; !p.is_null() && (is_ws(t_, p) || is_empty_semi(t_, p)); p = p_.prev_sibling(p)) {
      if (!is_ws(t_, p)) continue;
      if (Gap* g = gap_of(p)) {
        g->pad += count;
        return;
      }
      if (last_ws.is_null()) last_ws = p;
    }
    if (Gap* g = gap_of(x); g && last_ws.is_null()) {
      g->pad += count;
      return;
    }
    const NodeId parent = t_.parent(x);
    if (!last_ws.is_null() || !p.is_null() || parent.is_null() || parent == p_.root()) {
      // Outside the recorded gaps: the whitespace there stays and the pad follows it.
      record(parent, p, x, last_ws, false, count, last_ws.is_null() ? x : last_ws);
      return;
    }
    x = parent;  // x begins its parent: pad before the parent instead
  }
}

}  // namespace qelvish::go_fmt
