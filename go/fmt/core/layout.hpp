#pragma once
// The layout of a file whose print items are recorded (printer.hpp). One walk over the tree
// visits every gap, the run of whitespace tokens (and the empty semicolons among them) between
// two siblings that are code or comments, and every node, in document order; three passes act
// on what it meets, each in its own file:
//   - whitespace (ws_passes.cpp): inside the region a gap keeps only its line feeds, and gets
//     one space where the items or an adjacent comment ask for it;
//   - indentation (indent.cpp): the indentation items open and close frames; the level of each
//     line becomes that many tabs after its line break, and a change of level between two lines
//     ends the alignment columns;
//   - columns (align.cpp): the text is cut into lines and the lines into cells at the cell marks
//     (trailing comments are cells too); once the walk is done, the cells of consecutive lines
//     are padded with spaces into columns, in every column that a line of the region is part of.
// The walk only decides: the tree is edited by the write-back alone (format.cpp), after every
// decision is made, so a layout that fails (an indentation item without its frame) leaves the
// tree as it was. A gap's text goes into its last whitespace token, the other tokens of its run
// leave the tree, and a gap without tokens that needs text gets a new one.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/fmt/core/printer.hpp"

namespace qelvish::go_fmt {

// Characters (UTF-8 scalar values) of a text: its bytes less the continuation bytes, eight at
// a time.
inline std::uint32_t text_width(std::string_view s) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint32_t n = std::uint32_t(s.size());
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & kHigh) n -= std::uint32_t(std::popcount(w & ~(w << 1) & kHigh));
  }
  for (; i < s.size(); ++i) n -= (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return n;
}

// Plans the line breaks of every gap (breaks.cpp), once the rules have recorded their items.
void plan_line_breaks(Printer& p);

// A gap whose text the write-back sets.
struct Gap {
  NodeId parent;
  NodeId left;   // the sibling before the gap, null at the start of the parent
  NodeId right;  // the sibling after it, null at the end
  NodeId slot;   // the whitespace token that carries the gap's text, null when there is none
  std::uint32_t newlines = 0;
  std::uint32_t tabs = 0;
  std::uint32_t pad = 0;       // alignment spaces after the rest
  bool space : 1 = false;      // one space (gaps without line breaks)
  bool rewrite : 1 = false;    // in the region: the text is rebuilt; else only padded
  bool bom : 1 = false;        // the run starts the file with a byte-order mark, which stays
  bool keep_head : 1 = false;  // the lines before the last break lie outside the region
  bool alone : 1 = false;      // the slot is the only node between left and right
  // A gap that is only padded: the spaces at the end of its text that go before the pad (the
  // alignment spaces it had).
  std::uint16_t trim = 0;
};
// Two records to a cache line: the padding and the write-back read them out of order.
static_assert(sizeof(Gap) == 32);

class Layout {
 public:
  Layout(Printer& p, RawTree& tree, bool crlf);
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // The walk and the columns; throws LayoutError on inconsistent indentation items.
  void run();
  // Writes the gaps into the tree; returns a whitespace token that was edited (null for none).
  NodeId write_back();  // format.cpp

 private:
  // The whitespace tokens of one gap, in order.
  using Run = std::vector<NodeId>;

  // The walk (walk.cpp).
  void walk(NodeId n, bool f);
  void close_gap(NodeId parent, bool f, NodeId left, NodeId right, const Run& run, NodeId owner);
  bool region(bool parent_flag, NodeId n) const {
    return kept_ == 0 && !p_.is_kept(n) && (parent_flag || p_.in_fmt_roots(n));
  }
  bool is_fmt_root(NodeId n) const { return kept_ == 0 && !p_.is_kept(n) && p_.in_fmt_roots(n); }

  // Whitespace (ws_passes.cpp).
  // What the gaps since the last token of code or comment hold. Between two tokens lie several
  // gaps when the tree was built by edits (the end of one node, the gap between siblings, the
  // start of the next node): together they get one space or the line breaks, never a space in
  // each of them.
  enum class Between : std::uint8_t { None, Space, Break };
  // A gap decides a space (`g` the gap, `key` the token or node its record is found by, `idx`
  // its record + 1, or 0 when the text is already in place).
  void spaced(const Gap& g, NodeId key, std::uint32_t idx);
  // A line break follows the space decided since the last token: the space goes.
  void take_back_space();
  bool wants_space(NodeId parent, NodeId left, NodeId right) const;
  bool would_join(NodeId first, NodeId right, NodeId parent) const;
  // As would_join for a gap that ends before `right`, not null, where `a` is the last leaf of
  // code before the gap (the walk keeps it): no step back over the tree.
  bool would_join_after(NodeId a, NodeId right) const;
  bool is_code(NodeId n) const;  // not an empty token
  // The first leaf of code from `right` on, or after `parent` when `right` is null.
  NodeId code_after(NodeId right, NodeId parent) const;
  bool may_join_onto(NodeId b) const;
  // Whether the last leaf of code at or before the leaf `a` and the token `b` read as one.
  bool tokens_join(NodeId a, NodeId b) const;
  // The gap's text, written over `s` (one buffer serves every gap).
  void gap_text(const Gap& g, std::string& s) const;                   // format.cpp
  std::optional<std::string_view> plain_gap_text(const Gap& g) const;  // format.cpp
  bool holds(std::string_view text, const Gap& g) const;

