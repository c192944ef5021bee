#include "core/core/model/raw/raw_tree.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "core/core/base/memory.hpp"
#include "core/core/input/utf8.hpp"

namespace qelvish::core {

namespace {
// The arenas of trees that are gone, kept for the trees built next. Memory fresh from the
// system costs a page fault per 4 KiB on first write, which takes longer than building the
// tree itself (and serialises parallel parsing in the kernel). The pool is shared by all
// threads, since a tree is often dropped on another thread than the one that built it, and
// bounded: arenas too small to be worth it go back to the allocator, as does what exceeds
// the budget.
class ArenaPool {
 public:
  static ArenaPool& get() {
    static ArenaPool* pool = [] {
      memory::register_cache([] { get().clear(); });
      return new ArenaPool;  // never destroyed: trees may die at exit
    }();
    return *pool;
  }

  // Gives every kept arena back to the allocator.
  void clear() {
    std::vector<std::vector<NodeEntry>> dropped;
    std::lock_guard lock(mu_);
    dropped.swap(free_);
    bytes_ = 0;
  }

  // An empty arena with room for `capacity` nodes, recycled when one is large enough; `fresh`,
  // when given, tells whether it is new memory, never written.
  std::vector<NodeEntry> take(size_t capacity, bool* fresh = nullptr) {
    std::vector<NodeEntry> out;
    if (capacity >= kMinNodes) {
      std::lock_guard lock(mu_);
      // The smallest arena that fits.
      size_t best = free_.size();
      for (size_t i = 0; i < free_.size(); ++i)
        if (free_[i].capacity() >= capacity &&
            (best == free_.size() || free_[i].capacity() < free_[best].capacity()))
          best = i;
      if (best != free_.size()) {
        out.swap(free_[best]);
        free_[best].swap(free_.back());
        free_.pop_back();
        bytes_ -= out.capacity() * sizeof(NodeEntry);
      }
    }
    if (fresh) *fresh = out.capacity() < capacity;
    if (out.capacity() < capacity) {
      out.reserve(capacity);
      memory::advise_huge_pages(out.data(), out.capacity() * sizeof(NodeEntry));
    }
    return out;
  }

  void give(std::vector<NodeEntry>&& v) {
    const size_t bytes = v.capacity() * sizeof(NodeEntry);
    if (v.capacity() < kMinNodes || bytes > kMaxBytes) return;
    v.clear();
    std::vector<std::vector<NodeEntry>> dropped;  // freed once the lock is released
    std::lock_guard lock(mu_);
    // Over budget: the smallest arenas make room, as long as they are smaller than this one.
    while (bytes_ + bytes > kMaxBytes || free_.size() >= kMaxArenas) {
      auto smallest = std::min_element(
          free_.begin(), free_.end(),
          [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
      if (smallest == free_.end() || smallest->capacity() >= v.capacity()) return;
      bytes_ -= smallest->capacity() * sizeof(NodeEntry);
      dropped.push_back(std::move(*smallest));
      smallest->swap(free_.back());
      free_.pop_back();
    }
    bytes_ += bytes;
    free_.push_back(std::move(v));
  }

 private:
  static constexpr size_t kMinNodes = size_t(64) << 10 >> 5;  // 64 KiB
  static constexpr size_t kMaxBytes = size_t(32) << 20;
  static constexpr size_t kMaxArenas = 16;
  std::mutex mu_;
  std::vector<std::vector<NodeEntry>> free_;
  size_t bytes_ = 0;
};
// Blocks of the edited texts of trees that are gone (and of their records), kept for the trees
// edited next, for the reason the arenas are: a layout of a large file sets tens of thousands of
// texts, and fresh blocks would cost it a page fault per page. Shared by all threads and bounded.
class BlockPool {
 public:
  static constexpr size_t kBlock = size_t(64) << 10;

  static BlockPool& get() {
    static BlockPool* pool = [] {
      memory::register_cache([] { get().clear(); });
      return new BlockPool;  // never destroyed: trees may die at exit
    }();
    return *pool;
  }

  char* take() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        char* p = free_.back();
        free_.pop_back();
        return p;
      }
    }
    return new char[kBlock];
  }

  void give(char* p) {
    {
      std::lock_guard lock(mu_);
      if (free_.size() < kMaxBlocks) {
        free_.push_back(p);
        return;
      }
    }
    delete[] p;
  }

  void clear() {
    std::vector<char*> dropped;
    {
      std::lock_guard lock(mu_);
      dropped.swap(free_);
    }
    for (char* p : dropped) delete[] p;
  }

