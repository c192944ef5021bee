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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "core/core/model/raw/node.hpp"
#include "core/core/model/raw/raw_tree.hpp"
#include "go/lang/parser/kinds.hpp"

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
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  NodeId root() const { return root_; }
  const RawTree& tree() const { return *tree_; }
  // Ids below this bound were in the tree when the layout started.
  std::size_t bound() const { return bound_; }

  // ---- recording (the rules) ----
  void space(NodeId n, Side s, Space v) {
    std::uint8_t& b = slot(n).spaces;
    b = s == Side::Before ? std::uint8_t((b & 0xF0) | std::uint8_t(v))
                          : std::uint8_t((b & 0x0F) | (std::uint8_t(v) << 4));
  }
  void push(NodeId n, Side s, Indent i);
  void align_break(NodeId n) { slot(n).flags |= kAlignBreak; }
  void outdent(NodeId n) { slot(n).flags |= kOutdented; }
  void set_owner(NodeId n, NodeId owner) { slot(n).owner = owner; }
  void anchor(NodeId n) {
    if (slot(n).anchors != 0xFF) ++slot(n).anchors;
  }
  void target(NodeId n) {
    if (n.raw < bound_) slot(n).flags |= kTarget;
  }
  // A broken construct (a block without its closing brace, an unparsable declaration): its
  // whitespace stays as the source has it, whatever the region.
  void keep(NodeId n) { slot(n).flags |= kKept; }

  // ---- reading (the passes) ----
  Space space_of(NodeId n, Side s) const {
    if (n.raw >= bound_) return Space::Unset;
    const std::uint8_t b = slot(n).spaces;
    return Space(s == Side::Before ? (b & 0x0F) : (b >> 4));
  }
  std::span<const std::uint8_t> items(NodeId n, Side s) const {
    if (n.raw >= bound_ || slot(n).items == 0) return {};
    const auto& v = t_->pool[slot(n).items].side[int(s)];
    return {v.data(), v.size()};
  }
  bool is_align_break(NodeId n) const { return has(n, kAlignBreak); }
  bool is_outdented(NodeId n) const { return has(n, kOutdented); }
  bool is_target(NodeId n) const { return has(n, kTarget); }
  bool is_kept(NodeId n) const { return has(n, kKept); }
  // The owner a node's children act for: its redirection, or the node itself.
  NodeId owner_of(NodeId n) const {
    return n.raw < bound_ && !slot(n).owner.is_null() ? slot(n).owner : n;
  }
  unsigned anchors(NodeId n) const { return n.raw < bound_ ? slot(n).anchors : 0; }
  // Marks survive when the whitespace pass merges a run of tokens into its first one.
  void carry_marks(NodeId from, NodeId to) {
    if (from.raw < bound_ && to.raw < bound_)
      slot(to).flags |= slot(from).flags & (kAlignBreak | kOutdented);
  }

  // ---- source lines, as the tree stood when the layout began ----
  // The 0-based line on which a node begins (its first token), and on which it ends.
  std::uint32_t start_line(NodeId n) const { return t_->lines[n.raw].start; }
  std::uint32_t end_line(NodeId n) const { return t_->lines[n.raw].end; }
  bool spans_lines(NodeId n) const { return t_->lines[n.raw].end != t_->lines[n.raw].start; }

  // A word per node that the layout passes keep their own bookkeeping in (0 at first).
  std::uint32_t& scratch(NodeId n) { return slot(n).scratch; }
  std::uint32_t scratch(NodeId n) const { return n.raw < bound_ ? slot(n).scratch : 0; }

  // Everything the tables hold about one node. Filled for the nodes under the root (and the
  // root's ancestors) by the constructor; the others are never read.
  struct Slot {
    std::uint8_t spaces;  // low nibble: before, high nibble: after
    std::uint8_t flags;
    std::uint8_t anchors;
    std::uint32_t items;  // index into the item pool, 0 for none
    NodeId owner;
    std::uint32_t scratch;

    Space space(Side s) const { return Space(s == Side::Before ? (spaces & 0x0F) : (spaces >> 4)); }
    bool target() const { return flags & kTarget; }
    bool kept() const { return flags & kKept; }
  };
  // The record of a node the tables hold (one below bound()); `slots()` is the array of them,
  // stable while the tables live.
  const Slot& at(NodeId n) const { return slot(n); }
  const Slot* slots() const { return t_->slots.get(); }
  std::span<const std::uint8_t> item_list(std::uint32_t items, Side s) const {
    const auto& v = t_->pool[items].side[int(s)];
    return {v.data(), v.size()};
  }

 private:
  static constexpr std::uint8_t kAlignBreak = 1;
  static constexpr std::uint8_t kOutdented = 2;
  static constexpr std::uint8_t kTarget = 4;
  static constexpr std::uint8_t kKept = 8;

  struct ItemLists {
    absl::InlinedVector<std::uint8_t, 4> side[2];
  };
  // The tables' storage, kept by the thread between layouts so that large files do not pay for
  // fresh memory every time.
  struct Lines {
    std::uint32_t start;
    std::uint32_t end;
  };
  struct Tables {
    std::unique_ptr<Slot[]> slots;
    std::unique_ptr<Lines[]> lines;  // apart: only the rules read them
    std::size_t capacity = 0;
    std::vector<ItemLists> pool;
  };

  static constexpr Slot kEmpty{0x33, 0, 0, 0, NodeId::null(), 0};
  static std::unique_ptr<Tables>& spare_tables();
  static std::uint32_t newlines_of(const RawTree& tree, NodeId n, const core::NodeEntry& e);
  // Only whitespace, comments, string literals and broken tokens hold line feeds.
  static bool may_hold_newline(const core::NodeEntry& e) {
    using K = go_lang::GoTokenKind;
    switch (static_cast<K>(e.token_kind)) {
      case K::RuneLit:
      case K::RawStringLit:
      case K::StringLit:
      case K::LineComment:
      case K::MultiLineComment:
      case K::Ws:
      case K::Error:
        return true;
      default:
        return false;
    }
  }
  bool lines_in_arena_order();
  Slot& slot(NodeId n) { return t_->slots[n.raw]; }
  const Slot& slot(NodeId n) const { return t_->slots[n.raw]; }
  bool has(NodeId n, std::uint8_t flag) const { return n.raw < bound_ && (slot(n).flags & flag); }

  const RawTree* tree_;
  NodeId root_;
  std::size_t bound_;
  std::unique_ptr<Tables> t_;
};

}  // namespace qelvish::go_fmt
