#include "go/fmt/core/printer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/core/base/memory.hpp"

#include "go/fmt/lang/rules.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_fmt {

namespace {
// Tables larger than this are given back to the allocator instead of being kept.
constexpr std::size_t kKeptSlots = std::size_t(1) << 21;

// The line feeds among the `len` bytes at `p`, eight at a time, where the bytes up to `end` may
// be read: a word may reach past the token, never past the text. Whitespace tokens are a few
// bytes of random length, which a loop over the bytes mispredicts the end of.
std::uint32_t count_feeds(const char* p, std::size_t len, const char* end) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0Aull;
  std::uint32_t n = 0;
  while (len > 0) {
    if (end - p < 8) {
      for (; len > 0; --len) n += *p++ == '\n';
      break;
    }
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ kFeeds;
    // The high bit of exactly the bytes of x that are zero.
    std::uint64_t z = ~(((x & kLow) + kLow) | x | kLow);
    if (len < 8) {
      // Only the token's own bytes, the first `len` in memory.
      if constexpr (std::endian::native == std::endian::little)
        z &= (std::uint64_t(1) << (8 * len)) - 1;
      else
        z &= ~std::uint64_t(0) << (8 * (8 - len));
    }
    // Each byte of z >> 7 is 0 or 1: the multiplication sums them into the top byte (the target
    // has no population-count instruction, and the library's count is a call).
    n += std::uint32_t(((z >> 7) * 0x0101010101010101ull) >> 56);
    if (len <= 8) break;
    p += 8;
    len -= 8;
  }
  return n;
}
}  // namespace

Printer::Printer(const RawTree& tree, NodeId root)
    : tree_(&tree), root_(root), bound_(tree.node_count()) {
  std::unique_ptr<Tables>& spare = spare_tables();
  t_ = spare ? std::move(spare) : std::make_unique<Tables>();
  if (t_->capacity < bound_) {
    // Left unfilled: the passes below write every entry they read. Huge pages spare a very
    // large file a page fault for every 4 KiB of the tables.
    // Every array's elements are four-byte words but the spans', which come last.
    static_assert(alignof(Slot) <= 4);
    const std::size_t bytes =
        bound_ * (sizeof(Slot) + sizeof(std::uint32_t) + sizeof(std::uint8_t));
    t_->block.reset(new std::byte[bytes]);
    std::byte* at = t_->block.get();
    const auto carve = [&]<typename T>(Table<T>& table) {
      table.p = reinterpret_cast<T*>(at);
      at += bound_ * sizeof(T);
    };
    carve(t_->slots);
    carve(t_->starts);
    carve(t_->spans);
    t_->capacity = bound_;
    memory::advise_huge_pages(t_->block.get(), bytes);
  }
  // A tree fresh from the parser, laid out whole, finds its links in its own order (see
  // prev_sibling); any other records them.
  const bool fresh = !tree.modified() && root == tree.root() && root.raw == 0;
  t_->links.p = nullptr;
  if (!fresh) use_links();
  // The walks below write the entries of every node, in arena order, when they print the whole
  // tree; a part of it fills only its own.
  const std::size_t filled = root == tree.root() ? bound_ : 0;
  const memory::Prefault prefault(
      {{t_->slots.get(), filled * sizeof(Slot)},
       {t_->starts.get(), filled * sizeof(std::uint32_t)},
       {t_->spans.get(), filled},
       {t_->links.get(), t_->links.get() ? filled * sizeof(Links) : 0}});
  t_->pool.resize(1);
  for (NodeId a = tree.parent(root); !a.is_null(); a = tree.parent(a)) {
    slot(a) = kEmpty;
    t_->starts[a.raw] = 0;
    t_->spans[a.raw] = 0;
    t_->links[a.raw] = {kUnknown, kUnknown};
  }
  if (fresh && lines_in_arena_order()) return;
  use_links();
  // Lines of every node below the root, in one walk over the tokens in document order.
  std::uint32_t line = 0;
  std::uint32_t depth = 0;
  Links* const links = t_->links.get();
  // The last child met so far under each composite the walk is in; the root's siblings are
  // not walked.
  std::vector<std::uint32_t>& last = t_->open_last;
  last.assign(1, kUnknown);
  NodeId n = root;
  for (;;) {
    slot(n) = kEmpty;
    t_->starts[n.raw] = line;
    links[n.raw].prev = last.back();
    last.back() = n.raw;
    const core::NodeEntry& e = tree.entry(n);
    if (e.tag == go_lang::kGoTokenMarker) {
      line += newlines_of(tree, n, e);
      t_->spans[n.raw] = span_of(t_->starts[n.raw], line);
    } else if (NodeId c = e.first_child(); !c.is_null()) {
      n = c;
      depth_ = std::max(depth_, ++depth);
      last.push_back(NodeId::null().raw);
      continue;
    } else {
      t_->spans[n.raw] = 0;
      links[n.raw].last = NodeId::null().raw;
    }
    // Up to the next sibling, closing the composites left behind.
    for (;;) {
      if (n == root) {
        root_end_ = line;
        return;
      }
      if (NodeId s = tree.next_sibling(n); !s.is_null()) {
        n = s;
        break;
      }
      n = tree.parent(n);
      --depth;
      t_->spans[n.raw] = span_of(t_->starts[n.raw], line);
      links[n.raw].last = last.back();
      last.pop_back();
    }
  }
}