 private:
  static constexpr size_t kMaxBlocks = 256;  // 16 MiB
  std::mutex mu_;
  std::vector<char*> free_;
};
}  // namespace

RawTree::ExtTexts& RawTree::ExtTexts::operator=(ExtTexts&& o) noexcept {
  if (this == &o) return *this;
  release();
  first_ = std::move(o.first_);
  chunks_ = std::move(o.chunks_);
  size_ = std::exchange(o.size_, 0);
  o.first_.clear();
  o.chunks_.clear();
  return *this;
}

RawTree::ExtTexts::~ExtTexts() {
  release();
}

void RawTree::ExtTexts::release() {
  for (size_t i = 1; i < chunks_.size(); ++i)
    BlockPool::get().give(reinterpret_cast<char*>(chunks_[i]));
  chunks_.clear();
  first_.clear();
  size_ = 0;
}

uint32_t RawTree::ExtTexts::add() {
  static_assert(sizeof(ExtText) << kShift == BlockPool::kBlock);
  static_assert(std::is_trivially_destructible_v<ExtText>);
  if (size_ == 0xFFFFFFFFu) [[unlikely]]
    fatal("raw_model: too many token texts");
  const uint32_t i = size_;
  if (i <= kMask) {
    first_.emplace_back();
    if (chunks_.empty()) chunks_.push_back(nullptr);
    chunks_[0] = first_.data();
  } else {
    if ((i & kMask) == 0) chunks_.push_back(reinterpret_cast<ExtText*>(BlockPool::get().take()));
    ::new (chunks_.back() + (i & kMask)) ExtText{};
  }
  return size_++;
}

RawTree::TextBlocks& RawTree::TextBlocks::operator=(TextBlocks&& o) noexcept {
  if (this == &o) return *this;
  release();
  blocks_ = std::move(o.blocks_);
  o.blocks_.clear();
  free_ = std::exchange(o.free_, nullptr);
  left_ = std::exchange(o.left_, 0);
  last_ = std::exchange(o.last_, 0);
  return *this;
}

RawTree::TextBlocks::~TextBlocks() {
  release();
}

void RawTree::TextBlocks::release() {
  for (const Block& b : blocks_) {
    if (b.pooled)
      BlockPool::get().give(b.p);
    else
      delete[] b.p;
  }
  blocks_.clear();
  free_ = nullptr;
  left_ = 0;
  last_ = 0;
}

char* RawTree::TextBlocks::room(size_t n) {
  constexpr size_t kFirstBlock = 256;
  constexpr size_t kMaxBlock = BlockPool::kBlock;
  if (n > kMaxBlock / 4) {
    blocks_.push_back({new char[n], false});
    return blocks_.back().p;
  }
  if (left_ < n) {
    do last_ = std::min(last_ == 0 ? kFirstBlock : last_ * 2, kMaxBlock);
    while (last_ < n);
    char* const p = last_ == kMaxBlock ? BlockPool::get().take() : new char[last_];
    blocks_.push_back({p, last_ == kMaxBlock});
    free_ = p;
    left_ = last_;
  }
  char* const out = free_;
  free_ += n;
  left_ -= n;
  return out;
}

RawTree::~RawTree() {
  ArenaPool::get().give(std::move(nodes_));
}

RawTree& RawTree::operator=(RawTree&& o) noexcept {
  if (this == &o) return *this;
  ArenaPool::get().give(std::move(nodes_));
  lang_ = o.lang_;
  nodes_ = std::move(o.nodes_);
  errs_ = std::move(o.errs_);
  text_ = std::move(o.text_);
  url_ = std::move(o.url_);
  free_count_ = o.free_count_;
  ext_texts_ = std::move(o.ext_texts_);
  ext_blocks_ = std::move(o.ext_blocks_);
  back_ = std::move(o.back_);
  long_ = std::move(o.long_);
  free_head_ = o.free_head_;
  root_ = o.root_;
  modified_ = o.modified_;
  return *this;
}

TextRange TextRange::make(uint32_t start, uint32_t end) {
  if (end < start) [[unlikely]]
    fatalf("{} should be >= {}", end, start);
  return TextRange{start, end - start};
}

RawTree RawTree::with_capacity(const Lang& lang, SharedStr text, UrlRef url, size_t capacity) {
  RawTree t;
  t.lang_ = &lang;
  t.nodes_ = ArenaPool::get().take(capacity);
  t.text_ = text ? std::move(text) : make_shared_str(std::string());
  t.url_ = std::move(url);
  return t;
}

