#pragma once
// The identifier records of one resolution: what each identifier token names.
//
// Every file tree of the package gets one table of 32-bit slots indexed by NodeId, in pages of
// kPage slots that are allocated (zeroed) when a slot of theirs is first written: a checker that
// resolves a few declarations of a huge file pays for the pages it touches, not for the whole
// tree, and recording is still a store into an array that the walk visits roughly in source
// order. A slot is empty, marks the token unresolved, marks a FnDecl whose body
// was walked, or holds the index of a record (declaration plus type-switch clause) in a pool of
// fixed-size chunks that never move: a record's address stays valid for the life of the table.
// Nodes of trees the table does not know (none in a normal resolution) go to a small map.
// The tree index and that map live in records.cpp; reads and writes of a known tree's slots are
// inline.
//
// Writes go through a Writer. Writers on different threads may work at once as long as no two of
// them write the slot of one node: each takes whole pool chunks under a lock and touches only
// its own nodes' slots. Reads need no writer and must not overlap writes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "go/ty/resolve/nodes.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

class IdRecords {
  static constexpr std::uint32_t kNone = 0, kUnresolved = 1, kWalked = 2, kFirst = 3;
  // Records per pool chunk. A chunk stays below the allocator's large-block threshold (128 KiB,
  // memory::tune_allocator): a block above it is mapped and unmapped afresh, and every checker of
  // a reference search takes at least one chunk, so each would cost a page fault per page and an
  // unmapping that interrupts every core the process runs on.
  static constexpr std::size_t kChunk = 1024;

  static constexpr std::size_t kPage = 512;

  // The slots of one tree: page pointers allocated up front (null: every slot empty), pages on
  // first write. Writers on several threads may race to allocate one page: the first wins.
  class Slots {
   public:
    explicit Slots(std::size_t n) : n_(n), pages_(alloc_table(page_count(n))) {}
    Slots(Slots&& o) noexcept : n_(std::exchange(o.n_, 0)), pages_(std::move(o.pages_)) {}
    Slots& operator=(Slots&& o) noexcept {
      std::swap(n_, o.n_);
      std::swap(pages_, o.pages_);
      return *this;
    }
    ~Slots() {
      if (pages_)
        for (std::size_t i = 0; i < page_count(n_); ++i)
          delete[] pages_[i].load(std::memory_order_relaxed);
    }

    std::size_t size() const { return n_; }
    // How many slots hold a record or the unresolved mark, as the table's count took them.
    std::size_t filled() const {
      std::size_t n = 0;
      for (std::size_t p = 0; p < page_count(n_); ++p)
        if (const std::uint32_t* page = pages_[p].load(std::memory_order_acquire))
          for (std::size_t i = 0; i < kPage; ++i) n += page[i] != kNone && page[i] != kWalked;
      return n;
    }
    std::uint32_t get(std::uint32_t i) const {
      if (i >= n_) return kNone;
      const std::uint32_t* p = pages_[i / kPage].load(std::memory_order_acquire);
      return p ? p[i % kPage] : kNone;
    }
    // The slot of a node below size(), its page allocated.
    std::uint32_t& at(std::uint32_t i) {
      std::atomic<std::uint32_t*>& a = pages_[i / kPage];
      std::uint32_t* p = a.load(std::memory_order_acquire);
      if (!p) {
        auto* fresh = new std::uint32_t[kPage]();
        if (a.compare_exchange_strong(p, fresh, std::memory_order_acq_rel))
          p = fresh;
        else
          delete[] fresh;
      }
      return p[i % kPage];
    }
    // Room for slots up to n; one writer only (an editable tree that grew).
    void grow(std::size_t n) {
      if (n <= n_) return;
      const std::size_t old = page_count(n_), now = page_count(n);
      if (now > old) {
        auto t = alloc_table(now);
        for (std::size_t i = 0; i < old; ++i)
          t[i].store(pages_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        pages_ = std::move(t);
      }
      n_ = n;
    }

   private:
    static std::size_t page_count(std::size_t n) { return (n + kPage - 1) / kPage; }
    static std::unique_ptr<std::atomic<std::uint32_t*>[]> alloc_table(std::size_t pages) {
      auto t = std::make_unique<std::atomic<std::uint32_t*>[]>(pages);
      for (std::size_t i = 0; i < pages; ++i) t[i].store(nullptr, std::memory_order_relaxed);
      return t;
    }

    std::size_t n_ = 0;
    std::unique_ptr<std::atomic<std::uint32_t*>[]> pages_;
  };

  struct File {
    const core::RawTree* tree;
    Slots slots;
  };

 public:
  struct Rec {
    DeclRef decl;
    std::optional<core::NodeId> ts_case;
  };
  static_assert(kChunk * sizeof(Rec) <= std::size_t(96) << 10, "a chunk is a small block");

  IdRecords();
  ~IdRecords();
  IdRecords(IdRecords&&) noexcept;
  IdRecords& operator=(IdRecords&&) noexcept;

  // Gives a tree its table; a tree added twice keeps its first one.
  void add_tree(const core::RawTree* tree, std::size_t node_count);

