#include "core/core/model/raw/raw_tree.hpp"

#include <algorithm>
#include <mutex>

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

  // An empty arena with room for `capacity` nodes, recycled when one is large enough.
  std::vector<NodeEntry> take(size_t capacity) {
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
}  // namespace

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
  ext_strs_ = std::move(o.ext_strs_);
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
  if (e.text_start() == TEXT_IN_EXT && e.text_len() == TEXT_IN_EXT) {
    auto it = ext_strs_.find(id);
    if (it == ext_strs_.end()) [[unlikely]]
      fatal("no entry found for key");
    return it->second;
  }
  return source_slice(e.text_start(), e.text_len());
}

uint32_t RawTree::len(NodeId id) const {
  const NodeEntry& e = entry(id);
  if (e.tag == lang_->token_tag) {
    if (e.text_start() == TEXT_IN_EXT && e.text_len() == TEXT_IN_EXT)
      return uint32_t(token_text(id).size());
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
  m.w2 = sum;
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
    if (e.first_child() == e.last_child()) {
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
    if (e.tag == lang_->token_tag || e.w2 == NOT_CALCULATED) return;
    e.w2 = NOT_CALCULATED;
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
    return id;
  }
  QELVISH_ASSERT(nodes_.size() < 0xFFFFFFFFu, "raw_model: arena full");
  nodes_.push_back(fresh);
  return NodeId{uint32_t(nodes_.size() - 1)};
}

NodeId RawTree::new_token(uint8_t kind, std::string_view text) {
  NodeId id = alloc_node(true, kind);
  ext_strs_.try_emplace(id).first->second.assign(text);
  return id;
}

NodeId RawTree::alloc_token_with_text(uint8_t kind, CowStr text) {
  NodeId id = alloc_node(true, kind);
  ext_strs_.insert_or_assign(id, std::move(text).into_string());
  return id;
}

void RawTree::set_token_text(NodeId id, std::string_view text) {
  QELVISH_ASSERT(is_token(id), "assertion failed: matches!(self.kind(id), NodeKind::Token(_))");
  // Assigned in place: a token set again keeps its buffer.
  ext_strs_.try_emplace(id).first->second.assign(text);
  NodeEntry& e = entry_mut(id);
  QELVISH_ASSERT(e.tag == lang_->token_tag, "raw_model: token spec expected");
  e.w0 = TEXT_IN_EXT;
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
  e.w2 = len;
  e.offset = offset;
}

void RawTree::set_token_span(NodeId id, uint32_t start, uint32_t len, uint32_t offset) {
  NodeEntry& e = entry_mut(id);
  QELVISH_ASSERT(e.tag == lang_->token_tag, "raw_model: token spec expected");
  e.w0 = start;
  e.w1 = len;
  e.offset = offset;
}

void RawTree::insert_child(NodeId parent, NodeId child, NodeId before) {
  QELVISH_ASSERT(parent != child, "raw_model: a node can't be its own child");
  // Linking an attached node or anchoring at a node of another parent would
  // corrupt the child lists.
  QELVISH_ASSERT(entry(child).parent.is_null() && child != root_,
                 "raw_model: node {} should be detached first", child.raw);
  QELVISH_ASSERT(before.is_null() || entry(before).parent == parent,
                 "raw_model: anchor {} is not a child of {}", before.raw, parent.raw);
  if (!before.is_null()) {
    NodeEntry& b = entry_mut(before);
    const NodeId v = b.prev_sibling;
    b.prev_sibling = child;
    NodeEntry& c = nodes_[child.raw];
    c.state = STATE_ATTACHED;
    c.parent = parent;
    c.next_sibling = before;
    c.prev_sibling = v;
    if (!v.is_null()) entry_mut(v).next_sibling = child;
    NodeEntry& p = entry_mut(parent);
    QELVISH_ASSERT(p.tag != lang_->token_tag, "raw_model: comp spec expected");
    if (p.first_child() == before) p.w0 = child.raw;
  } else {
    NodeEntry& p = entry_mut(parent);
    QELVISH_ASSERT(p.tag != lang_->token_tag, "raw_model: comp spec expected");
    const NodeId v = p.last_child();
    p.w1 = child.raw;
    if (p.first_child().is_null()) p.w0 = child.raw;
    NodeEntry& c = nodes_[child.raw];
    c.state = STATE_ATTACHED;
    c.parent = parent;
    c.next_sibling = NodeId::null();
    c.prev_sibling = v;
    if (!v.is_null()) entry_mut(v).next_sibling = child;
  }
  modified_ = true;
  invalidate_from(parent);
}

void RawTree::detach(NodeId id) {
  NodeEntry& e = entry_mut(id);
  const NodeId p = e.parent;
  if (p.is_null()) [[unlikely]]
    fatal("raw_model: there should be a parent");
  const NodeId n = e.next_sibling;
  const NodeId v = e.prev_sibling;
  e.state = STATE_DETACHED;
  e.parent = NodeId::null();
  e.next_sibling = NodeId::null();
  e.prev_sibling = NodeId::null();
  NodeEntry& pe = entry_mut(p);
  QELVISH_ASSERT(pe.tag != lang_->token_tag, "raw_model: comp spec expected");
  if (pe.first_child() == id) pe.w0 = n.raw;
  if (pe.last_child() == id) pe.w1 = v.raw;
  if (!v.is_null()) entry_mut(v).next_sibling = n;
  if (!n.is_null()) entry_mut(n).prev_sibling = v;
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
  QELVISH_ASSERT(ext_strs_.empty(), "assertion failed: self.ext_strs.is_empty()");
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
