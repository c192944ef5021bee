// The one walk of a layout: every node and every gap in document order, handed to the
// whitespace, indentation and column passes.

#include <algorithm>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

namespace {
using K = go_lang::GoTokenKind;
constexpr std::uint8_t kTokenMarker = go_lang::kGoTokenMarker;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A token that the walk handles as code: no whitespace, comment or semicolon.
bool plain_token(const core::NodeEntry& e) {
  const auto k = static_cast<K>(e.token_kind);
  return k != K::Ws && k != K::LineComment && k != K::MultiLineComment && k != K::Semicolon;
}

}  // namespace

// Whether a whitespace text is the gap's text already.
bool Layout::holds(std::string_view text, const Gap& g) const {
  if (g.bom || g.keep_head || crlf_) {
    std::string s;
    gap_text(g, s);
    return text == s;
  }
  if (g.newlines == 0) return g.space ? text == std::string_view(" ") : text.empty();
  if (text.size() != std::size_t(g.newlines) + g.tabs) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != (i < g.newlines ? '\n' : '\t')) return false;
  return true;
}

Layout::Layout(Printer& p, RawTree& tree, bool crlf) : p_(p), t_(tree), crlf_(crlf) {
  swap_spare();
}

Layout::~Layout() {
  // Large buffers go back to the allocator; the others serve the next layout on this thread.
  constexpr std::size_t kKept = std::size_t(1) << 20;
  if (elems_.capacity() > kKept || gaps_.capacity() > kKept) return;
  gaps_.clear();
  stack_.clear();
  elems_.clear();
  lines_.clear();
  pads_.clear();
  swap_spare();
}

Layout::Spare& Layout::spare() {
  static thread_local Spare s;
  return s;
}

void Layout::swap_spare() {
  Spare& s = spare();
  gaps_.swap(s.gaps);
  stack_.swap(s.stack);
  elems_.swap(s.elems);
  lines_.swap(s.lines);
  pads_.swap(s.pads);
}

void Layout::run() {
  const NodeId root = p_.root();
  bool first_in_region = false;
  const NodeId first = t_.first_leaf(root);
  for (NodeId a = first; !a.is_null(); a = t_.parent(a)) first_in_region |= is_fmt_root(a);
  line_touched_ = first_in_region;
  elems_.push_back({first, 0, false, false});
  walk(root, is_fmt_root(root));
  finish_lines();
  align_columns();
}