  // Gives `now` the table of `old` afresh (every slot empty), for a tree that replaces `old` in
  // the package: what the old tree's tokens were recorded with is forgotten. The records
  // themselves stay in the pool (they may be shared with other tokens). A tree the table does
  // not know is added.
  void replace_tree(const core::RawTree* old, const core::RawTree* now, std::size_t node_count);

  // The record of a token; null when it has none or is unresolved.
  const Rec* rec(const NodeKey& k) const {
    const std::uint32_t s = slot(k);
    return s >= kFirst ? &at(s - kFirst) : nullptr;
  }
  bool is_unresolved(const NodeKey& k) const { return slot(k) == kUnresolved; }
  bool is_walked(const NodeKey& k) const { return slot(k) == kWalked; }
  // How many tokens have a record, resolved or unresolved.
  std::size_t count() const { return count_; }

  class Writer {
   public:
    explicit Writer(IdRecords& t) : t_(t) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
      flush();
      release_chunk();
    }

    // Records what a token names (none: unresolved); a later record replaces an earlier one.
    void set(const NodeKey& k, std::optional<DeclRef> decl, std::optional<core::NodeId> ts) {
      if (decl)
        set_index(k, add(Rec{std::move(*decl), ts}));
      else
        put(k, kUnresolved);
    }
    // Adds a record to the pool without giving it to a token; its index never changes.
    std::uint32_t add(Rec r) {
      if (!chunk_ || chunk_->size() == kChunk) take_chunk();
      const std::uint32_t i = base_ + static_cast<std::uint32_t>(chunk_->size());
      chunk_->push_back(std::move(r));
      return i;
    }
    // Gives a token the record at a pool index (from add); several tokens may share one.
    void set_index(const NodeKey& k, std::uint32_t i) { put(k, kFirst + i); }
    // Marks a FnDecl's body as walked; false when it was marked before.
    bool mark_walked(const NodeKey& k) {
      if (std::uint32_t* s = slot(k)) {
        if (*s == kWalked) return false;
        *s = kWalked;
        return true;
      }
      return t_.mark_walked_overflow(k);
    }
    // Adds this writer's count to the table; done by the destructor too.
    void flush() {
      if (added_ == 0) return;
      std::lock_guard lock(*t_.mu_);
      t_.count_ += added_;
      added_ = 0;
    }

   private:
    void put(const NodeKey& k, std::uint32_t v) {
      if (std::uint32_t* s = slot(k)) {
        if (*s == kNone) ++added_;
        *s = v;
        return;
      }
      t_.put_overflow(k, v);
    }
    std::uint32_t* slot(const NodeKey& k) {
      if (k.tree != tree_) {
        tree_ = k.tree;
        file_ = t_.find_file(k.tree);
      }
      if (!file_) return nullptr;
      // An editable tree may have grown since the table was sized; only one writer works on it.
      if (k.id.raw >= file_->slots.size()) file_->slots.grow(k.id.raw + 1);
      return &file_->slots.at(k.id.raw);
    }
    // A writer that ends leaves its chunk's free room to the next one, so that the many
    // short-lived writers of the type checker (one per recorded selector) share chunks.
    void release_chunk() {
      if (!chunk_ || chunk_->size() == kChunk) return;
      std::lock_guard lock(*t_.mu_);
      if (!t_.spare_ || t_.spare_->size() > chunk_->size()) {
        t_.spare_ = chunk_;
        t_.spare_base_ = base_;
      }
      chunk_ = nullptr;
    }
    void take_chunk() {
      std::lock_guard lock(*t_.mu_);
      if (t_.spare_ && t_.spare_ != chunk_ && t_.spare_->size() < kChunk) {
        chunk_ = t_.spare_;
        base_ = t_.spare_base_;
        t_.spare_ = nullptr;
        return;
      }
      base_ = static_cast<std::uint32_t>(t_.chunks_.size() * kChunk);
      auto c = std::make_unique<std::vector<Rec>>();
      c->reserve(kChunk);
      chunk_ = c.get();
      t_.chunks_.push_back(std::move(c));
    }

    IdRecords& t_;
    const core::RawTree* tree_ = nullptr;
    File* file_ = nullptr;
    std::vector<Rec>* chunk_ = nullptr;
    std::uint32_t base_ = 0;
    std::size_t added_ = 0;
  };

 private:
  // The tree index and the overflow map (records.cpp).
  struct Index;

  std::uint32_t slot(const NodeKey& k) const;
  const Rec& at(std::uint32_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  // The table of a known tree; null for any other.
  File* find_file(const core::RawTree* tree);
  // Writes of nodes of trees the table does not know, under the lock.
  void put_overflow(const NodeKey& k, std::uint32_t v);
  bool mark_walked_overflow(const NodeKey& k);

  std::vector<File> files_;
  std::unique_ptr<Index> idx_;
  std::vector<std::unique_ptr<std::vector<Rec>>> chunks_;
  std::size_t count_ = 0;
  // A partly filled chunk that no writer holds; the next writer to need room takes it.
  std::vector<Rec>* spare_ = nullptr;
  std::uint32_t spare_base_ = 0;
  // Guards the chunk list, the overflow map and the count while writers share the table.
  std::unique_ptr<std::mutex> mu_ = std::make_unique<std::mutex>();
};

}  // namespace qelvish::go_ty
