#pragma once
// The identifier records of one resolution: what each identifier token names.
//
// Every file tree of the package gets one dense table of 32-bit slots indexed by NodeId, sized
// once from the tree's node count, so recording is a store into an array that the walk visits
// roughly in source order. A slot is empty, marks the token unresolved, marks a FnDecl whose body
// was walked, or holds the index of a record (declaration plus type-switch clause) in a pool of
// fixed-size chunks that never move: a record's address stays valid for the life of the table.
// Nodes of trees the table does not know (none in a normal resolution) go to a small map.
//
// Writes go through a Writer. Writers on different threads may work at once as long as no two of
// them write the slot of one node: each takes whole pool chunks under a lock and touches only
// its own nodes' slots. Reads need no writer and must not overlap writes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/ty/resolve/nodes.hpp"
#include "go/ty/ty/decl_ref.hpp"

namespace qelvish::go_ty {

class IdRecords {
  static constexpr std::uint32_t kNone = 0, kUnresolved = 1, kWalked = 2, kFirst = 3;
  static constexpr std::size_t kChunk = 2048;

  struct File {
    const core::RawTree* tree;
    std::vector<std::uint32_t> slots;
  };

 public:
  struct Rec {
    DeclRef decl;
    std::optional<core::NodeId> ts_case;
  };

  IdRecords() = default;
  IdRecords(IdRecords&&) noexcept = default;
  IdRecords& operator=(IdRecords&&) noexcept = default;

  // Gives a tree its dense table; a tree added twice keeps its first one.
  void add_tree(const core::RawTree* tree, std::size_t node_count) {
    if (index_.contains(tree)) return;
    index_.emplace(tree, static_cast<std::uint32_t>(files_.size()));
    files_.push_back(File{tree, std::vector<std::uint32_t>(node_count, kNone)});
  }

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
      std::lock_guard lock(*t_.mu_);
      auto [it, fresh] = t_.overflow_.try_emplace(k, kWalked);
      if (!fresh && it->second == kWalked) return false;
      it->second = kWalked;
      return true;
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
      std::lock_guard lock(*t_.mu_);
      auto [it, fresh] = t_.overflow_.try_emplace(k, v);
      if (fresh)
        ++t_.count_;
      else
        it->second = v;
    }
    std::uint32_t* slot(const NodeKey& k) {
      if (k.tree != tree_) {
        tree_ = k.tree;
        auto it = t_.index_.find(k.tree);
        file_ = it == t_.index_.end() ? nullptr : &t_.files_[it->second];
      }
      if (!file_) return nullptr;
      // An editable tree may have grown since the table was sized; only one writer works on it.
      if (k.id.raw >= file_->slots.size()) file_->slots.resize(k.id.raw + 1, kNone);
      return &file_->slots[k.id.raw];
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
  std::uint32_t slot(const NodeKey& k) const {
    auto it = index_.find(k.tree);
    if (it == index_.end()) {
      auto o = overflow_.find(k);
      return o == overflow_.end() ? kNone : o->second;
    }
    const File& f = files_[it->second];
    return k.id.raw < f.slots.size() ? f.slots[k.id.raw] : kNone;
  }
  const Rec& at(std::uint32_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }

  std::vector<File> files_;
  absl::flat_hash_map<const core::RawTree*, std::uint32_t> index_;
  NodeMap<std::uint32_t> overflow_;
  std::vector<std::unique_ptr<std::vector<Rec>>> chunks_;
  std::size_t count_ = 0;
  // A partly filled chunk that no writer holds; the next writer to need room takes it.
  std::vector<Rec>* spare_ = nullptr;
  std::uint32_t spare_base_ = 0;
  // Guards the chunk list, the overflow map and the count while writers share the table.
  std::unique_ptr<std::mutex> mu_ = std::make_unique<std::mutex>();
};

}  // namespace qelvish::go_ty
