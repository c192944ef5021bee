#pragma once
// The node arena: every syntax tree (Go and Protocol Buffers alike) is one
// RawTree, a flat array of fixed-size NodeEntry records linked by NodeIds,
// plus the source text, the parse errors and the texts of edited tokens.
//
// Positions are stored relative to the parent, so edits only clear the cached
// lengths of the changed place's ancestors; compute_len() repairs them.
// Trees shared between threads (RawNode) are never edited; editable trees
// (StModel) belong to one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/core/model/raw/node.hpp"

namespace qelvish::core {

// A tree shared through a SharedTree (std::make_shared) knows its owner, so that a borrowed
// handle (RawRef) can become an owning one (RawNode) again.
class RawTree : public std::enable_shared_from_this<RawTree> {
 public:
  // An empty arena with room for `capacity` nodes; takes over text and url.
  static RawTree with_capacity(const Lang& lang, SharedStr text, UrlRef url, size_t capacity);

  RawTree(RawTree&&) noexcept;
  RawTree& operator=(RawTree&&) noexcept;
  // Gives the arena's memory to the next tree built (see with_capacity).
  ~RawTree();
  RawTree(const RawTree&) = delete;
  RawTree& operator=(const RawTree&) = delete;

  // ---- fields ----
  const Lang& lang() const { return *lang_; }
  NodeId root() const { return root_; }
  const std::vector<SyntaxError>& errs() const { return errs_; }
  std::vector<SyntaxError>& errs_mut() { return errs_; }
  const UrlRef& url() const { return url_; }
  const SharedStr& source() const { return text_; }  // the text the tree was built from
  bool modified() const { return modified_; }
  uint64_t free_count() const { return free_count_; }
  NodeId free_head() const { return free_head_; }
  // The texts of tokens that were set or created by edits: how many tokens have one, and
  // whether `id` does. Such a token's entry says TEXT_IN_EXT and holds the index of its text
  // in its first word: a layout of a large file sets tens of
  // thousands of them, and every read of such a token finds its text without a search.
  size_t ext_count() const { return ext_texts_.size(); }
  bool has_ext_text(NodeId id) const { return ext_index(entry(id)) < ext_texts_.size(); }
  size_t node_count() const { return nodes_.size(); }

  // The entry of `id`; an id outside the arena is a broken invariant.
  const NodeEntry& entry(NodeId id) const {
    if (id.raw >= nodes_.size()) [[unlikely]]
      out_of_range(id);
    return nodes_[id.raw];
  }

  // ---- queries ----
  bool is_token(NodeId id) const { return entry(id).tag == lang_->token_tag; }
  NodeKind kind(NodeId id) const {
    const NodeEntry& e = entry(id);
    return e.tag == lang_->token_tag ? NodeKind::token_of(e.token_kind)
                                     : NodeKind::composite(e.tag);
  }
  NodeId parent(NodeId id) const { return entry(id).parent; }
  NodeId next_sibling(NodeId id) const { return entry(id).next_sibling; }
  // Kept for the children of a parent once an edit linked or unlinked one of them; else found
  // by a walk from the parent's first child (linear in the number of siblings).
  NodeId prev_sibling(NodeId id) const;
  // First / last child; null for tokens and childless composites.
  NodeId first_child(NodeId id) const {
    const NodeEntry& e = entry(id);
    return e.tag == lang_->token_tag ? NodeId::null() : e.first_child();
  }
  // Kept once an edit linked or unlinked a child; else found by a walk over the children.
  NodeId last_child(NodeId id) const;
  uint32_t offset(NodeId id) const { return entry(id).offset; }
  uint8_t state(NodeId id) const { return entry(id).state; }
  bool has_len(NodeId id) const {
    const NodeEntry& e = entry(id);
    return e.tag != lang_->token_tag && e.len() != NOT_CALCULATED;
  }