std::optional<RawTree> RawTree::pristine_copy() const {
  if (!lang_ || modified_ || !ext_texts_.empty() || !back_.empty() || free_count_ != 0)
    return std::nullopt;
  RawTree t = with_capacity(*lang_, text_, url_, 0);
  t.nodes_ = ArenaPool::get().take(nodes_.size());
  t.nodes_.insert(t.nodes_.end(), nodes_.begin(), nodes_.end());
  t.errs_ = errs_;
  t.root_ = root_;
  return t;
}

void RawTree::out_of_range(NodeId id) const {
  fatalf("raw_model: index out of bounds: the len is {} but the index is {}", nodes_.size(),
         id.raw);
}

std::string_view RawTree::source_slice(uint32_t start, uint32_t len) const {
  const std::string& s = *text_;
  const uint64_t end = uint64_t(start) + len;
  QELVISH_ASSERT(end <= s.size(),
                 "raw_model: token slice {}..{} out of range of a text of {} bytes", start, end,
                 s.size());
  // Token texts are byte ranges: a source with bytes that are not UTF-8 (which the lexer turns
  // into error tokens, possibly starting inside a broken sequence) slices like any other.
  return std::string_view(s.data() + start, len);
}

std::string_view RawTree::token_text(NodeId id) const {
  const NodeEntry& e = entry(id);
  QELVISH_ASSERT(e.tag == lang_->token_tag, "raw_model: token spec expected");
  if (e.text_in_ext()) {
    if (e.w0 >= ext_texts_.size()) [[unlikely]]
      fatal("no entry found for key");
    const ExtText& x = ext_texts_[e.w0];
    return std::string_view(x.data, x.len);
  }
  return source_slice(e.text_start(), e.text_len());
}

RawTree::BackLinks& RawTree::back_mut(NodeId id) {
  const size_t page = id.raw >> kBackShift;
  if (page >= back_.size()) back_.resize(page + 1);
  if (!back_[page]) back_[page].reset(new BackLinks[size_t(1) << kBackShift]);
  return back_[page][id.raw & ((1u << kBackShift) - 1)];
}

// A parent's last child is recorded once its children's links are kept; a childless parent
// needs none.
bool RawTree::kids_indexed(NodeId parent) const {
  if (nodes_[parent.raw].first_child().is_null()) return true;
  const BackLinks* b = back_of(parent);
  return b && !b->last.is_null();
}

void RawTree::index_kids(NodeId parent) {
  if (kids_indexed(parent)) return;
  NodeId prev;
  for (NodeId c = nodes_[parent.raw].first_child(); !c.is_null(); c = nodes_[c.raw].next_sibling) {
    back_mut(c).prev = prev;
    prev = c;
  }
  back_mut(parent).last = prev;
}

struct RawTree::LongLists {
  std::mutex mu;
  // By parent: its last child; by child of those parents: its previous sibling (null for the
  // first).
  absl::flat_hash_map<uint32_t, NodeId> last;
  absl::flat_hash_map<uint32_t, NodeId> prev;
};

RawTree::RawTree() : long_(std::make_unique<LongLists>()) {}

RawTree::RawTree(RawTree&&) noexcept = default;

NodeId RawTree::long_prev(NodeId parent, NodeId id) const {
  std::lock_guard lock(long_->mu);
  if (!long_->last.contains(parent.raw)) {
    NodeId prev;
    for (NodeId c = nodes_[parent.raw].first_child(); !c.is_null();
         c = nodes_[c.raw].next_sibling) {
      long_->prev.insert_or_assign(c.raw, prev);
      prev = c;
    }
    long_->last.insert_or_assign(parent.raw, prev);
  }
  auto it = long_->prev.find(id.raw);
  if (it == long_->prev.end()) [[unlikely]]
    fatalf("raw_model: node {} is not among its parent's children", id.raw);
  return it->second;
}

NodeId RawTree::long_last(NodeId parent) const {
  NodeId first = nodes_[parent.raw].first_child();
  // Indexes the list and answers from it.
  (void)long_prev(parent, first);
  std::lock_guard lock(long_->mu);
  return long_->last.at(parent.raw);
}

NodeId RawTree::prev_sibling(NodeId id) const {
  const NodeEntry& e = entry(id);
  if (e.parent.is_null()) return NodeId::null();
  if (kids_indexed(e.parent)) {
    if (nodes_[e.parent.raw].first_child() == id) return NodeId::null();
    return back_of(id)->prev;
  }
  NodeId prev;
  uint32_t steps = 0;
  for (NodeId c = nodes_[e.parent.raw].first_child(); c != id; c = nodes_[c.raw].next_sibling) {
    if (c.is_null()) [[unlikely]]
      fatalf("raw_model: node {} is not among its parent's children", id.raw);
    if (++steps == kLongWalk && long_) return long_prev(e.parent, id);
    prev = c;
  }
  return prev;
}