  // Indentation (indent.cpp).
  struct Frame {
    NodeId owner;
    bool on;
  };
  void apply(Printer::Ops items, NodeId owner);
  void pop_frames(NodeId n);
  // The level of the line that the line break `tok` (a gap's slot) begins.
  std::uint32_t line_break(NodeId tok, NodeId owner, NodeId next);
  bool comment_hangs(NodeId tok, NodeId comment) const;

  // Columns (align.cpp).
  struct Elem {
    NodeId node;
    std::uint32_t pos;  // column where the element's text begins (0 for a line start)
    bool tentative;     // a comment's cell while it is not known to end its line
    // The whitespace right before the node is the source's (the walk kept it): the spaces at its
    // end past the first are alignment padding, which the columns measure the cell without.
    bool kept_ws;
    // The record (+ 1) of the gap right before the node when the walk made one, 0 when not known:
    // the padding of the cell then goes there without a search.
    std::uint32_t gap = 0;
  };
  // A line: its elements, the first of which begins it.
  struct Line {
    std::uint32_t begin, end;  // an empty range stands for a barrier that ends every column
    bool touched;              // holds a part of the region: its break or a token
    bool kept;                 // holds a token of a broken construct, which keeps its layout
  };
  void new_line(NodeId tok, bool in_region, bool barrier);
  // The cells and the width of a token.
  void token_cells(NodeId c, const core::NodeEntry& e, unsigned cells, bool in_region) {
    using K = go_lang::GoTokenKind;
    const auto kind = static_cast<K>(e.token_kind);
    line_touched_ |= in_region;
    line_kept_ |= kept_ != 0;
    if (e.text_start() != core::TEXT_IN_EXT ? e.text_len() != 0 : !t_.token_text(c).empty()) {
      between_ = Between::None;
      last_code_ = c;
    }
    // Keywords, operators and numbers are ASCII and on one line: their width is their length.
    if (!go_lang::is_keyword(kind) && !go_lang::is_number_literal(kind) &&
        (kind < K::Plus || kind > K::Colon)) {
      cells_of(c, e, cells, in_region);
      return;
    }
    if (kind != K::Semicolon || e.text_len() != 0) clear_trailing();
    if (!blocked_ && cells > 0) push_cells(c, cells);
    line_has_token_ = true;
    kept_ws_ = false;
    col_ +=
        e.text_start() != core::TEXT_IN_EXT ? e.text_len() : std::uint32_t(t_.token_text(c).size());
  }
  void cells_of(NodeId c, const core::NodeEntry& e, unsigned cells, bool in_region);
  void push_cells(NodeId c, unsigned cells);
  void clear_trailing() {
    if (tentative_ > 0) drop_tentative();
    pending_ = 0;
    trailing_ = false;
  }
  void drop_tentative();
  void finish_lines();
  void align_columns();
  // Where the padding of the cell that begins at `node` goes: a gap recorded already, or else
  // the whitespace token right before the node (null: a new token goes in) between `left` and
  // `right` under `parent`.
  struct PadSpot {
    Gap* gap = nullptr;
    NodeId parent, left, right, ws;
  };
  PadSpot pad_spot(NodeId node);
  // The alignment spaces the source has before the cell that begins at `node` (the spaces at
  // the end of the whitespace the walk kept there, less the one that separates the cells).
  std::uint32_t kept_padding(NodeId node);
  // Pads the cell that begins at `node` with `count` spaces, after taking away `trim` spaces of
  // the padding it had; `gap` as Elem::gap.
  void add_pad(NodeId node, std::uint32_t count, std::uint32_t trim, std::uint32_t gap);
  // The record (+ 1) of the last gap the walk recorded when it lies right before `n`, else 0.
  std::uint32_t gap_before(NodeId n) const { return n == gap_right_ ? gap_idx_ : 0; }

