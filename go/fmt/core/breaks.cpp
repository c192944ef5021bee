// The line breaks of every gap between two tokens of code, planned before the walk the way Go's
// printer decides them. Between the code tokens A and B lie the comments c1 … ck (k >= 0); B's
// rule (printer.hpp, Break) gives the breaks the printer has pending before B:
//   - none: 0; a line rule: the source's breaks between A and B clamped to [min, 2]; a forced
//     rule: exactly `min`; at the end of the text: 1.
// Without comments the pending breaks are the gap's. With comments, the source decides each
// gap, clamped to two, and the pending breaks only shape the edges:
//   - A to c1: none when c1 trails A on its line; else the source's breaks, one more at the top
//     level when a pending break made way for the comment (a blank line above a comment after a
//     declaration);
//   - between comments: the source's breaks;
//   - ck to B: after a line comment, before `}` or at the end of the text exactly one break, plus
//     one more when the source has a blank line there; after a block comment the source's breaks,
//     or none when B follows on its line (one if breaks are pending).
// So a trailing comment after A swallows the blank line a rule would add after it, as Go's
// printer does. The text starts with no break and ends with exactly one.
//
// A gap's count goes to the last whitespace token between its two items; when there is none and
// the count is not zero, the plan sits on the outermost node that begins with the item after the
// gap, where the walk meets the gap.

#include <vector>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"

namespace qelvish::go_fmt {

namespace {
using K = go_lang::GoTokenKind;

class Planner {
 public:
  explicit Planner(Printer& p) : p_(p), t_(p.tree()) {}

  void run() {
    const NodeId root = p_.root();
    const auto visit = [&](NodeId n, const core::NodeEntry& e) {
      if (e.tag != go_lang::kGoTokenMarker) return;
      switch (static_cast<K>(e.token_kind)) {
        case K::Ws:
          ws_.push_back(n);
          return;
        case K::LineComment:
        case K::MultiLineComment:
          bounds_.push_back(std::uint32_t(ws_.size()));
          coms_.push_back({n, p_.start_line(n), p_.end_line(n),
                           static_cast<K>(e.token_kind) == K::LineComment});
          return;
        case K::Semicolon:
          if (lang::text(t_, n).empty()) return;  // an inserted semicolon is part of the gap
          [[fallthrough]];
        default:
          gap_end(n);
          have_a_ = true;
          a_ = p_.end_line(n);
          a_tok_ = n;
      }
    };
    if (!t_.modified() && root.raw == 0 && root == t_.root()) {
      // Fresh from the parser: the arena is in document order.
      // The entries and the records of the tables a little further on are fetched while these
      // are read (the break rules and the lines of every token of code are read).
      constexpr std::uint32_t kAhead = 48;
      const core::NodeEntry* const entries = &t_.entry(NodeId{0});
      const Printer::Slot* const slots = p_.slots();
      const auto count = std::uint32_t(p_.bound());
      for (std::uint32_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
          __builtin_prefetch(entries + i + kAhead);
          __builtin_prefetch(slots + i + kAhead);
        }
        visit(NodeId{i}, entries[i]);
      }
    } else {
      for (NodeId n = t_.first_leaf(root); !n.is_null(); n = t_.next_leaf(n)) visit(n, t_.entry(n));
    }
    gap_end(NodeId::null());
  }

 private:
  struct Comment {
    NodeId tok;
    std::uint32_t start;
    std::uint32_t end;
    bool line;
  };