NodeId RawTree::last_child(NodeId id) const {
  const NodeEntry& e = entry(id);
  if (e.tag == lang_->token_tag) return NodeId::null();
  if (e.first_child().is_null()) return NodeId::null();
  if (const BackLinks* b = back_of(id); b && !b->last.is_null()) return b->last;
  NodeId last;
  uint32_t steps = 0;
  for (NodeId c = e.first_child(); !c.is_null(); c = nodes_[c.raw].next_sibling) {
    if (++steps == kLongWalk && long_ && !kids_indexed(id)) return long_last(id);
    last = c;
  }
  return last;
}

uint32_t RawTree::len(NodeId id) const {
  const NodeEntry& e = entry(id);
  if (e.tag == lang_->token_tag) {
    if (e.text_in_ext()) return uint32_t(token_text(id).size());
    return e.text_len();
  }
  if (e.len() == NOT_CALCULATED) [[unlikely]]
    fatalf("raw_mode: length isn't calculated for {}", id.raw);
  return e.len();
}

uint32_t RawTree::compute_len(NodeId id) {
  const NodeEntry& e = entry(id);
  if (e.tag == lang_->token_tag || e.len() != NOT_CALCULATED) return len(id);
  uint32_t sum = 0;
  for (NodeId c = e.first_child(); !c.is_null(); c = nodes_[c.raw].next_sibling) {
    entry_mut(c).offset = sum;
    sum += compute_len(c);
  }
  NodeEntry& m = nodes_[id.raw];
  QELVISH_ASSERT(m.tag != lang_->token_tag, "raw_model: comp spec expected");
  m.w1 = sum;
  return sum;
}

uint32_t RawTree::abs_start(NodeId id) const {
  uint32_t start = entry(id).offset;
  for (NodeId p = entry(id).parent; !p.is_null();) {
    const NodeEntry& pe = entry(p);
    if (!(pe.tag != lang_->token_tag && pe.len() != NOT_CALCULATED)) [[unlikely]]
      fatal("assertion failed: has_len");
    start += pe.offset;
    p = pe.parent;
  }
  return start;
}

TextRange RawTree::range(NodeId id) const {
  const uint32_t start = abs_start(id);
  return TextRange{start, len(id)};
}

CowStr RawTree::text(NodeId id) const {
  for (;;) {
    const NodeEntry& e = entry(id);
    if (e.tag == lang_->token_tag) return CowStr(token_text(id));
    if (e.first_child().is_null()) return CowStr(std::string_view());
    if (nodes_[e.first_child().raw].next_sibling.is_null()) {
      id = e.first_child();
      continue;
    }
    std::string buf;
    append_text(id, buf);
    return CowStr(std::move(buf));
  }
}

// Iterative, so that trees as deep as the longest expression chain cannot exhaust the stack.
void RawTree::append_text(NodeId id, std::string& buf) const {
  NodeId c = id;
  for (;;) {
    const NodeEntry& e = entry(c);
    if (e.tag == lang_->token_tag) {
      buf.append(token_text(c));
    } else if (!e.first_child().is_null()) {
      c = e.first_child();
      continue;
    }
    // Next in preorder: a sibling of the node or of its nearest ancestor below `id`.
    for (;;) {
      if (c == id) return;
      const NodeEntry& ce = entry(c);
      if (!ce.next_sibling.is_null()) {
        c = ce.next_sibling;
        break;
      }
      c = ce.parent;
    }
  }
}

SharedStr RawTree::full_text() const {
  if (!modified_) return text_;
  QELVISH_ASSERT(!root_.is_null(), "assertion failed: self.root != NodeId::NULL");
  // Room for the text at once: a layout changes a file's size by little, and a text of many
  // megabytes grown by doubling would be copied and faulted in again at every step.
  std::string buf;
  const size_t room = text_->size() + text_->size() / 8;
  memory::reserve_huge(buf, room);
  buf.reserve(room);
  append_text(root_, buf);
  return make_shared_str(std::move(buf));
}