void Layout::walk(NodeId n, bool f) {
  const bool kept = p_.is_kept(n);
  kept_ += kept;
  const NodeId owner = p_.owner_of(n);
  const bool outdented = p_.is_outdent(n);
  if (outdented) ++outdent_;
  Run& run = run_;
  NodeId left;
  bool left_comment = false;
  bool semis = false;  // an inserted semicolon lies between `left` and the node met
  // The arena and the tables do not move during the walk.
  const core::NodeEntry* const entries = &t_.entry(n);
  const std::ptrdiff_t base = n.raw;
  const Printer::Slot* const slots = p_.slots();
  const NodeId first = t_.first_child(n);
  if (first.is_null()) last_code_ = n;
  for (NodeId c = first; !c.is_null();) {
    const core::NodeEntry& e = entries[std::ptrdiff_t(c.raw) - base];
    const NodeId next = e.next_sibling;
    const Printer::Slot& s = slots[c.raw];
    const bool token = e.tag == kTokenMarker;
    if (token && e.token_kind == go_lang::raw(K::Ws)) {
      if (run.empty()) before_run_ = last_code_;
      run.push_back(c);
      if (e.text_start() != core::TEXT_IN_EXT ? e.text_len() != 0 : !t_.token_text(c).empty())
        last_code_ = c;
      c = next;
      continue;
    }
    if (token && e.token_kind == go_lang::raw(K::Semicolon) && lang::text(t_, c).empty()) {
      // An inserted semicolon is part of the gap; its items act where it stands.
      if (s.items) {
        apply(p_.item_list(s.items, Side::Before), owner);
        apply(p_.item_list(s.items, Side::After), owner);
      }
      line_has_token_ = true;
      semis = true;
      c = next;
      continue;
    }
    const bool comment = token && (e.token_kind == go_lang::raw(K::LineComment) ||
                                   e.token_kind == go_lang::raw(K::MultiLineComment));
    if (run.size() == 1 && f && !left.is_null() && !left_comment && !comment) {
      // The common gap: one whitespace token between two pieces of code in the region.
      const NodeId w = run.front();
      if (!p_.spans_lines(w) && !slots[w.raw].has_plan()) {
        const std::string_view text = lang::text(t_, w);
        const bool space =
            between_ == Between::None &&
            (slots[left.raw].space(Side::After) == Space::Always ||
             s.space(Side::Before) == Space::Always || would_join_after(before_run_, c));
        col_ += space ? 1 : 0;
        const bool rec = space ? text != std::string_view(" ") : !text.empty();
        if (rec) {
          record(n, left, c, w, space, w);
          gaps_.back().alone = !semis;
        }
        if (space)
          spaced(
              Gap{.parent = n, .left = left, .right = c, .slot = w, .space = true, .rewrite = true},
              w, rec ? std::uint32_t(gaps_.size()) : 0);
      } else {
        close_gap(n, f, left, c, run, owner);
      }
      run.clear();
    } else if (!run.empty()) {
      close_gap(n, f, left, c, run, owner);
      run.clear();
    } else if (s.has_plan() && kept_ == 0 && !s.kept() && (f || s.fmt_root())) {
      close_gap(n, f || s.fmt_root(), left, c, run,
                owner);  // line breaks where the source has none
    } else if (!left.is_null()) {
      // Two siblings the source wrote together: only a space may come between them.
      const bool spacing = f || (kept_ == 0 && slots[left.raw].fmt_root() &&
                                 !slots[left.raw].kept() && s.fmt_root() && !s.kept());
      if (spacing && between_ == Between::None) {
        bool space;
        if (left_comment || comment) {
          space = wants_space(n, left, c);
        } else {
          space = slots[left.raw].space(Side::After) == Space::Always ||
                  s.space(Side::Before) == Space::Always;
        }
        if (!space && t_.modified() && would_join(c, c, n)) space = true;
        if (space) {
          col_ += 1;
          record(n, left, c, NodeId::null(), true, c);
          spaced(gaps_.back(), c, std::uint32_t(gaps_.size()));
        }
      }
    } else if (comment || t_.modified()) {
      close_gap(n, f, left, c, run, owner);  // the start of a node, where only a comment spaces
    }
    if (!comment) hanging_ = false;
    if (s.items) apply(p_.item_list(s.items, Side::Before), owner);
    const bool cf = kept_ == 0 && !s.kept() && (f || s.fmt_root());
    if (token) {
      if (cf && e.token_kind == go_lang::raw(K::MultiLineComment)) note_block_comment(c);
      token_cells(c, e, s.cells, cf);
    } else {
      // A node begins with code: the comments before it on its line are not trailing.
      if (pending_ != 0) clear_trailing();
      line_has_token_ = true;
      if (!blocked_ && s.cells > 0) push_cells(c, s.cells);
      // A node around one token of code (a name, a literal) with no items of its own: the
      // token's cells and width, without a walk of the node.
      const NodeId only = e.first_child();
      const core::NodeEntry* const oe =
          only.is_null() ? nullptr : &entries[std::ptrdiff_t(only.raw) - base];
      if (oe && oe->next_sibling.is_null() && oe->tag == kTokenMarker && plain_token(*oe) &&
          s.plain() && slots[only.raw].items == 0 && !slots[only.raw].kept() && !t_.modified()) {
        hanging_ = false;
        token_cells(only, *oe, slots[only.raw].cells,
                    kept_ == 0 && (cf || slots[only.raw].fmt_root()));
      } else {
        walk(c, cf);
      }
    }
    if (s.items) apply(p_.item_list(s.items, Side::After), owner);
    left = c;
    left_comment = comment;
    semis = false;
    c = next;
  }
  if (!run.empty() || t_.modified() || (n == p_.root() && p_.planned(n)))
    close_gap(n, f, left, NodeId::null(), run, owner);
  run.clear();
  if (owner == n) pop_frames(n);
  if (outdented) --outdent_;
  kept_ -= kept;
}

void Layout::note_block_comment(NodeId tok) {
  if (!lang::has_newline(lang::text(t_, tok))) return;
  NodeId before = p_.prev_leaf(tok);
  while (!before.is_null() && (!t_.is_token(before) || lang::text(t_, before).empty()))
    before = p_.prev_leaf(before);
  block_comments_.push_back({tok, have_prev_level_ ? std::uint32_t(prev_level_) : 0u,
                             before.is_null() || lang::text(t_, before).ends_with('\n')});
}

