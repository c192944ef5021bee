#pragma once
// The sharded concurrent hash map under the versioned maps, key hashing, and `Shared<T>`,
// a shared immutable handle hashed and compared by content.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <xxhash.h>

#include "core/vdata/shard_fwd.hpp"

namespace qelvish::vdata {

// Hashes keys by content: texts with XXH3 over their bytes, other types with the abseil hash
// (they opt in with AbslHashValue). Transparent: every text type hashes alike, so a map keyed
// by std::string is searched with a std::string_view, and Shared<T> hashes as its T does.
struct VHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return XXH3_64bits(s.data(), s.size()); }
  template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view>) size_t operator()(const T& t) const {
    return absl::Hash<T>{}(t);
  }
  template <class T>
  size_t operator()(const Shared<T>& s) const {
    return (*this)(*s);
  }
};

struct VEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a == b;
  }
};

// A shared handle to an immutable T, hashed and compared by content (identity first).
template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(std::shared_ptr<const T> p) : p_(std::move(p)) {}
  template <class... Args>
  static Shared make(Args&&... args) {
    return Shared(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  const T* get() const { return p_.get(); }
  const std::shared_ptr<const T>& ptr() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  friend bool operator==(const Shared& a, const Shared& b) {
    if (a.p_ == b.p_) return true;
    if (!a.p_ || !b.p_) return false;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const Shared& a, const T& b) { return a.p_ && *a.p_ == b; }

  // Hashes exactly as the bare T does, so lookups by T find Shared<T> keys.
  template <class H>
  friend H AbslHashValue(H h, const Shared& s) {
    return H::combine(std::move(h), *s.p_);
  }

 private:
  std::shared_ptr<const T> p_;
};

// The shard count of every versioned map in the process: the processors available times four,
// rounded up to a power of two. Computed once.
size_t shard_count();

// The number of reader slots of SlotShardLocks: the processors available rounded up to a power
// of two. Computed once.
size_t reader_slot_count();

// This thread's reader slot (threads are numbered on first use; slots wrap around).
size_t this_thread_reader_slot();

// Reader-writer locks for the shards of one map, built for many concurrent point reads.
// Each reader slot owns a cache-line-aligned row of counters, one per shard: a reader raises
// its own counter and checks the shard's writer flag, so readers on different threads never
// write to a shared cache line. A writer raises the flag and waits until every slot's counter
// for the shard has drained. Writers are rare (the state thread) and short.
class SlotShardLocks {
 public:
  explicit SlotShardLocks(size_t shards);

  void lock_shared(size_t shard) const {
    auto& cnt = counter(this_thread_reader_slot(), shard);
    for (;;) {
      cnt.fetch_add(1, std::memory_order_seq_cst);
      if (!writers_[shard].flag.load(std::memory_order_seq_cst)) return;
      cnt.fetch_sub(1, std::memory_order_release);
      wait_while_writing(shard);
    }
  }
  void unlock_shared(size_t shard) const {
    counter(this_thread_reader_slot(), shard).fetch_sub(1, std::memory_order_release);
  }
  void lock(size_t shard);
  void unlock(size_t shard) { writers_[shard].flag.store(false, std::memory_order_release); }

 private:
  static constexpr size_t kPerLine = 16;
  struct alignas(64) Line {
    std::atomic<std::uint32_t> c[kPerLine];
  };
  struct alignas(64) Writer {
    std::atomic<bool> flag{false};
  };
  std::atomic<std::uint32_t>& counter(size_t slot, size_t shard) const {
    return lines_[slot * row_ + shard / kPerLine].c[shard % kPerLine];
  }
  void wait_while_writing(size_t shard) const;

  size_t slots_;
  size_t row_;  // cache lines per slot
  std::unique_ptr<Line[]> lines_;
  std::unique_ptr<Writer[]> writers_;
};

// One std::shared_mutex per shard (kept for comparison in the benchmarks).
class MutexShardLocks {
 public:
  explicit MutexShardLocks(size_t shards) : mu_(shards) {}
  void lock_shared(size_t shard) const { mu_[shard].m.lock_shared(); }
  void unlock_shared(size_t shard) const { mu_[shard].m.unlock_shared(); }
  void lock(size_t shard) { mu_[shard].m.lock(); }
  void unlock(size_t shard) { mu_[shard].m.unlock(); }

 private:
  struct alignas(64) M {
    std::shared_mutex m;
  };
  mutable std::vector<M> mu_;
};

// A concurrent hash map split into shards, each an abseil table under its own reader-writer
// lock. The shard of a key comes from the top bits of its hash; the table positions its entries
// by the low bits, so the two choices stay independent.
template <class K, class T, class Hash = VHash, class Eq = VEq, class Locks = SlotShardLocks>
class ShardedMap {
 public:
  using Table = absl::flat_hash_map<K, T, Hash, Eq>;

  ShardedMap() : n_(shard_count()), shift_(64 - std::countr_zero(n_)), locks_(n_), shards_(n_) {}

  size_t size() const { return n_; }

  template <class Q>
  size_t hash_of(const Q& k) const {
    return Hash{}(k);
  }
  size_t shard_of_hash(size_t h) const {
    return static_cast<size_t>(static_cast<std::uint64_t>(h) >> shift_);
  }

  // Runs f(const T*) under the shared lock of k's shard; nullptr when k is absent.
  template <class Q, class F>
  decltype(auto) read(const Q& k, F&& f) const {
    size_t h = hash_of(k);
    size_t i = shard_of_hash(h);
    SharedGuard g(locks_, i);
    const Table& t = shards_[i].table;
    auto it = t.find(k, h);
    return f(it == t.end() ? static_cast<const T*>(nullptr) : &it->second);
  }

  // Runs f(Table&, iterator) under the exclusive lock of k's shard; the iterator is end() when
  // k is absent.
  template <class Q, class F>
  decltype(auto) write(const Q& k, F&& f) {
    size_t h = hash_of(k);
    size_t i = shard_of_hash(h);
    ExclusiveGuard g(locks_, i);
    Table& t = shards_[i].table;
    return f(t, t.find(k, h));
  }

  // Visits every entry, one shard at a time under its shared lock: f(const K&, const T&).
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < n_; ++i) {
      SharedGuard g(locks_, i);
      for (const auto& [k, t] : shards_[i].table) f(k, t);
    }
  }

  // Number of entries (takes every shard's lock in turn; for tests and statistics).
  size_t entries() const {
    size_t n = 0;
    for (size_t i = 0; i < n_; ++i) {
      SharedGuard g(locks_, i);
      n += shards_[i].table.size();
    }
    return n;
  }

 private:
  struct alignas(64) Shard {
    Table table;
  };
  struct SharedGuard {
    SharedGuard(const Locks& l, size_t i) : l_(l), i_(i) { l_.lock_shared(i_); }
    ~SharedGuard() { l_.unlock_shared(i_); }
    const Locks& l_;
    size_t i_;
  };
  struct ExclusiveGuard {
    ExclusiveGuard(Locks& l, size_t i) : l_(l), i_(i) { l_.lock(i_); }
    ~ExclusiveGuard() { l_.unlock(i_); }
    Locks& l_;
    size_t i_;
  };

  size_t n_;
  int shift_;
  Locks locks_;
  std::vector<Shard> shards_;
};

}  // namespace qelvish::vdata
