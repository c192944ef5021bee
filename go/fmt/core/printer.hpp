#pragma once
// The print items of one layout of a Go file's editable tree.
//
// The printer never prints text: the Go rules (go/fmt/lang) walk the file and record what the
// whitespace around each node should be, and the layout passes (ws_passes, indent, align) then
// rewrite only the whitespace tokens of the formatting region. The items live in side tables
// keyed by NodeId:
//   - a Space choice for each side of a node (spacing between neighbouring siblings);
//   - Indent items for each side (indentation frames opened and closed around a node's children);
//   - align breaks: line-break tokens that end every open alignment column;
//   - outdented nodes: a composite lowers every line inside it by one level, a line break its
//     own line;
//   - indentation owners: the node under which the items of a node's children act;
//   - anchors: the alignment cells that begin at a node.
// The tables are dense arrays sized to the arena when the layout starts. Tokens the passes
// create later have larger ids and read as having no items; a detached token is never given
// back to the arena during a layout, so no id ever names two nodes while the tables live.
//
// Region. A node is in the formatting region when it or an ancestor up to the root is a target,
// and neither it nor an ancestor is kept (broken source keeps its layout); only whitespace
// inside the region is rewritten, but every pass reads the whole root.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::go_fmt {

using core::NodeId;
using core::RawTree;

// The spacing wanted on one side of a node.
enum class Space : std::uint8_t {
  None = 0,   // never a blank, not even next to a comment
  Tight = 1,  // no blank next to code, one next to a comment on the same line
  One = 2,    // one blank towards the neighbouring sibling (either side asking is enough)
  Unset = 3,  // no rule chose; read as Tight
};

// An indentation item, applied for the owner of the node's parent.
enum class Indent : std::uint8_t {
  OnBreak = 0,     // a frame that turns on at the first line break met under its owner
  Now = 1,         // a frame that is on at once
  Close = 2,       // closes the innermost frame, which must belong to the same owner
  CloseIfOff = 3,  // closes the innermost frame only while it has not turned on
};

enum class Side : std::uint8_t { Before = 0, After = 1 };

// A layout that cannot go on: inconsistent indentation items or a tree the passes cannot edit.
// Thrown inside the layout and turned into an error value at its entry.
struct LayoutError {
  std::string message;
};

class Printer {
 public:
  // Empty tables for `tree`, with line numbers of every node (one pass over the tokens).
  Printer(const RawTree& tree, NodeId root);

  NodeId root() const { return root_; }
  const RawTree& tree() const { return *tree_; }
  // Ids below this bound were in the tree when the layout started.
  std::size_t bound() const { return bound_; }

  // ---- recording (the rules) ----
  void space(NodeId n, Side s, Space v) {
    std::uint8_t& b = spaces_[n.raw];
    b = s == Side::Before ? std::uint8_t((b & 0xF0) | std::uint8_t(v))
                          : std::uint8_t((b & 0x0F) | (std::uint8_t(v) << 4));
  }
  void push(NodeId n, Side s, Indent i);
  void align_break(NodeId n) { flags_[n.raw] |= kAlignBreak; }
  void outdent(NodeId n) { flags_[n.raw] |= kOutdented; }
  void set_owner(NodeId n, NodeId owner) { owners_[n.raw] = owner; }
  void anchor(NodeId n) {
    if (anchors_[n.raw] != 0xFF) ++anchors_[n.raw];
  }
  void target(NodeId n) {
    if (n.raw < bound_) flags_[n.raw] |= kTarget;
  }
  // A broken construct (a block without its closing brace, an unparsable declaration): its
  // whitespace stays as the source has it, whatever the region.
  void keep(NodeId n) { flags_[n.raw] |= kKept; }

  // ---- reading (the passes) ----
  Space space_of(NodeId n, Side s) const {
    if (n.raw >= bound_) return Space::Unset;
    const std::uint8_t b = spaces_[n.raw];
    return Space(s == Side::Before ? (b & 0x0F) : (b >> 4));
  }
  std::span<const std::uint8_t> items(NodeId n, Side s) const {
    if (n.raw >= bound_ || items_[n.raw] == 0) return {};
    const auto& v = item_pool_[items_[n.raw]].side[int(s)];
    return {v.data(), v.size()};
  }
  bool is_align_break(NodeId n) const { return n.raw < bound_ && (flags_[n.raw] & kAlignBreak); }
  bool is_outdented(NodeId n) const { return n.raw < bound_ && (flags_[n.raw] & kOutdented); }
  bool is_target(NodeId n) const { return n.raw < bound_ && (flags_[n.raw] & kTarget); }
  bool is_kept(NodeId n) const { return n.raw < bound_ && (flags_[n.raw] & kKept); }
  // The owner a node's children act for: its redirection, or the node itself.
  NodeId owner_of(NodeId n) const {
    return n.raw < bound_ && !owners_[n.raw].is_null() ? owners_[n.raw] : n;
  }
  unsigned anchors(NodeId n) const { return n.raw < bound_ ? anchors_[n.raw] : 0; }
  // Marks survive when the whitespace pass merges a run of tokens into its first one.
  void carry_marks(NodeId from, NodeId to) {
    if (from.raw < bound_ && to.raw < bound_)
      flags_[to.raw] |= flags_[from.raw] & (kAlignBreak | kOutdented);
  }

  // ---- source lines, as the tree stood when the layout began ----
  // The 0-based line on which a node begins (its first token), and on which it ends.
  std::uint32_t start_line(NodeId n) const { return start_line_[n.raw]; }
  std::uint32_t end_line(NodeId n) const { return end_line_[n.raw]; }
  bool spans_lines(NodeId n) const { return end_line_[n.raw] != start_line_[n.raw]; }

 private:
  static constexpr std::uint8_t kAlignBreak = 1;
  static constexpr std::uint8_t kOutdented = 2;
  static constexpr std::uint8_t kTarget = 4;
  static constexpr std::uint8_t kKept = 8;

  struct ItemLists {
    absl::InlinedVector<std::uint8_t, 4> side[2];
  };

  const RawTree* tree_;
  NodeId root_;
  std::size_t bound_;
  std::vector<std::uint8_t> spaces_;  // low nibble: before, high nibble: after
  std::vector<std::uint32_t> items_;  // index into item_pool_, 0 for none
  std::vector<ItemLists> item_pool_;
  std::vector<std::uint8_t> flags_;
  std::vector<NodeId> owners_;
  std::vector<std::uint8_t> anchors_;
  std::vector<std::uint32_t> start_line_;
  std::vector<std::uint32_t> end_line_;
};

}  // namespace qelvish::go_fmt
