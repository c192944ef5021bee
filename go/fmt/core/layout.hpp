#pragma once
// The layout passes over a file whose print items are recorded (printer.hpp), in this order:
//   1. whitespace (ws_passes.cpp): each gap between two neighbouring siblings inside the region
//      is reduced to its line feeds, and gets one space where the items or an adjacent comment
//      ask for it;
//   2. indentation (indent.cpp): the level of every line from the indentation items, tabs
//      after each line break of the region, and an alignment break wherever the level changes;
//   3. columns (align.cpp): trailing comments become cells, lines are cut into cells at the
//      anchors, and the cells of consecutive lines are padded with spaces into columns;
//   4. write-back (format.cpp): the gaps whose text changed are written into the tree.
// Passes 1 to 3 only decide: the tree is edited in pass 4 alone, so a layout that fails (an
// indentation item without its frame) leaves the tree as it was.
//
// A gap is the run of whitespace tokens (and the empty semicolons among them) between two
// siblings that are code or comments. Its text goes into its last whitespace token, the other
// tokens of the run leave the tree, and a gap without tokens that needs text gets a new one.

#include <cstdint>
#include <string>
#include <vector>

#include "go/fmt/core/printer.hpp"

namespace qelvish::go_fmt {

struct Gap {
  NodeId parent;
  NodeId left;   // the sibling before the gap, null at the start of the parent
  NodeId right;  // the sibling after it, null at the end
  NodeId slot;   // the whitespace token that carries the gap's text, null when there is none
  std::uint32_t newlines = 0;
  std::uint32_t tabs = 0;
  std::uint32_t pad = 0;   // alignment spaces after the rest
  bool space = false;      // one space (gaps without line breaks)
  bool rewrite = false;    // in the region: the text is rebuilt; else only padded
  bool bom = false;        // the run starts the file with a byte-order mark, which stays
  bool keep_head = false;  // the line before the break lies outside the region: its end stays
};

class Layout {
 public:
  Layout(Printer& p, RawTree& tree, bool crlf);

  void whitespace();   // ws_passes.cpp
  void indentation();  // indent.cpp
  void columns();      // align.cpp
  // Writes the gaps into the tree; returns a whitespace token that was edited (null for none).
  NodeId write_back();  // format.cpp

  // The gap that a whitespace token belongs to, and whether the token is its slot.
  static constexpr std::uint32_t kAbsorbed = 0x80000000u;
  Gap* gap_of(NodeId n) {
    if (n.raw >= gap_idx_.size()) return nullptr;
    const std::uint32_t v = gap_idx_[n.raw] & ~kAbsorbed;
    return v == 0 ? nullptr : &gaps_[v - 1];
  }
  bool is_slot(NodeId n) const {
    return n.raw < gap_idx_.size() && gap_idx_[n.raw] != 0 && !(gap_idx_[n.raw] & kAbsorbed);
  }
  // Whether child n of a node whose region flag is `parent_flag` is in the region; the walks
  // count the kept nodes they are inside.
  bool region(bool parent_flag, NodeId n) const {
    return kept_ == 0 && !p_.is_kept(n) && (parent_flag || p_.is_target(n));
  }
  bool target(NodeId n) const { return kept_ == 0 && !p_.is_kept(n) && p_.is_target(n); }
  // Counts a kept node for the duration of a walk below it.
  struct KeptScope {
    Layout& l;
    bool on;
    KeptScope(Layout& layout, NodeId n) : l(layout), on(layout.p_.is_kept(n)) { l.kept_ += on; }
    ~KeptScope() { l.kept_ -= on; }
  };

 private:
  // ws_passes.cpp
  void space_children(NodeId n, bool f);
  void close_gap(NodeId parent, bool f, NodeId left, NodeId right, const std::vector<NodeId>& run,
                 bool run_targets);
  bool would_join(NodeId first, NodeId right, NodeId parent) const;
  std::size_t add_gap(Gap g);
  // indent.cpp
  struct Frame {
    NodeId owner;
    bool on;
  };
  void indent_children(NodeId n, bool f);
  void apply(std::span<const std::uint8_t> items, NodeId owner);
  void line_break(NodeId tok, Gap* g, NodeId owner);
  bool comment_hangs(NodeId tok) const;
  // align.cpp
  struct Elem {
    NodeId node;
    std::uint32_t pos;  // column where the element's text begins (0 for a line start)
    bool in_region;
    bool line_start;
  };
  void anchor_trailing_comments();
  void build_lines(NodeId n, bool f);
  void new_line(NodeId tok, bool in_region, bool barrier);
  void align_columns();
  void add_pad(NodeId node, std::uint32_t count);
  // format.cpp
  std::string gap_text(const Gap& g) const;

  Printer& p_;
  RawTree& t_;
  bool crlf_;
  std::vector<Gap> gaps_;
  std::vector<std::uint32_t> gap_idx_;  // per node: its gap (+1), kAbsorbed for non-slots
  unsigned kept_ = 0;                   // kept nodes around the walk's position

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
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines_;
  std::uint32_t cur_begin_ = 0;
  std::uint32_t col_ = 0;
  bool blocked_ = false;      // a multi-line token ended this line: no more cells on it
  bool end_section_ = false;  // ... and the next line break ends every column
  std::vector<std::pair<NodeId, std::uint32_t>> blocked_pads_;
};

}  // namespace qelvish::go_fmt
