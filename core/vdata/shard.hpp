#pragma once
// The sharded concurrent hash map under the versioned maps, key hashing, and `Shared<T>`,
// a shared immutable handle hashed and compared by content.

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

namespace qelvish::vdata {

template <class T>
class Shared;

// Hashes keys by content: texts with XXH3 over their bytes, other types with the abseil hash
// (they opt in with AbslHashValue). Transparent: every text type hashes alike, so a map keyed
// by std::string is searched with a std::string_view, and Shared<T> hashes as its T does.
struct VHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return XXH3_64bits(s.data(), s.size()); }
  template <class T>
    requires(!std::is_convertible_v<const T&, std::string_view>)
  size_t operator()(const T& t) const {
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

// A concurrent hash map split into shards, each a reader-writer lock over an abseil table.
// The shard of a key comes from the top bits of its hash; the table positions its entries by
// the low bits, so the two choices stay independent.
template <class K, class T, class Hash = VHash, class Eq = VEq>
class ShardedMap {
 public:
  using Table = absl::flat_hash_map<K, T, Hash, Eq>;

  struct alignas(64) Shard {
    mutable std::shared_mutex mu;
    Table table;
  };

  ShardedMap() : n_(shard_count()), shift_(64 - std::countr_zero(n_)), shards_(n_) {}

  size_t size() const { return n_; }

  template <class Q>
  size_t hash_of(const Q& k) const {
    return Hash{}(k);
  }
  size_t shard_of_hash(size_t h) const {
    return static_cast<size_t>(static_cast<std::uint64_t>(h) >> shift_);
  }

  Shard& shard(size_t i) { return shards_[i]; }
  const Shard& shard(size_t i) const { return shards_[i]; }

  // Runs f(const T*) under the shared lock of k's shard; nullptr when k is absent.
  template <class Q, class F>
  decltype(auto) read(const Q& k, F&& f) const {
    size_t h = hash_of(k);
    const Shard& s = shards_[shard_of_hash(h)];
    std::shared_lock lk(s.mu);
    auto it = s.table.find(k, h);
    return f(it == s.table.end() ? static_cast<const T*>(nullptr) : &it->second);
  }

  // Runs f(Table&, iterator) under the exclusive lock of k's shard; the iterator is end() when
  // k is absent.
  template <class Q, class F>
  decltype(auto) write(const Q& k, F&& f) {
    size_t h = hash_of(k);
    Shard& s = shards_[shard_of_hash(h)];
    std::unique_lock lk(s.mu);
    return f(s.table, s.table.find(k, h));
  }

  // Visits every entry, one shard at a time under its shared lock: f(const K&, const T&).
  template <class F>
  void for_each(F&& f) const {
    for (const Shard& s : shards_) {
      std::shared_lock lk(s.mu);
      for (const auto& [k, t] : s.table) f(k, t);
    }
  }

  // Number of entries (takes every shard's lock in turn; for tests and statistics).
  size_t entries() const {
    size_t n = 0;
    for (const Shard& s : shards_) {
      std::shared_lock lk(s.mu);
      n += s.table.size();
    }
    return n;
  }

 private:
  size_t n_;
  int shift_;
  std::vector<Shard> shards_;
};

}  // namespace qelvish::vdata
