#pragma once
// The print items of one layout of a Go file's editable tree.
//
// The printer never prints text: the Go rules (go/fmt/lang) walk the file and record what the
// whitespace around each node should be, and the layout passes (ws_passes, indent, align) then
// rewrite only the whitespace tokens of the formatting region. The items live in side tables
// keyed by NodeId:
//   - a Space choice for each side of a node (spacing between neighbouring siblings);
//   - IndentOp items for each side (indentation frames opened and closed around a node's
//     children);
//   - section breaks: line-break tokens that end every open alignment column;
//   - outdents: a composite lowers every line inside it by one level, a line break its own line;
//   - indentation owners: the node under which the items of a node's children act;
//   - cells: the alignment cells that begin at a node.
// The tables are dense arrays sized to the arena when the layout starts. Tokens the passes
// create later have larger ids and read as having no items; a detached token is never given
// back to the arena during a layout, so no id ever names two nodes while the tables live.
//
// Region. A node is in the formatting region when it or an ancestor up to the root is one of the
// fmt roots (the nodes given to format_node), and neither it nor an ancestor is kept (broken source
// keeps its layout); only whitespace inside the region is rewritten, but every pass reads the whole
// root.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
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
  Never = 0,    // never a blank, not even next to a comment
  Default = 1,  // no blank next to code, one next to a comment on the same line
  Always = 2,   // one blank towards the neighbouring sibling (either side asking is enough)
  Unset = 3,    // no rule chose; read as Default
};

// An indentation operation, applied for the owner of the node's parent.
enum class IndentOp : std::uint8_t {
  IndentOnBreak = 0,  // a frame that turns on at the first line break met under its owner
  Indent = 1,         // a frame that is on at once
  Dedent = 2,         // closes the innermost frame, which must belong to the same owner
  DropPending = 3,    // closes the innermost frame only while it has not turned on
};

enum class Side : std::uint8_t { Before = 0, After = 1 };

// How Go's printer breaks the line before a token (recorded on the first token of code of the
// node that begins there). Between two tokens of code, the count of line breaks is the source's
// clamped to a minimum and to two (one blank line), except where noted:
enum class Break : std::uint8_t {
  None = 0,    // minimum 0
  Line = 1,    // minimum `min` (statements, specs, fields: 1)
  Decl = 2,    // a top-level declaration: minimum `min`, 2 after a doc comment; comments before
               // it on their own lines get a blank line above them
  Forced = 3,  // exactly `min` line breaks, whatever the source has (after `(` of a group)
};

// A layout that cannot go on: inconsistent indentation items or a tree the passes cannot edit.
// Thrown inside the layout and turned into an error value at its entry.
struct LayoutError {
  std::string message;
};

class Printer {
 public:
  // The indentation operations recorded on one side of a node, in the order they were pushed.
  class Ops {
   public:
    Ops() = default;
    std::size_t size() const { return list_ ? len_ : packed_ & kCountMask; }
    IndentOp operator[](std::size_t i) const {
      return IndentOp(list_ ? list_[i] : (packed_ >> (kCountBits + 2 * i)) & 3);
    }

   private:
    friend class Printer;
    Ops(const std::uint8_t* list, std::size_t len) : list_(list), len_(std::uint32_t(len)) {}
    explicit Ops(std::uint32_t packed) : packed_(packed) {}
    // Sixteen bytes, so that a call takes the operations in two registers.
    const std::uint8_t* list_ = nullptr;
    std::uint32_t len_ = 0;
    std::uint32_t packed_ = 0;  // one side of a packed record
  };
  static_assert(sizeof(Ops) == 16);

  // Empty tables for `tree`, with line numbers of every node (one pass over the tokens).
  Printer(const RawTree& tree, NodeId root);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  NodeId root() const { return root_; }
  const RawTree& tree() const { return *tree_; }
  // Ids below this bound were in the tree when the layout started.
  std::size_t bound() const { return bound_; }
  // The most composites any node under the root lies in (the rules and the walk recurse once
  // for each).
  std::uint32_t depth() const { return depth_; }

  // ---- links the tree does not store ----
  // The tree finds a previous sibling or a last child by a walk over the parent's children; the
  // rules ask for them across blocks of thousands of statements. A tree fresh from the parser,
  // laid out whole, holds each subtree as a run of its arena in document order: the previous
  // sibling is the ancestor of the node before in the arena, and the last child the ancestor of
  // the last node of the subtree, a few steps up. For other trees the constructor records both
  // for the nodes under the root. A link found either way is used only while the tree still
  // agrees with it (edits of the layout), else the tree answers.
  NodeId prev_sibling(NodeId n) const;
  NodeId last_child(NodeId n) const;
  NodeId last_leaf(NodeId n) const;
  NodeId prev_leaf(NodeId n) const;  // null at the start of the tree