  // Length in bytes without computing anything; a stale composite is a broken invariant.
  uint32_t len(NodeId id) const;
  // Length, computing every missing length (and child offset) below `id`.
  uint32_t compute_len(NodeId id);
  // Absolute start (summed up to the top ancestor) and length.
  TextRange range(NodeId id) const;
  // Absolute start only (same walk as range()).
  uint32_t abs_start(NodeId id) const;
  // A token's own text (borrowed from the source text or the edited texts).
  std::string_view token_text(NodeId id) const;
  // The node's text: borrowed for tokens and single-child chains, owned otherwise.
  CowStr text(NodeId id) const;
  void append_text(NodeId id, std::string& buf) const;
  // Whole text: the source itself while unmodified, rebuilt from the root otherwise.
  SharedStr full_text() const;
  // Deepest node of the subtree of `id` containing `offset` (relative to id's start).
  NodeId leaf_at(NodeId id, uint64_t offset) const;

  // Leaves in document order (a leaf is a token or a childless composite).
  NodeId first_leaf(NodeId id) const;
  NodeId last_leaf(NodeId id) const;
  NodeId next_leaf(NodeId id) const;  // null at the end of the tree
  NodeId prev_leaf(NodeId id) const;  // null at the start
  // Topmost ancestor (the node itself when it has no parent).
  NodeId top(NodeId id) const;
  // The leaves touching `offset` (relative to id's start): none, one, or the
  // one ending there and the next one.
  struct LeafPair {
    NodeId ids[2];
    uint8_t count = 0;
  };
  LeafPair tokens_at_offset(NodeId id, uint64_t offset) const;

  // ---- edits ----
  NodeId alloc_node(bool is_token, uint8_t kind);
  NodeId new_token(uint8_t kind, std::string_view text);
  NodeId alloc_token_with_text(uint8_t kind, CowStr text);
  void set_token_text(NodeId id, std::string_view text);
  // As set_token_text for a text that outlives the tree (a constant): the token views it where
  // it lies, without a copy.
  void set_token_text_static(NodeId id, std::string_view text);
  void set_kind(NodeId id, uint8_t kind);
  void set_len_offset(NodeId id, uint32_t len, uint32_t offset);
  void set_token_span(NodeId id, uint32_t start, uint32_t len, uint32_t offset);
  // Links a detached child before `before`, or last when `before` is null.
  void insert_child(NodeId parent, NodeId child, NodeId before);
  void detach(NodeId id);
  // As insert_child and detach, for a caller that walks the children and knows the sibling
  // before the place (null at the start): no walk over the parent's other children, and no
  // back links made for a parent that had none (a layout edits tens of thousands of parents).
  void insert_after(NodeId parent, NodeId child, NodeId prev);
  void detach_after(NodeId id, NodeId prev);
  void set_root(NodeId id);
  void clear_modified();
  // A copy of a tree whose structure and texts were never edited (a builder's tree): the same
  // node records under the same ids, for a fraction of a new parse; none for an edited tree.
  // Reads only, so a shared tree can be copied from any thread.
  std::optional<RawTree> pristine_copy() const;
  // Copies; each returns the detached top node of the copy.
  NodeId clone_subtree(NodeId id);
  static NodeId copy_subtree_to(const RawTree& src, NodeId id, RawTree& dst);
  // As copy_subtree_to, recording (source id, copy id) for every copied node.
  template <typename Map>
  static NodeId copy_subtree_to_with_map(const RawTree& src, NodeId id, RawTree& dst, Map& map) {
    return copy_rec(src, id, dst, [&](NodeId s, NodeId c) { map.insert_or_assign(s, c); });
  }

  // The tree of a text that differs from `old`'s only inside its top-level node `child` (a
  // child of the root), from the parts that did not change: `old`'s nodes before `child` as they
  // are, the subtree under `part_node` of `part` (a tree of the new text of `child` alone, which
  // starts at `child`'s start), then `old`'s nodes after `child` with their ids moved by the
  // change in node count and their positions by `delta` (the new text's length minus the old
  // one's). Nodes are laid out as the builder lays them out (preorder), so the result equals a
  // tree built from `text` when the parse of the new text would read that one node differently
  // and nothing else. Both inputs must be unedited trees from the builder; `errs` are the new
  // tree's errors.
  static RawTree with_top_child_replaced(const RawTree& old, NodeId child, const RawTree& part,
                                         NodeId part_node, SharedStr text, int64_t delta,
                                         std::vector<SyntaxError> errs);