Printer::~Printer() {
  if (!t_ || t_->capacity > kKeptSlots) return;
  t_->pool.clear();
  spare_tables() = std::move(t_);
}

std::unique_ptr<Printer::Tables>& Printer::spare_tables() {
  static thread_local std::unique_ptr<Tables> spare;
  return spare;
}

void Printer::use_links() {
  if (t_->links_capacity < bound_) {
    t_->links_block.reset(new Links[bound_]);
    t_->links_capacity = bound_;
    memory::advise_huge_pages(t_->links_block.get(), bound_ * sizeof(Links));
  }
  t_->links.p = t_->links_block.get();
}

// The line feeds of a token: only whitespace, comments, string literals and broken tokens hold
// any.
std::uint32_t Printer::newlines_of(const RawTree& tree, NodeId n, const core::NodeEntry& e) {
  if (!may_hold_newline(e)) return 0;
  const std::string_view text = lang::text(tree, n);
  return std::uint32_t(std::count(text.begin(), text.end(), '\n'));
}

// A tree fresh from the parser holds its nodes in document order, each after its parent: the
// lines come from one pass over the arena. False (nothing usable) when the order is another.
bool Printer::lines_in_arena_order() {
  using K = go_lang::GoTokenKind;
  const RawTree& tree = *tree_;
  if (bound_ == 0) return true;
  Slot* const slots = t_->slots.get();
  std::uint32_t* const starts = t_->starts.get();
  std::uint8_t* const spans = t_->spans.get();
  const core::NodeEntry* const entries = &tree.entry(NodeId{0});
  const char* const src = tree.source()->data();
  const char* const src_end = src + tree.source()->size();
  // The composites around the current node. Locals throughout: the stores into the tables
  // would otherwise make the compiler reload the members at every node.
  std::vector<std::uint32_t>& open_store = t_->open;
  if (open_store.size() < 64) open_store.resize(64);
  std::uint32_t* open = open_store.data();
  std::size_t room = open_store.size();
  const std::uint32_t count = std::uint32_t(bound_);
  constexpr std::uint32_t kAhead = 48;
  std::size_t depth = 0;
  std::size_t max_depth = 0;
  std::uint32_t line = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const core::NodeEntry& e = entries[i];
    if (i + kAhead < count) {
      __builtin_prefetch(&e + kAhead);
      __builtin_prefetch(slots + i + kAhead, 1);
    }
    if (i > 0) {
      while (depth > 0 && open[depth - 1] != e.parent.raw) {
        const std::uint32_t x = open[--depth];
        spans[x] = span_of(starts[x], line);
      }
      if (depth == 0) return false;
    }
    slots[i] = kEmpty;
    starts[i] = line;
    const std::uint32_t start = line;
    if (e.tag == go_lang::kGoTokenMarker) {
      // Fresh from the lexer, interpreted strings, runes and line comments end before a line
      // feed.
      const auto k = static_cast<K>(e.token_kind);
      if (k == K::Ws || k == K::RawStringLit || k == K::MultiLineComment || k == K::Error) {
        if (e.text_start() == core::TEXT_IN_EXT) return false;
        line += count_feeds(src + e.text_start(), e.text_len(), src_end);
      }
    } else {
      if (depth == room) {
        room *= 2;
        open_store.resize(room);
        open = open_store.data();
      }
      open[depth++] = i;
      max_depth = std::max(max_depth, depth);
    }
    spans[i] = span_of(start, line);
  }
  while (depth > 0) {
    const std::uint32_t x = open[--depth];
    spans[x] = span_of(starts[x], line);
  }
  root_end_ = line;
  depth_ = std::uint32_t(max_depth);
  return true;
}

NodeId Printer::prev_sibling(NodeId n) const {
  const RawTree& tree = *tree_;
  const NodeId up = tree.parent(n);
  if (up.is_null()) return NodeId::null();
  if (n.raw < bound_) {
    if (!t_->links.get()) {
      if (tree.first_child(up) == n) return NodeId::null();
      // The node before n in the arena is the last of its previous sibling's subtree.
      for (NodeId x{n.raw - 1}; x.raw < bound_;) {
        const core::NodeEntry& e = tree.entry(x);
        if (e.parent == up) {
          if (e.state == core::STATE_ATTACHED && e.next_sibling == n) return x;
          break;
        }
        if (e.parent.is_null()) break;
        x = e.parent;
      }
      return tree.prev_sibling(n);
    }
    const std::uint32_t h = t_->links[n.raw].prev;
    if (h == NodeId::null().raw) {
      if (tree.first_child(up) == n) return NodeId::null();
    } else if (h < bound_ && h != kUnknown) {
      const core::NodeEntry& e = tree.entry(NodeId{h});
      if (e.state == core::STATE_ATTACHED && e.parent == up && e.next_sibling == n)
        return NodeId{h};
    }
  }
  return tree.prev_sibling(n);
}