  // ---- recording (the rules) ----
  void set_space(NodeId n, Side s, Space v) {
    std::uint8_t& b = slot(n).spaces;
    b = s == Side::Before ? std::uint8_t((b & 0xF0) | std::uint8_t(v))
                          : std::uint8_t((b & 0x0F) | (std::uint8_t(v) << 4));
  }
  void push_op(NodeId n, Side s, IndentOp op);
  void mark_section_break(NodeId n) {
    if (n.raw < bound_) slot(n).flags |= kSectionBreak;
  }
  void mark_outdent(NodeId n) { slot(n).flags |= kOutdent; }
  // `owner` is an ancestor of `n` in every rule (its parent or grandparent): the slot records how
  // far up it is, and an owner further away is kept aside.
  void set_indent_owner(NodeId n, NodeId owner);
  void add_cell(NodeId n) {
    if (slot(n).cells != 0xFF) ++slot(n).cells;
  }
  // The line breaks before the token `tok` of code (see Break).
  void set_break(NodeId tok, Break kind, unsigned min) {
    std::uint8_t& b = slot(tok).brk;
    b = std::uint8_t((b & ~kRuleMask) | std::uint8_t(kind) | (std::min(min, 2u) << 2));
  }
  // The line breaks planned for the gap that ends at the whitespace token `n`, or before the
  // node `n` where no whitespace token lies (plan_line_breaks, breaks.cpp).
  void set_planned(NodeId n, unsigned count) {
    std::uint8_t& b = slot(n).brk;
    b = std::uint8_t((b & (kRuleMask | kUnindentAfter)) | ((std::min(count, 6u) + 1) << 4));
  }
  // The token ends a continuation that Go's printer unindents only at the next token: a comment
  // after it on a line of its own stays at the continuation's level (the end of a declaration
  // whose value breaks its lines).
  void mark_unindent_after(NodeId tok) { slot(tok).brk |= kUnindentAfter; }
  bool unindent_after(NodeId tok) const { return has_brk(tok, kUnindentAfter); }
  // A node whose subtree is rewritten (format_node's nodes).
  void add_fmt_root(NodeId n) {
    if (n.raw < bound_) slot(n).flags |= kFmtRoot;
  }
  // A semicolon Go's printer leaves out (between statements, specs, fields, declarations): the
  // layout takes it out of the tree when it lies in the region.
  void drop(NodeId tok) { dropped_.push_back(tok); }
  const std::vector<NodeId>& dropped() const { return dropped_; }
  // Whether a node lies in the formatting region (a walk up to the root).
  bool in_region(NodeId n) const;
  // A broken construct (a block without its closing brace, an unparsable declaration): its
  // whitespace stays as the source has it, whatever the region.
  void keep(NodeId n) { slot(n).flags |= kKept; }

  // ---- reading (the passes) ----
  Space space_of(NodeId n, Side s) const {
    if (n.raw >= bound_) return Space::Unset;
    const std::uint8_t b = slot(n).spaces;
    return Space(s == Side::Before ? (b & 0x0F) : (b >> 4));
  }
  Ops items(NodeId n, Side s) const { return n.raw < bound_ ? item_list(slot(n).items, s) : Ops(); }
  Break break_kind(NodeId tok) const { return Break(slot(tok).brk & 3); }
  unsigned break_min(NodeId tok) const { return (slot(tok).brk >> 2) & 3; }
  // The planned line breaks of a gap (see set_planned); none when no plan was made.
  std::optional<unsigned> planned(NodeId n) const {
    if (n.raw >= bound_ || !slot(n).has_plan()) return std::nullopt;
    return ((slot(n).brk >> 4) & 7) - 1u;
  }
  bool is_section_break(NodeId n) const { return has(n, kSectionBreak); }
  bool is_outdent(NodeId n) const { return has(n, kOutdent); }
  bool in_fmt_roots(NodeId n) const { return has(n, kFmtRoot); }
  bool is_kept(NodeId n) const { return has(n, kKept); }
  // The owner a node's children act for: its redirection, or the node itself.
  NodeId owner_of(NodeId n) const {
    if (n.raw >= bound_) return n;
    switch ((slot(n).flags & kOwnerMask) >> kOwnerShift) {
      case 0:
        return n;
      case 1:
        return tree_->parent(n);
      case 2:
        return tree_->parent(tree_->parent(n));
      default:
        return far_owner(n);
    }
  }
  unsigned cells(NodeId n) const { return n.raw < bound_ ? slot(n).cells : 0; }
  // Marks survive when the whitespace pass merges a run of tokens into its first one.
  void carry_marks(NodeId from, NodeId to) {
    if (from.raw < bound_ && to.raw < bound_)
      slot(to).flags |= slot(from).flags & (kSectionBreak | kOutdent);
  }

