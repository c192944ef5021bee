// Elastic columns. Every comment that ends a line of code gets one more anchor; the text is cut
// into lines at the line breaks and each line into cells at the anchors (cell i runs from
// element i to element i + 1; the text after the last element is no cell). Column c is a run of
// consecutive lines that all have a cell c; it ends at a barrier (an alignment break, an empty
// line, the end of the text, the line after a token that spans lines) and at any line with
// fewer cells. Each cell narrower than its column is followed by spaces up to the column's
// width, in lines that hold a part of the region. Widths count characters (a tab counts one) and
// are measured on the laid-out text before any padding.

#include <algorithm>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

using lang::has_newline;
using lang::is_comment;
using lang::is_empty_semi;
using lang::is_ws;
using K = go_lang::GoTokenKind;

namespace {
// Characters (UTF-8 scalar values) of a text.
std::uint32_t width(std::string_view s) {
  std::uint32_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
std::uint32_t width_after_last_newline(std::string_view s) {
  return width(s.substr(s.rfind('\n') + 1));
}
}  // namespace

void Layout::columns() {
  anchor_trailing_comments();
  const NodeId root = p_.root();
  const NodeId first = t_.first_leaf(root);
  bool first_in_region = false;
  for (NodeId a = first; !a.is_null(); a = t_.parent(a)) first_in_region |= target(a);
  elems_.push_back({first, 0, first_in_region, false});
  build_lines(root, target(root));
  lines_.push_back({cur_begin_, std::uint32_t(elems_.size())});
  lines_.push_back({0, 0});
  align_columns();
}

void Layout::anchor_trailing_comments() {
  std::vector<NodeId> pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    // Trailing when code precedes the first comment on its line.
    bool trailing = false;
    for (NodeId b = t_.prev_leaf(pending.front());; b = t_.prev_leaf(b)) {
      if (b.is_null()) {
        trailing = true;
        break;
      }
      if (is_ws(t_, b)) {
        if (has_newline(t_.token_text(b))) break;
        continue;
      }
      trailing = true;
      break;
    }
    if (trailing)
      for (NodeId c : pending) p_.anchor(c);
    pending.clear();
  };
  const NodeId root = p_.root();
  for (NodeId n = t_.first_leaf(root); !n.is_null(); n = t_.next_leaf(n)) {
    if (!t_.is_token(n)) continue;
    if (lang::is_tok(t_, n, K::Semicolon)) {
      if (!t_.token_text(n).empty()) pending.clear();
    } else if (lang::is_tok(t_, n, K::LineComment)) {
      pending.push_back(n);
    } else if (lang::is_tok(t_, n, K::MultiLineComment)) {
      if (has_newline(t_.token_text(n)))
        pending.clear();
      else
        pending.push_back(n);
    } else if (is_ws(t_, n)) {
      if (has_newline(t_.token_text(n))) flush();
    } else {
      pending.clear();
    }
  }
  flush();
}

void Layout::build_lines(NodeId n, bool f) {
  const KeptScope kept(*this, n);
  for (NodeId c = t_.first_child(n); !c.is_null(); c = t_.next_sibling(c)) {
    const bool cf = region(f, c);
    if (is_ws(t_, c)) {
      if (Gap* g = gap_of(c)) {
        if (!is_slot(c)) continue;
        if (g->newlines > 0) {
          new_line(c, cf, p_.is_align_break(c) || g->newlines >= 2);
          col_ = g->tabs;
        } else {
          col_ += g->space ? 1 : 0;
        }
        continue;
      }
      const std::string_view text = t_.token_text(c);
      if (has_newline(text)) {
        const auto feeds = std::count(text.begin(), text.end(), '\n');
        new_line(c, cf, p_.is_align_break(c) || feeds >= 2);
        col_ = width_after_last_newline(text);
      } else {
        col_ += width(text);
      }
      continue;
    }
    if (Gap* g = gap_of(c)) col_ += g->space ? 1 : 0;
    if (!blocked_) {
      for (unsigned k = p_.anchors(c); k > 0; --k) elems_.push_back({c, col_, cf, false});
    } else if (p_.anchors(c) > 1 && cf) {
      // After a token that spans lines the cell boundaries of the rest of its line are blanks.
      blocked_pads_.push_back({c, p_.anchors(c) - 1});
    }
    if (t_.is_token(c)) {
      const std::string_view text = t_.token_text(c);
      if (has_newline(text)) {
        // A token that spans lines (raw string, block comment) ends the alignment on its last
        // line, and the columns with the line break after it.
        blocked_ = true;
        end_section_ = true;
        col_ = width_after_last_newline(text);
      } else {
        col_ += width(text);
      }
    } else {
      build_lines(c, cf);
    }
  }
}

void Layout::new_line(NodeId tok, bool in_region, bool barrier) {
  lines_.push_back({cur_begin_, std::uint32_t(elems_.size())});
  if (barrier || end_section_) lines_.push_back({0, 0});
  end_section_ = false;
  blocked_ = false;
  cur_begin_ = std::uint32_t(elems_.size());
  elems_.push_back({tok, 0, in_region, true});
}

void Layout::align_columns() {
  struct Column {
    std::size_t start_line;
    std::uint32_t width;
  };
  struct Pad {
    NodeId node;
    std::uint32_t count;
  };
  std::vector<Column> cols;
  std::vector<Pad> pads;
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
            pads.push_back({elems_[lines_[l].first + c + 1].node, cols[c].width - w});
        }
      }
      cols.resize(n);
    }
    for (std::size_t c = 0; c < n; ++c) cols[c].width = std::max(cols[c].width, cell(r, c));
  }
  for (const Pad& pad : pads) add_pad(pad.node, pad.count);
  for (const auto& [node, count] : blocked_pads_) add_pad(node, count);
}

void Layout::add_pad(NodeId node, std::uint32_t count) {
  NodeId x = node;
  for (;;) {
    // The run of whitespace (and empty semicolons) right before x.
    NodeId p = t_.prev_sibling(x);
    NodeId last_ws;
    for (; !p.is_null() && (is_ws(t_, p) || is_empty_semi(t_, p)); p = t_.prev_sibling(p)) {
      if (!is_ws(t_, p)) continue;
      if (Gap* g = gap_of(p)) {
        g->pad += count;
        return;
      }
      if (last_ws.is_null()) last_ws = p;
    }
    if (Gap* g = gap_of(x); g && is_ws(t_, x) == false) {
      g->pad += count;
      return;
    }
    const NodeId parent = t_.parent(x);
    if (!last_ws.is_null() || !p.is_null() || parent.is_null() || parent == p_.root()) {
      Gap g;
      g.parent = parent;
      g.left = p;
      g.right = x;
      g.slot = last_ws;
      g.pad = count;
      const std::uint32_t idx = std::uint32_t(add_gap(g)) + 1;
      if (!last_ws.is_null())
        gap_idx_[last_ws.raw] = idx;
      else
        gap_idx_[x.raw] = idx;
      return;
    }
    x = parent;  // x begins its parent: pad before the parent instead
  }
}

}  // namespace qelvish::go_fmt