  Printer& p_;
  RawTree& t_;
  bool crlf_;
  std::vector<Gap> gaps_;
  // Block comments over several lines in the region, with the level of their first line and
  // whether they began in column 1: the write-back gives their lines that indentation.
  struct BlockComment {
    NodeId tok;
    std::uint32_t level;
    bool column_one;
  };
  std::vector<BlockComment> block_comments_;
  void note_block_comment(NodeId tok);
  // The gap being read. One for the whole walk: a node's walk begins and ends with it empty
  // (every gap closes before the node after it is walked), which keeps the recursion's frames
  // small on deep trees.
  Run run_;
  // The last leaf of code the walk met (a token with text, whitespace too, or a composite without
  // children), and what it was when the open run of whitespace began.
  NodeId last_code_;
  NodeId before_run_;
  // The node after the last gap recorded, and its record + 1.
  NodeId gap_right_;
  std::uint32_t gap_idx_ = 0;
  unsigned kept_ = 0;  // kept nodes around the walk's position
  // Appends a gap, to be filled in field by field: a gap built aside and copied in would be
  // read back whole right after its fields were written one by one, which stalls the copy. The
  // gaps fill an array far larger than the caches: the room for the next ones is fetched ahead
  // of the writes.
  Gap& new_gap() {
    constexpr std::size_t kAhead = 8;
    if (gaps_.size() + kAhead < gaps_.capacity())
      __builtin_prefetch(gaps_.data() + gaps_.size() + kAhead, 1);
    return gaps_.emplace_back();
  }
  // The same with the gap's place; the caller sets the other fields.
  Gap& new_gap(NodeId parent, NodeId left, NodeId right, NodeId slot, bool space) {
    Gap& g = new_gap();
    g.parent = parent;
    g.left = left;
    g.right = right;
    g.slot = slot;
    g.space = space;
    return g;
  }
  // Records a gap whose text the write-back sets; `key` (its slot, or the node after a gap
  // without tokens) finds it again.
  void record(NodeId parent, NodeId left, NodeId right, NodeId slot, bool space, NodeId key) {
    Gap& g = new_gap(parent, left, right, slot, space);
    g.rewrite = true;
    p_.scratch(key) = std::uint32_t(gaps_.size());
    gap_right_ = right;
    gap_idx_ = std::uint32_t(gaps_.size());
  }
  // The printer's scratch word of a whitespace token holds the gap (+1) it belongs to.
  Gap* gap_of(NodeId n) {
    const std::uint32_t v = std::as_const(p_).scratch(n);
    return v == 0 ? nullptr : &gaps_[v - 1];
  }

  // whitespace state
  Between between_ = Between::None;
  bool space_owned_ = false;  // the space since the last token is the region's to take back
  Gap space_gap_;
  NodeId space_key_;
  std::uint32_t space_idx_ = 0;

  // indentation state
  std::vector<Frame> stack_;
  std::uint64_t level_ = 0;
  std::uint64_t outdent_ = 0;
  bool have_prev_level_ = false;
  std::uint64_t prev_level_ = 0;
  // A construct just ended and lowered the level, and no code came since: a comment on its own
  // line written at another column than the next code keeps the level before the drop.
  bool hanging_ = false;

  // column state: the elements of every line, one after the other; a line is a range of them,
  // and an empty line stands for a barrier that ends every column
  std::vector<Elem> elems_;
  std::vector<Line> lines_;
  std::uint32_t cur_begin_ = 0;
  std::uint32_t col_ = 0;
  bool line_touched_ = false;  // the line being read, as Line::touched and Line::kept
  bool line_kept_ = false;
  bool kept_ws_ = false;      // the whitespace since the last token is the source's, with spaces
  bool blocked_ = false;      // a multi-line token ended this line: no more cells on it
  bool end_section_ = false;  // ... and the next line break ends every column
  bool line_has_token_ = false;
  bool trailing_ = false;      // the pending comments follow a token on their line
  std::size_t pending_ = 0;    // comments since the last token, on this line
  std::size_t tentative_ = 0;  // tentative cells on this line
  std::vector<std::pair<NodeId, std::uint32_t>> pads_;

  // The vectors of the last layout on this thread, kept for the next one.
  struct Spare {
    std::vector<Gap> gaps;
    std::vector<Frame> stack;
    std::vector<Elem> elems;
    std::vector<Line> lines;
    std::vector<std::pair<NodeId, std::uint32_t>> pads;
  };
  static Spare& spare();
  void swap_spare();
};

}  // namespace qelvish::go_fmt