  // ---- source lines, as the tree stood when the layout began ----
  // The 0-based line on which a node begins (its first token), and on which it ends.
  std::uint32_t start_line(NodeId n) const { return t_->starts[n.raw]; }
  std::uint32_t end_line(NodeId n) const {
    const std::uint8_t span = t_->spans[n.raw];
    return span != kFarSpan ? t_->starts[n.raw] + span : far_end_line(n);
  }
  bool spans_lines(NodeId n) const { return t_->spans[n.raw] != 0; }

  // Starts fetching into the caches the tree's entries and the tables' records of the `count`
  // nodes from `n` on (clamped to bound()), which a walk is about to read: a fresh tree holds a
  // subtree's nodes together, and a walk over the children of a large node would otherwise wait
  // for each of them in turn. Nested calls (a literal inside a literal) ask again for nodes
  // fetched a moment ago: only those past the last range fetched are asked for.
  void prefetch(NodeId n, std::uint32_t count) const {
    if (n.raw >= bound_) return;
    const std::uint32_t end =
        std::uint32_t(std::min<std::size_t>(bound_, std::size_t(n.raw) + count));
    std::uint32_t from = n.raw;
    if (fetched_from_ <= n.raw && n.raw < fetched_to_) from = fetched_to_;
    if (from >= end) return;
    if (from == n.raw) fetched_from_ = n.raw;
    fetched_to_ = end;
    const auto lines = [&]<typename T>(const T* p, int rw) {
      const char* const b = reinterpret_cast<const char*>(p + from);
      const char* const e = reinterpret_cast<const char*>(p + end);
      for (const char* a = b; a < e; a += 64) {
        if (rw)
          __builtin_prefetch(a, 1);
        else
          __builtin_prefetch(a, 0);
      }
    };
    lines(&tree_->entry(NodeId{0}), 0);
    lines(t_->slots.get(), 1);
    if (t_->links.get()) lines(t_->links.get(), 0);
    lines(t_->starts.get(), 0);
    lines(t_->spans.get(), 0);
  }

  // A word per node that the layout passes keep their own bookkeeping in (0 at first).
  std::uint32_t& scratch(NodeId n) { return slot(n).scratch; }
  std::uint32_t scratch(NodeId n) const { return n.raw < bound_ ? slot(n).scratch : 0; }

  // Everything the tables hold about one node. Filled for the nodes under the root (and the
  // root's ancestors) by the constructor; the others are never read. Twelve bytes: a very large
  // file has tens of millions of nodes.
  struct Slot {
    std::uint8_t spaces;  // low nibble: before, high nibble: after
    std::uint8_t flags;   // the k* flags, and in kOwnerMask where the indentation owner is
    std::uint8_t cells;
    std::uint8_t brk;     // bits 0-1 Break, 2-3 its minimum, 4-6 the planned breaks + 1, 7 an
                          // unindent after it
    std::uint32_t items;  // 0 for none, the operations themselves (kPacked), or an index into
                          // the item pool
    std::uint32_t scratch;

    Space space(Side s) const { return Space(s == Side::Before ? (spaces & 0x0F) : (spaces >> 4)); }
    bool fmt_root() const { return flags & kFmtRoot; }
    bool kept() const { return flags & kKept; }
    // Neither kept nor outdented, and its children act for itself.
    bool plain() const { return !(flags & (kKept | kOutdent | kOwnerMask)); }
    bool has_plan() const { return (brk & 0x70) != 0; }
  };
  // A very large file's tables are allocated without a pass that fills them.
  static_assert(std::is_trivially_default_constructible_v<Slot>);
  // The record of a node the tables hold (one below bound()); `slots()` is the array of them,
  // stable while the tables live.
  const Slot& at(NodeId n) const { return slot(n); }
  const Slot* slots() const { return t_->slots.get(); }
  Ops item_list(std::uint32_t items, Side s) const {
    if (items & kPacked) return Ops(items >> (s == Side::Before ? 0 : kSideBits) & kSideMask);
    if (items == 0) return Ops();
    const auto& v = t_->pool[items].side[int(s)];
    return Ops(v.data(), v.size());
  }