  // Builder fast path: append a node without checks (capacity reserved).
  NodeEntry& raw_entry(NodeId id) { return nodes_[id.raw]; }

 private:
  RawTree();
  NodeEntry& entry_mut(NodeId id) {
    if (id.raw >= nodes_.size()) [[unlikely]]
      out_of_range(id);
    return nodes_[id.raw];
  }
  [[noreturn]] void out_of_range(NodeId id) const;
  void invalidate_from(NodeId p);
  // The links the entries leave out (previous sibling, last child), kept in back_ for the
  // children of the parents that an edit linked or unlinked a child under, and for those
  // parents, so that edits and reverse walks there stay constant-time.
  struct BackLinks {
    NodeId prev;
    NodeId last;
  };
  static constexpr uint32_t kBackShift = 10;  // ids per page of back_: 1 << kBackShift
  // The links of `id`: null while its page was never made; made (null links) on demand.
  const BackLinks* back_of(NodeId id) const {
    const size_t page = id.raw >> kBackShift;
    return page < back_.size() && back_[page] ? &back_[page][id.raw & ((1u << kBackShift) - 1)]
                                              : nullptr;
  }
  BackLinks& back_mut(NodeId id);
  // Whether the links of `parent`'s children are kept (trivially so when it has none), and
  // keeps them (one walk over the children).
  bool kids_indexed(NodeId parent) const;
  void index_kids(NodeId parent);
  // Links the detached `child` after `prev`, the last child of `parent` (first when null).
  void link_after(NodeId parent, NodeId child, NodeId prev);
  // An edit of the children of `parent` whose back links are not kept: the long-list links
  // made for them before are stale.
  void drop_long(NodeId parent);
  // The link to the child after `prev` (the first child when null) becomes `to`; the back link
  // to the child before `next` (the last child when null) becomes `to`.
  void set_after(NodeId parent, NodeId prev, NodeId to);
  void set_before(NodeId parent, NodeId next, NodeId to);
  // Fails unless `child` is detached and `anchor` (when not null) is a child of `parent`.
  void check_linkable(NodeId parent, NodeId child, NodeId anchor) const;
  std::string_view source_slice(uint32_t start, uint32_t len) const;
  // Stores `text` as the text of the token `e`: in its old room when it fits, else in new room.
  void put_ext(NodeEntry& e, std::string_view text);
  // The index of a token's edited text; past the end of ext_texts_ for a text in the source.
  static uint32_t ext_index(const NodeEntry& e) { return e.text_in_ext() ? e.w0 : TEXT_IN_EXT; }

  template <typename F>
  static NodeId copy_rec(const RawTree& src, NodeId id, RawTree& dst, const F& record) {
    NodeId copy;
    if (src.is_token(id)) {
      copy = dst.alloc_token_with_text(src.entry(id).token_kind, CowStr(src.token_text(id)));
      record(id, copy);
      return copy;
    }
    copy = dst.alloc_node(false, src.entry(id).tag);
    record(id, copy);
    NodeId last;
    for (NodeId c = src.entry(id).first_child(); !c.is_null(); c = src.entry(c).next_sibling) {
      NodeId cc = copy_rec(src, c, dst, record);
      dst.link_after(copy, cc, last);
      last = cc;
    }
    return copy;
  }

  friend class TreeAssembler;

  const Lang* lang_ = nullptr;
  std::vector<NodeEntry> nodes_;
  std::vector<SyntaxError> errs_;
  SharedStr text_;
  UrlRef url_;
  uint64_t free_count_ = 0;
  // Where the text of a token set or created by an edit lies: `cap` bytes of ext_blocks_, of
  // which the first `len` are the text; or, with `cap` 0, a constant that is never written.
  struct ExtText {
    char* data = nullptr;
    uint32_t len = 0;
    uint32_t cap = 0;
  };
  // The records by index, in chunks of a fixed count: a file that gets tens of thousands of
  // texts grows no large array. The first chunk grows as needed, so that a tree with a few
  // texts holds little; the others are blocks of a pool that trees give back when they go,
  // since fresh memory costs a page fault per page on its first write.
  class ExtTexts {
   public:
    ExtTexts() = default;
    ExtTexts(ExtTexts&& o) noexcept { *this = std::move(o); }
    ExtTexts& operator=(ExtTexts&& o) noexcept;
    ~ExtTexts();
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ExtText& operator[](uint32_t i) { return chunks_[i >> kShift][i & kMask]; }
    const ExtText& operator[](uint32_t i) const { return chunks_[i >> kShift][i & kMask]; }
    // Appends an empty record; returns its index.
    uint32_t add();