// Descends one child per level (the first that covers the offset), without recursion. Every
// token of a file is found this way, so the scan over the children reads each entry once.
NodeId RawTree::leaf_at(NodeId id, uint64_t offset) const {
  if (len(id) < offset) return NodeId::null();
  for (;;) {
    const NodeEntry& e = entry(id);
    if (e.tag == lang_->token_tag || e.first_child().is_null()) return id;
    uint64_t sum = 0;
    NodeId next = NodeId::null();
    for (NodeId c = e.first_child(); !c.is_null();) {
      const NodeEntry& ce = entry(c);
      // len(c) from the entry at hand; len() itself for the rare cases (a token whose text was
      // replaced, a composite whose length is stale).
      const bool token = ce.tag == lang_->token_tag;
      const uint32_t clen =
          token ? (ce.text_start() == TEXT_IN_EXT && ce.text_len() == TEXT_IN_EXT ? len(c)
                                                                                  : ce.text_len())
                : (ce.len() != NOT_CALCULATED ? ce.len() : len(c));
      if (offset >= sum && clen >= offset - sum) {
        next = c;
        offset -= sum;
        break;
      }
      sum += clen;
      c = ce.next_sibling;
    }
    if (next.is_null()) return id;
    id = next;
  }
}

NodeId RawTree::first_leaf(NodeId id) const {
  for (NodeId c = first_child(id); !c.is_null(); c = first_child(id)) id = c;
  return id;
}

NodeId RawTree::last_leaf(NodeId id) const {
  for (NodeId c = last_child(id); !c.is_null(); c = last_child(id)) id = c;
  return id;
}

NodeId RawTree::next_leaf(NodeId id) const {
  for (;;) {
    NodeId s = next_sibling(id);
    if (!s.is_null()) return first_leaf(s);
    id = parent(id);
    if (id.is_null()) return id;
  }
}

NodeId RawTree::prev_leaf(NodeId id) const {
  for (;;) {
    NodeId s = prev_sibling(id);
    if (!s.is_null()) return last_leaf(s);
    id = parent(id);
    if (id.is_null()) return id;
  }
}

NodeId RawTree::top(NodeId id) const {
  for (NodeId p = parent(id); !p.is_null(); p = parent(id)) id = p;
  return id;
}

RawTree::LeafPair RawTree::tokens_at_offset(NodeId id, uint64_t offset) const {
  LeafPair r;
  NodeId l = leaf_at(id, offset);
  if (l.is_null()) return r;
  const uint64_t base = abs_start(id);
  const uint64_t leaf = abs_start(l);
  r.ids[r.count++] = l;
  if (uint64_t(len(l)) + leaf - base == offset) {
    NodeId n = next_leaf(l);
    if (!n.is_null()) r.ids[r.count++] = n;
  }
  return r;
}

// ---- edits ----

void RawTree::invalidate_from(NodeId p) {
  while (!p.is_null()) {
    NodeEntry& e = entry_mut(p);
    if (e.tag == lang_->token_tag || e.w1 == NOT_CALCULATED) return;
    e.w1 = NOT_CALCULATED;
    p = e.parent;
  }
}

NodeId RawTree::alloc_node(bool is_token, uint8_t kind) {
  modified_ = true;
  NodeEntry fresh;
  fresh.state = STATE_DETACHED;
  if (is_token) {
    fresh.tag = lang_->token_tag;
    fresh.token_kind = kind;
  } else {
    QELVISH_ASSERT(kind < lang_->token_tag, "raw_model: comp spec expected");
    fresh.tag = kind;
  }
  if (!free_head_.is_null()) {
    NodeId id = free_head_;
    free_head_ = nodes_[id.raw].parent;
    --free_count_;
    nodes_[id.raw] = fresh;
    if (back_of(id)) back_mut(id) = BackLinks{};
    return id;
  }
  QELVISH_ASSERT(nodes_.size() < 0xFFFFFFFFu, "raw_model: arena full");
  nodes_.push_back(fresh);
  return NodeId{uint32_t(nodes_.size() - 1)};
}

void RawTree::put_ext(NodeEntry& e, std::string_view text) {
  if (text.size() >= TEXT_IN_EXT) [[unlikely]]
    fatalf("raw_model: a token text of {} bytes", text.size());
  const uint32_t len = uint32_t(text.size());
  uint32_t idx = ext_index(e);
  if (idx >= ext_texts_.size()) idx = ext_texts_.add();
  ExtText& x = ext_texts_[idx];
  if (len <= x.cap) {
    // In place: a token set again keeps its room (the text may be a view of that room).
    if (len > 0) std::memmove(x.data, text.data(), len);
    x.len = len;
  } else {
    // The old room stays: `text` may lie in it.
    char* const room = ext_blocks_.room(len);
    std::memcpy(room, text.data(), len);
    x = ExtText{room, len, len};
  }
  e.w0 = idx;
  e.w1 = TEXT_IN_EXT;
}

NodeId RawTree::new_token(uint8_t kind, std::string_view text) {
  NodeId id = alloc_node(true, kind);
  put_ext(nodes_[id.raw], text);
  return id;
}