void Layout::close_gap(NodeId parent, bool f, NodeId left, NodeId right, const Run& run,
                       NodeId owner) {
  bool run_targets = true;
  std::uint32_t newlines = 0;  // the source's
  std::uint32_t planned = 0;   // Go's printer's
  bool plan = false;
  for (NodeId w : run) {
    run_targets = run_targets && is_fmt_root(w);
    const std::uint32_t feeds = p_.end_line(w) - p_.start_line(w);
    newlines += feeds;
    const std::optional<unsigned> pl = p_.planned(w);
    planned += pl ? *pl : feeds;
    plan |= pl.has_value();
  }
  if (run.empty() && (!right.is_null() || parent == p_.root())) {
    // A gap without whitespace tokens: the plan sits on the node after it, or on the root for
    // the end of the text.
    if (const std::optional<unsigned> pl = p_.planned(right.is_null() ? parent : right)) {
      planned = *pl;
      plan = true;
    }
  }
  const NodeId slot = run.empty() ? NodeId::null() : run.back();
  for (NodeId w : run)
    if (w != slot) p_.carry_marks(w, slot);
  const bool rewrite = f || (!run.empty() && run_targets);
  const bool spacing = f || (!left.is_null() && !right.is_null() && is_fmt_root(left) &&
                             is_fmt_root(right) && (run.empty() || run_targets));
  // The lines before the last break lie outside the region: they stay as they are.
  const bool keep_head = newlines > 0 && !f && !left.is_null() && !is_fmt_root(left);
  if (plan && (rewrite || spacing) && !keep_head) newlines = planned;

  // Whitespace.
  bool space = false;
  if (newlines == 0 && (rewrite || spacing) && between_ == Between::None) {
    space = spacing && wants_space(parent, left, right);
    // Tokens the source already wrote together never join; after edits they may.
    if (!space && (!run.empty() || (t_.modified() && !right.is_null())) &&
        would_join(run.empty() ? right : run.front(), right, parent))
      space = true;
  }

  // Indentation and columns.
  std::uint32_t tabs = 0;
  if (newlines > 0) {
    take_back_space();
    between_ = Between::Break;
    tabs = line_break(slot, owner, right);
    new_line(slot, rewrite, p_.is_section_break(slot) || newlines >= 2);
    if (rewrite || kept_ == 0) {
      // The indentation counts as the level's tabs also where the source has another, so that
      // the cells of a line outside the region measure as they would laid out.
      col_ = tabs;
    } else {
      // A broken construct keeps its layout: its lines count as they stand.
      col_ = 0;
      for (NodeId w : run) {
        const std::string_view s = lang::text(t_, w);
        const std::size_t nl = s.rfind('\n');
        col_ = nl == std::string_view::npos ? col_ + text_width(s) : text_width(s.substr(nl + 1));
      }
    }
  } else if (rewrite || spacing) {
    col_ += space ? 1 : 0;
    kept_ws_ = false;
  } else {
    for (NodeId w : run) {
      const std::uint32_t width = text_width(lang::text(t_, w));
      col_ += width;
      // Spaces outside the region stay; the gaps after them add none.
      if (width != 0 && between_ == Between::None) {
        between_ = Between::Space;
        space_owned_ = false;
        kept_ws_ = true;
      }
    }
  }

  // What the write-back changes.
  if (!rewrite && !spacing) return;
  if (run.empty() && !space && newlines == 0) return;
  const bool bom = !run.empty() && lang::text(t_, run.front()).starts_with(kBom) &&
                   p_.prev_leaf(run.front()).is_null();
  const Gap g{.parent = parent,
              .left = left,
              .right = right,
              .slot = slot,
              .newlines = newlines,
              .tabs = tabs,
              .space = space,
              .rewrite = true,
              .bom = bom,
              .keep_head = keep_head};
  // A lone token that already holds the text needs no record (padding finds the token itself).
  if (run.size() == 1 && holds(lang::text(t_, slot), g)) {
    if (space) spaced(g, slot, 0);
    return;
  }
  // The record is written from the values, not copied from `g` (see new_gap).
  Gap& r = new_gap(parent, left, right, slot, space);
  r.newlines = newlines;
  r.tabs = tabs;
  r.rewrite = true;
  r.bom = bom;
  r.keep_head = keep_head;
  const std::uint32_t idx = std::uint32_t(gaps_.size());
  for (NodeId w : run) p_.scratch(w) = idx;
  if (run.empty() && !right.is_null()) p_.scratch(right) = idx;
  gap_right_ = right;
  gap_idx_ = idx;
  if (space) spaced(g, run.empty() ? right : slot, idx);
}

}  // namespace qelvish::go_fmt