   private:
    static constexpr unsigned kShift = 12;  // 4096 records of 16 bytes: one pool block
    static constexpr uint32_t kMask = (uint32_t(1) << kShift) - 1;
    void release();
    std::vector<ExtText> first_;
    std::vector<ExtText*> chunks_;  // first_.data(), then pool blocks
    uint32_t size_ = 0;
  };
  ExtTexts ext_texts_;
  // The storage of the edited texts: blocks filled in turn, each twice the size of the last up
  // to a pool block (a long text gets a block of its own). They never move and live as long as
  // the tree, so that the views token_text() hands out survive the edits of other tokens, and a
  // layout costs no allocation per token. Room a text leaves when it is replaced by a longer
  // one stays until the tree goes.
  class TextBlocks {
   public:
    TextBlocks() = default;
    TextBlocks(TextBlocks&& o) noexcept { *this = std::move(o); }
    TextBlocks& operator=(TextBlocks&& o) noexcept;
    ~TextBlocks();
    // `n` bytes of room that stay where they are while the blocks live.
    char* room(size_t n);

   private:
    struct Block {
      char* p;
      bool pooled;
    };
    void release();
    std::vector<Block> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
    size_t last_ = 0;  // the size of the last block that is filled in turn
  };
  TextBlocks ext_blocks_;
  // The back links (see BackLinks), in pages made on first use: none while the tree is as the
  // parser built it, and few when an edit touched few parents.
  std::vector<std::unique_ptr<BackLinks[]>> back_;
  // Back links of the long child lists that no edit touched (a file's thousands of top-level
  // declarations, a block or literal of thousands of elements), made the first time a reverse
  // step there would walk far, so that reverse walks over such a list stay linear. Readers of
  // a shared tree may ask from any thread: the links are made and read under a lock.
  struct LongLists;
  static constexpr uint32_t kLongWalk = 64;
  NodeId long_prev(NodeId parent, NodeId id) const;
  NodeId long_last(NodeId parent) const;
  std::unique_ptr<LongLists> long_;
  NodeId free_head_;
  NodeId root_;
  bool modified_ = false;
};

// Walks of (tree, id) that yield ids; what algorithms use inside a walk.
class IdChildren {
 public:
  IdChildren(const RawTree& t, NodeId parent) : t_(&t), cur_(t.first_child(parent)) {}
  struct Sentinel {};
  struct It {
    const RawTree* t;
    NodeId cur;
    NodeId operator*() const { return cur; }
    It& operator++() {
      cur = t->next_sibling(cur);
      return *this;
    }
    bool operator==(Sentinel) const { return cur.is_null(); }
  };
  It begin() const { return It{t_, cur_}; }
  Sentinel end() const { return {}; }

 private:
  const RawTree* t_;
  NodeId cur_;
};

// Pre-order walk of the subtree of `root`, the root included.
class IdDescendants {
 public:
  IdDescendants(const RawTree& t, NodeId root) : t_(&t), root_(root), next_(root) {}
  NodeId next() {
    NodeId n = next_;
    if (n.is_null()) return n;
    next_ = step(n);
    return n;
  }

 private:
  NodeId step(NodeId n) const {
    NodeId fc = t_->first_child(n);
    if (!fc.is_null()) return fc;
    NodeId c = n;
    for (;;) {
      if (c == root_) return NodeId::null();
      NodeId s = t_->next_sibling(c);
      if (!s.is_null()) return s;
      c = t_->parent(c);
      if (c.is_null() || c == root_) return NodeId::null();
    }
  }
  const RawTree* t_;
  NodeId root_;
  NodeId next_;
};

}  // namespace qelvish::core