NodeId RawTree::alloc_token_with_text(uint8_t kind, CowStr text) {
  NodeId id = alloc_node(true, kind);
  put_ext(nodes_[id.raw], text.view());
  return id;
}

void RawTree::set_token_text(NodeId id, std::string_view text) {
  QELVISH_ASSERT(is_token(id), "assertion failed: matches!(self.kind(id), NodeKind::Token(_))");
  NodeEntry& e = entry_mut(id);
  put_ext(e, text);
  modified_ = true;
  invalidate_from(e.parent);
}

void RawTree::set_token_text_static(NodeId id, std::string_view text) {
  QELVISH_ASSERT(is_token(id), "assertion failed: matches!(self.kind(id), NodeKind::Token(_))");
  if (text.size() >= TEXT_IN_EXT) [[unlikely]]
    fatalf("raw_model: a token text of {} bytes", text.size());
  NodeEntry& e = entry_mut(id);
  uint32_t idx = ext_index(e);
  if (idx >= ext_texts_.size()) idx = ext_texts_.add();
  // No room of its own (cap 0): a later text of any length gets new room.
  ext_texts_[idx] = ExtText{const_cast<char*>(text.data()), uint32_t(text.size()), 0};
  e.w0 = idx;
  e.w1 = TEXT_IN_EXT;
  modified_ = true;
  invalidate_from(e.parent);
}

void RawTree::set_kind(NodeId id, uint8_t kind) {
  NodeEntry& e = entry_mut(id);
  if (e.tag == lang_->token_tag || kind >= lang_->token_tag) [[unlikely]]
    fatal("raw_model: can't change composite to token and vice versa");
  e.tag = kind;
}

void RawTree::set_len_offset(NodeId id, uint32_t len, uint32_t offset) {
  NodeEntry& e = entry_mut(id);
  QELVISH_ASSERT(e.tag != lang_->token_tag, "raw_model: comp spec expected");
  e.w1 = len;
  e.offset = offset;
}

void RawTree::set_token_span(NodeId id, uint32_t start, uint32_t len, uint32_t offset) {
  NodeEntry& e = entry_mut(id);
  QELVISH_ASSERT(e.tag == lang_->token_tag, "raw_model: token spec expected");
  e.w0 = start;
  e.w1 = len;
  e.offset = offset;
}

void RawTree::check_linkable(NodeId parent, NodeId child, NodeId anchor) const {
  QELVISH_ASSERT(parent != child, "raw_model: a node can't be its own child");
  // Linking an attached node or anchoring at a node of another parent would
  // corrupt the child lists.
  QELVISH_ASSERT(entry(child).parent.is_null() && child != root_,
                 "raw_model: node {} should be detached first", child.raw);
  QELVISH_ASSERT(anchor.is_null() || entry(anchor).parent == parent,
                 "raw_model: anchor {} is not a child of {}", anchor.raw, parent.raw);
}

void RawTree::insert_child(NodeId parent, NodeId child, NodeId before) {
  check_linkable(parent, child, before);
  index_kids(parent);
  if (!before.is_null()) {
    const NodeId v =
        nodes_[parent.raw].first_child() == before ? NodeId::null() : back_mut(before).prev;
    back_mut(before).prev = child;
    back_mut(child).prev = v;
    NodeEntry& c = nodes_[child.raw];
    c.state = STATE_ATTACHED;
    c.parent = parent;
    c.next_sibling = before;
    if (!v.is_null()) entry_mut(v).next_sibling = child;
    NodeEntry& p = entry_mut(parent);
    QELVISH_ASSERT(p.tag != lang_->token_tag, "raw_model: comp spec expected");
    if (p.first_child() == before) p.w0 = child.raw;
  } else {
    NodeEntry& p = entry_mut(parent);
    QELVISH_ASSERT(p.tag != lang_->token_tag, "raw_model: comp spec expected");
    const NodeId v = p.first_child().is_null() ? NodeId::null() : back_mut(parent).last;
    back_mut(parent).last = child;
    back_mut(child).prev = v;
    if (p.first_child().is_null()) p.w0 = child.raw;
    NodeEntry& c = nodes_[child.raw];
    c.state = STATE_ATTACHED;
    c.parent = parent;
    c.next_sibling = NodeId::null();
    if (!v.is_null()) entry_mut(v).next_sibling = child;
  }
  modified_ = true;
  invalidate_from(parent);
}

void RawTree::link_after(NodeId parent, NodeId child, NodeId prev) {
  // A copy appends to parents that are not indexed: only kept links are kept up.
  if (!back_.empty() && kids_indexed(parent)) {
    back_mut(child).prev = prev;
    back_mut(parent).last = child;
  }
  NodeEntry& c = entry_mut(child);
  c.state = STATE_ATTACHED;
  c.parent = parent;
  c.next_sibling = NodeId::null();
  if (prev.is_null())
    entry_mut(parent).w0 = child.raw;
  else
    entry_mut(prev).next_sibling = child;
  modified_ = true;
  invalidate_from(parent);
}