NodeId Printer::last_child(NodeId n) const {
  const RawTree& tree = *tree_;
  const core::NodeEntry& e = tree.entry(n);
  if (e.tag == go_lang::kGoTokenMarker) return NodeId::null();
  if (n.raw < bound_) {
    if (!t_->links.get()) {
      if (e.first_child().is_null()) return NodeId::null();
      // The subtree of n ends right before the next sibling of n or of its nearest ancestor
      // that has one; the last child is the ancestor of that last node that n holds.
      std::uint32_t end = std::uint32_t(bound_);
      for (NodeId a = n; !a.is_null(); a = tree.parent(a))
        if (const NodeId s = tree.next_sibling(a); !s.is_null()) {
          end = s.raw;
          break;
        }
      for (NodeId x{end - 1}; end <= bound_ && x.raw > n.raw;) {
        const core::NodeEntry& l = tree.entry(x);
        if (l.parent == n) {
          if (l.state == core::STATE_ATTACHED && l.next_sibling.is_null()) return x;
          break;
        }
        if (l.parent.is_null()) break;
        x = l.parent;
      }
      return tree.last_child(n);
    }
    const std::uint32_t h = t_->links[n.raw].last;
    if (h == NodeId::null().raw) {
      if (e.first_child().is_null()) return NodeId::null();
    } else if (h < bound_ && h != kUnknown) {
      const core::NodeEntry& l = tree.entry(NodeId{h});
      if (l.state == core::STATE_ATTACHED && l.parent == n && l.next_sibling.is_null())
        return NodeId{h};
    }
  }
  return tree.last_child(n);
}

NodeId Printer::last_leaf(NodeId n) const {
  for (NodeId c = last_child(n); !c.is_null(); c = last_child(n)) n = c;
  return n;
}

NodeId Printer::prev_leaf(NodeId n) const {
  for (;;) {
    if (const NodeId s = prev_sibling(n); !s.is_null()) return last_leaf(s);
    n = tree_->parent(n);
    if (n.is_null()) return n;
  }
}

std::uint32_t Printer::far_end_line(NodeId n) const {
  const RawTree& tree = *tree_;
  while (n != root_) {
    for (NodeId s = tree.next_sibling(n); !s.is_null(); s = tree.next_sibling(s))
      if (s.raw < bound_) return t_->starts[s.raw];
    n = tree.parent(n);
    if (n.is_null()) break;  // a token the layout took out
  }
  return root_end_;
}

void Printer::set_indent_owner(NodeId n, NodeId owner) {
  std::uint8_t& flags = slot(n).flags;
  flags &= std::uint8_t(~kOwnerMask);
  if (owner == n) return;
  const NodeId up = tree_->parent(n);
  unsigned code = 3;
  if (owner == up)
    code = 1;
  else if (!up.is_null() && owner == tree_->parent(up))
    code = 2;
  if (code == 3) {
    std::erase_if(far_owners_, [&](const auto& p) { return p.first == n; });
    far_owners_.emplace_back(n, owner);
  }
  flags |= std::uint8_t(code << kOwnerShift);
}

NodeId Printer::far_owner(NodeId n) const {
  for (const auto& [node, owner] : far_owners_)
    if (node == n) return owner;
  return n;
}

bool Printer::in_region(NodeId n) const {
  bool in = false;
  for (NodeId a = n; !a.is_null(); a = tree_->parent(a)) {
    if (has(a, kKept)) return false;
    in |= has(a, kFmtRoot);
    if (a == root_) break;
  }
  return in;
}

void Printer::push_op(NodeId n, Side s, IndentOp op) {
  std::uint32_t& idx = slot(n).items;
  if (idx == 0) idx = kPacked;
  if (idx & kPacked) {
    const unsigned shift = s == Side::Before ? 0 : kSideBits;
    const std::uint32_t count = (idx >> shift) & kCountMask;
    if (count < kPackedOps) {
      idx += (1u << shift) | (std::uint32_t(op) << (shift + kCountBits + 2 * count));
      return;
    }
    // The side is full: both sides move to the pool.
    const std::uint32_t packed = idx;
    idx = std::uint32_t(t_->pool.size());
    if (idx & kPacked) throw LayoutError{"go_fmt: too many indentation items"};
    ItemLists& lists = t_->pool.emplace_back();
    for (const Side side : {Side::Before, Side::After}) {
      const Ops ops = item_list(packed, side);
      for (std::size_t i = 0; i < ops.size(); ++i)
        lists.side[int(side)].push_back(std::uint8_t(ops[i]));
    }
  }
  t_->pool[idx].side[int(s)].push_back(std::uint8_t(op));
}

}  // namespace qelvish::go_fmt