 private:
  static constexpr std::uint8_t kSectionBreak = 1;
  static constexpr std::uint8_t kOutdent = 2;
  static constexpr std::uint8_t kFmtRoot = 4;
  static constexpr std::uint8_t kKept = 8;
  // The indentation owner: 0 the node itself, 1 its parent, 2 its grandparent, 3 in far_owners_.
  static constexpr unsigned kOwnerShift = 4;
  static constexpr std::uint8_t kOwnerMask = 3 << kOwnerShift;
  static constexpr std::uint8_t kRuleMask = 0x0F;
  static constexpr std::uint8_t kUnindentAfter = 0x80;
  // Most nodes carry a few operations: they are packed into the slot's word, each side in
  // kSideBits (a count, then two bits per operation), and go to the pool once a side holds more.
  static constexpr std::uint32_t kPacked = 0x80000000u;
  static constexpr unsigned kCountBits = 3;
  static constexpr std::uint32_t kCountMask = 7;
  static constexpr unsigned kPackedOps = 5;
  static constexpr unsigned kSideBits = kCountBits + 2 * kPackedOps;
  static constexpr std::uint32_t kSideMask = (1u << kSideBits) - 1;

  struct Links {
    std::uint32_t prev;
    std::uint32_t last;
  };
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFEu;
  struct ItemLists {
    absl::InlinedVector<std::uint8_t, 4> side[2];
  };
  // The tables' storage, kept by the thread between layouts so that large files do not pay for
  // fresh memory every time.
  // One array of the tables, in their common block.
  template <typename T>
  struct Table {
    T* p = nullptr;
    T* get() const { return p; }
    T& operator[](std::size_t i) const { return p[i]; }
  };
  struct Tables {
    // The arrays below but the links, in one block: the passes read them all at every node,
    // and a block this large is backed by huge pages, which spare most misses of the address
    // translation.
    std::unique_ptr<std::byte[]> block;
    Table<Slot> slots;
    // The line each node begins on, and how many lines further it ends (kFarSpan for as many
    // or more: then it ends where the next node in document order begins, since no line feed
    // lies between two tokens). Apart from the slots: only the rules read them.
    Table<std::uint32_t> starts;
    Table<std::uint8_t> spans;
    std::size_t capacity = 0;
    std::vector<ItemLists> pool;
    // The previous sibling and the last child of every node (kUnknown for the root's
    // ancestors), where they are recorded (use_links); null where they are found in the
    // arena's order. Eight bytes a node, in a block of their own.
    Table<Links> links;
    std::unique_ptr<Links[]> links_block;
    std::size_t links_capacity = 0;
    std::vector<std::uint32_t> open;       // lines_in_arena_order's stack of composites
    std::vector<std::uint32_t> open_last;  // the last child met so far of each of them
  };

  static constexpr Slot kEmpty{0x33, 0, 0, 0, 0, 0};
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
  // Records the links of the nodes (the general walk fills them).
  void use_links();
  static constexpr std::uint8_t kFarSpan = 0xFF;
  static std::uint8_t span_of(std::uint32_t start, std::uint32_t end) {
    return std::uint8_t(std::min<std::uint32_t>(end - start, kFarSpan));
  }
  // end_line of a node that spans kFarSpan lines or more: where the node after it begins.
  std::uint32_t far_end_line(NodeId n) const;
  NodeId far_owner(NodeId n) const;
  Slot& slot(NodeId n) { return t_->slots[n.raw]; }
  const Slot& slot(NodeId n) const { return t_->slots[n.raw]; }
  bool has(NodeId n, std::uint8_t flag) const { return n.raw < bound_ && (slot(n).flags & flag); }
  bool has_brk(NodeId n, std::uint8_t bit) const { return n.raw < bound_ && (slot(n).brk & bit); }

  const RawTree* tree_;
  NodeId root_;
  std::size_t bound_;
  std::uint32_t depth_ = 0;
  std::uint32_t root_end_ = 0;  // the line on which the root ends
  // The nodes prefetch() asked for last.
  mutable std::uint32_t fetched_from_ = 0;
  mutable std::uint32_t fetched_to_ = 0;
  std::unique_ptr<Tables> t_;
  std::vector<NodeId> dropped_;
  std::vector<std::pair<NodeId, NodeId>> far_owners_;  // (node, owner), owners above a grandparent
};

}  // namespace qelvish::go_fmt