void RawTree::detach(NodeId id) {
  NodeEntry& e = entry_mut(id);
  const NodeId p = e.parent;
  if (p.is_null()) [[unlikely]]
    fatal("raw_model: there should be a parent");
  const NodeId n = e.next_sibling;
  index_kids(p);
  const NodeId v = nodes_[p.raw].first_child() == id ? NodeId::null() : back_mut(id).prev;
  back_mut(id).prev = NodeId::null();
  if (back_mut(p).last == id) back_mut(p).last = v;
  if (!n.is_null()) back_mut(n).prev = v;
  NodeEntry& d = entry_mut(id);
  d.state = STATE_DETACHED;
  d.parent = NodeId::null();
  d.next_sibling = NodeId::null();
  NodeEntry& pe = entry_mut(p);
  QELVISH_ASSERT(pe.tag != lang_->token_tag, "raw_model: comp spec expected");
  if (pe.first_child() == id) pe.w0 = n.raw;
  if (!v.is_null()) entry_mut(v).next_sibling = n;
  modified_ = true;
  invalidate_from(p);
}

void RawTree::drop_long(NodeId parent) {
  if (!long_) return;
  std::lock_guard lock(long_->mu);
  if (!long_->last.empty()) long_->last.erase(parent.raw);
}

void RawTree::set_after(NodeId parent, NodeId prev, NodeId to) {
  if (prev.is_null())
    nodes_[parent.raw].w0 = to.raw;
  else
    nodes_[prev.raw].next_sibling = to;
}

void RawTree::set_before(NodeId parent, NodeId next, NodeId to) {
  if (next.is_null())
    back_mut(parent).last = to;
  else
    back_mut(next).prev = to;
}

void RawTree::insert_after(NodeId parent, NodeId child, NodeId prev) {
  check_linkable(parent, child, prev);
  NodeEntry& p = entry_mut(parent);
  QELVISH_ASSERT(p.tag != lang_->token_tag, "raw_model: comp spec expected");
  const NodeId before = prev.is_null() ? p.first_child() : nodes_[prev.raw].next_sibling;
  if (kids_indexed(parent)) {
    back_mut(child).prev = prev;
    set_before(parent, before, child);
  } else {
    drop_long(parent);
  }
  set_after(parent, prev, child);
  NodeEntry& c = nodes_[child.raw];
  c.state = STATE_ATTACHED;
  c.parent = parent;
  c.next_sibling = before;
  modified_ = true;
  invalidate_from(parent);
}

void RawTree::detach_after(NodeId id, NodeId prev) {
  NodeEntry& e = entry_mut(id);
  const NodeId p = e.parent;
  if (p.is_null()) [[unlikely]]
    fatal("raw_model: there should be a parent");
  QELVISH_ASSERT(
      prev.is_null() ? nodes_[p.raw].first_child() == id : entry(prev).next_sibling == id,
      "raw_model: {} is not the sibling before {}", prev.raw, id.raw);
  const NodeId n = e.next_sibling;
  if (kids_indexed(p)) {
    back_mut(id).prev = NodeId::null();
    set_before(p, n, prev);
  } else {
    drop_long(p);
  }
  e.state = STATE_DETACHED;
  e.parent = NodeId::null();
  e.next_sibling = NodeId::null();
  set_after(p, prev, n);
  modified_ = true;
  invalidate_from(p);
}

void RawTree::set_root(NodeId id) {
  NodeEntry& e = entry_mut(id);
  QELVISH_ASSERT(e.tag != lang_->token_tag, "raw_model: comp spec expected");
  if (!root_.is_null() && root_ != id) entry_mut(root_).state = STATE_DETACHED;
  nodes_[id.raw].state = STATE_ATTACHED;
  root_ = id;
  modified_ = true;
}

void RawTree::clear_modified() {
  QELVISH_ASSERT(ext_texts_.empty(), "assertion failed: self.ext_strs.is_empty()");
  modified_ = false;
}

NodeId RawTree::clone_subtree(NodeId id) {
  if (is_token(id)) {
    const uint8_t k = entry(id).token_kind;
    std::string t(token_text(id));
    return alloc_token_with_text(k, CowStr(std::move(t)));
  }
  NodeId copy = alloc_node(false, entry(id).tag);
  // Re-read the links after every step: allocation may grow the arena.
  for (NodeId c = entry(id).first_child(); !c.is_null(); c = entry(c).next_sibling) {
    NodeId cc = clone_subtree(c);
    insert_child(copy, cc, NodeId::null());
  }
  return copy;
}