  // The gaps before the code token `b` (null at the end of the text) since the last one.
  void gap_end(NodeId b) {
    const std::size_t k = coms_.size();
    if (k == 0 && ws_.empty() && !b.is_null() && p_.break_kind(b) == Break::None)
      return;  // two tokens of code that touch
    const Break rule = b.is_null() ? Break::Forced : p_.break_kind(b);
    const unsigned min = b.is_null() ? 1 : p_.break_min(b);
    const std::uint32_t b_line = b.is_null() ? 0 : p_.start_line(b);
    const unsigned src = have_a_ && !b.is_null() ? b_line - a_ : 0;
    if (k == 0) {
      unsigned count;
      if (!have_a_)
        count = 0;  // the text starts with its first token
      else if (b.is_null())
        count = 1;  // and ends with one line break
      else
        count = pending(rule, min, src);
      assign(0, count, b);
    } else {
      // A doc comment: the last comment ends on the line above B and does not trail A.
      const Comment& last = coms_[k - 1];
      const bool doc =
          rule == Break::Decl && !(have_a_ && last.start == a_) && last.end + 1 == b_line;
      unsigned r = !have_a_ ? 0 : b.is_null() ? 1 : pending(rule, doc ? 2 : min, src);
      // At the top level: before a declaration, at the end, or before the `)` of a top-level
      // group when the first comment stands in its column (the group's unindent applies then).
      const bool top = rule == Break::Decl || b.is_null() ||
                       (rule == Break::Forced && lang::is_tok(t_, b, K::RightParen) &&
                        t_.parent(t_.parent(b)) == p_.root() && coms_[0].start != a_ &&
                        column(coms_[0].tok) == column(b));
      counts_.assign(k + 1, 0);
      // A to c1.
      const Comment& first = coms_[0];
      if (have_a_ && first.start != a_) {
        // A continuation that ends at A keeps its unindent pending until the next token, and
        // the pending break stays, unless the comment stands in B's column.
        const bool blocked =
            p_.unindent_after(a_tok_) && (b.is_null() || column(first.tok) != column(b));
        const bool dropped = r > 0 && !blocked;
        r -= dropped;
        counts_[0] = std::min(first.start - a_ + (top && dropped ? 1 : 0), 2u);
      }
      // Between comments.
      for (std::size_t i = 1; i < k; ++i) {
        unsigned n = coms_[i].start - coms_[i - 1].end;
        if (n > 0 && r > 0) --r;
        counts_[i] = std::min(n, 2u);
      }
      // ck to B.
      if (b.is_null()) {
        counts_[k] = 1;
      } else if (b_line == last.end) {
        counts_[k] = !last.line && r > 0 && !lang::is_tok(t_, b, K::Comma) ? 1 : 0;
      } else {
        const unsigned wrote = last.line || lang::is_tok(t_, b, K::RightCurly) ? 1 : 0;
        unsigned extra = std::min(b_line - last.end - wrote, 2u);
        if (wrote && extra == 2) extra = 1;
        counts_[k] = wrote + extra;
      }
      for (std::size_t i = 0; i <= k; ++i) assign(i, counts_[i], i < k ? coms_[i].tok : b);
    }
    ws_.clear();
    bounds_.clear();
    coms_.clear();
  }

  static unsigned pending(Break rule, unsigned min, unsigned src) {
    switch (rule) {
      case Break::None:
        return std::min(src, 2u);
      case Break::Line:
      case Break::Decl:
        return std::clamp(src, min, 2u);
      case Break::Forced:
        return min;
    }
    return src;
  }

  // Sub-gap i (before comment i, or before B when i is the comment count) gets `count` breaks.
  void assign(std::size_t i, unsigned count, NodeId next) {
    const std::size_t from = i == 0 ? 0 : bounds_[i - 1];
    const std::size_t to = i < bounds_.size() ? bounds_[i] : ws_.size();
    if (from == to) {
      if (count == 0) return;
      // No whitespace token: the gap lies before the outermost node that begins with `next`,
      // or at the end of the text.
      NodeId x = next.is_null() ? p_.root() : next;
      while (!next.is_null() && x != p_.root() && p_.prev_sibling(x).is_null() &&
             !t_.parent(x).is_null() && t_.parent(x) != p_.root())
        x = t_.parent(x);
      p_.set_planned(x, count);
      return;
    }
    if (to - from == 1) {
      const NodeId w = ws_[from];
      if (p_.end_line(w) - p_.start_line(w) != count) p_.set_planned(w, count);
      return;
    }
    for (std::size_t j = from; j < to; ++j) p_.set_planned(ws_[j], j + 1 == to ? count : 0);
  }

  Printer& p_;
  const RawTree& t_;
  std::vector<NodeId> ws_;             // whitespace tokens since A
  std::vector<std::uint32_t> bounds_;  // ws_.size() at each comment
  std::vector<Comment> coms_;          // comments since A
  std::vector<unsigned> counts_;
  bool have_a_ = false;
  std::uint32_t a_ = 0;  // the line on which A ends
  NodeId a_tok_;

  // The column at which a token begins (bytes from the last line feed).
  std::size_t column(NodeId tok) const {
    std::size_t col = 0;
    for (NodeId l = p_.prev_leaf(tok); !l.is_null(); l = p_.prev_leaf(l)) {
      if (!t_.is_token(l)) continue;
      const std::string_view s = lang::text(t_, l);
      if (const std::size_t nl = s.rfind('\n'); nl != std::string_view::npos)
        return col + s.size() - nl - 1;
      col += s.size();
    }
    return col;
  }
};
}  // namespace

void plan_line_breaks(Printer& p) {
  Planner(p).run();
}

}  // namespace qelvish::go_fmt