NodeId RawTree::copy_subtree_to(const RawTree& src, NodeId id, RawTree& dst) {
  QELVISH_ASSERT(&src != &dst, "raw_model: copy_subtree_to within one tree");
  return copy_rec(src, id, dst, [](NodeId, NodeId) {});
}

}  // namespace qelvish::core

namespace qelvish::core {

namespace {

// One past the last id of the subtree under `id` in an unedited (preorder) arena.
uint32_t preorder_end(const RawTree& t, NodeId id) {
  for (NodeId n = id; !n.is_null(); n = t.parent(n))
    if (const NodeId s = t.next_sibling(n); !s.is_null()) return s.raw;
  return uint32_t(t.node_count());
}

}  // namespace

RawTree RawTree::with_top_child_replaced(const RawTree& old, NodeId child, const RawTree& part,
                                         NodeId part_node, SharedStr text, int64_t delta,
                                         std::vector<SyntaxError> errs) {
  QELVISH_ASSERT(!old.modified_ && old.ext_texts_.empty() && !part.modified_ &&
                     part.ext_texts_.empty() && old.root_.raw == 0 && part.root_.raw == 0,
                 "raw_model: splice of an edited tree");
  QELVISH_ASSERT(
      old.entry(child).parent == old.root_ && !part.is_token(part_node) && !old.is_token(child),
      "raw_model: splice of a node that is not a top-level composite");
  const uint32_t from = child.raw;
  const uint32_t old_end = preorder_end(old, child);
  const uint32_t part_end = preorder_end(part, part_node);
  const uint32_t part_count = part_end - part_node.raw;
  const int64_t shift_ids = int64_t(part_count) - int64_t(old_end - from);
  const size_t count = size_t(int64_t(old.nodes_.size()) + shift_ids);
  const uint32_t start = old.entry(child).offset;  // the root starts at 0
  const auto moved = [](uint32_t v, int64_t by) { return uint32_t(int64_t(v) + by); };

  RawTree t = with_capacity(*old.lang_, std::move(text), old.url_, 0);
  std::vector<NodeEntry>& out = t.nodes_;
  bool fresh = false;
  out = ArenaPool::get().take(count + count / 16, &fresh);
  // New memory is faulted in by one call, which costs far less than a fault per page on first
  // write; recycled memory is in place already.
  if (fresh) memory::populate(out.data(), count * sizeof(NodeEntry));
  const uint8_t token_tag = old.lang_->token_tag;
  // Before the node: unchanged but for the root's length.
  out.insert(out.end(), old.nodes_.begin(), old.nodes_.begin() + from);
  out[0].w1 = moved(out[0].w1, delta);
  // The node, from the part: ids after `from`, text positions after `start`.
  const int64_t in_part = int64_t(from) - int64_t(part_node.raw);
  for (uint32_t i = part_node.raw; i < part_end; ++i) {
    NodeEntry e = part.nodes_[i];
    if (i == part_node.raw) {
      e.parent = old.root_;
      const NodeId next = old.nodes_[from].next_sibling;
      e.next_sibling = next.is_null() ? next : NodeId{moved(next.raw, shift_ids)};
      e.offset = start;
    } else {
      e.parent = NodeId{moved(e.parent.raw, in_part)};
      if (!e.next_sibling.is_null()) e.next_sibling = NodeId{moved(e.next_sibling.raw, in_part)};
    }
    if (e.tag == token_tag)
      e.w0 += start;
    else if (e.w0 != 0xFFFFFFFFu)
      e.w0 = moved(e.w0, in_part);
    out.push_back(e);
  }
  // After it: ids and the positions of text moved.
  for (uint32_t i = old_end; i < old.nodes_.size(); ++i) {
    NodeEntry e = old.nodes_[i];
    if (e.parent.raw >= old_end) {
      e.parent = NodeId{moved(e.parent.raw, shift_ids)};
    } else {
      e.offset = moved(e.offset, delta);  // a child of the root
    }
    if (!e.next_sibling.is_null()) e.next_sibling = NodeId{moved(e.next_sibling.raw, shift_ids)};
    if (e.tag == token_tag)
      e.w0 = moved(e.w0, delta);
    else if (e.w0 != 0xFFFFFFFFu)
      e.w0 = moved(e.w0, shift_ids);
    out.push_back(e);
  }
  t.errs_ = std::move(errs);
  t.root_ = NodeId{0};
  return t;
}

}  // namespace qelvish::core
