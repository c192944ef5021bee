#pragma once
// RecordInterner: fixed-size POD records and lists of ids, each kept once.
//
// A record's id is its position in `records`; an equal record interned again gets the same id.
// Lists of `Item` (an Id type) live flat in one store and are named by (start, end) ranges; an
// equal list always gets the same range and the empty list is (0, 0). Records must have unique
// object representations (no implicit padding), so they hash and compare as bytes.

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::go_ty {

namespace detail {

struct BytesHash {
  template <typename T>
  std::size_t operator()(const T& v) const {
    static_assert(std::has_unique_object_representations_v<T>);
    return static_cast<std::size_t>(XXH3_64bits(&v, sizeof(T)));
  }
};

struct BytesEq {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
};

// Hash and equality of list keys; a key is looked up through a span without a copy.
template <typename Item>
struct ListHash {
  using is_transparent = void;
  std::size_t operator()(std::span<const Item> s) const {
    return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size_bytes()));
  }
  std::size_t operator()(const std::vector<Item>& v) const {
    return (*this)(std::span<const Item>(v));
  }
};

template <typename Item>
struct ListEq {
  using is_transparent = void;
  static bool eq(std::span<const Item> a, std::span<const Item> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
  }
  bool operator()(const std::vector<Item>& a, const std::vector<Item>& b) const { return eq(a, b); }
  bool operator()(const std::vector<Item>& a, std::span<const Item> b) const { return eq(a, b); }
  bool operator()(std::span<const Item> a, const std::vector<Item>& b) const { return eq(a, b); }
};

[[noreturn]] void optimized_interner();
[[noreturn]] void bad_record_id(const char* what, std::size_t len, std::uint32_t id);
[[noreturn]] void bad_range(std::uint32_t start, std::uint32_t end, std::size_t len);

}  // namespace detail

template <typename Rec, typename Item = std::uint32_t>
class RecordInterner {
  static_assert(std::is_trivially_copyable_v<Rec> && std::has_unique_object_representations_v<Rec>);
  static_assert(sizeof(Item) == 4 && std::is_trivially_copyable_v<Item>);

 public:
  struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };

  // Never set by this system; kept so that a frozen interner could refuse insertions.
  bool optimized = false;

  std::uint32_t intern(const Rec& r) {
    if (optimized) [[unlikely]]
      detail::optimized_interner();
    auto [it, fresh] = map_.try_emplace(r, static_cast<std::uint32_t>(records_.size()));
    if (fresh) {
      QELVISH_ASSERT(records_.size() < UINT32_MAX, "go_ty: record interner is full");
      records_.push_back(r);
    }
    return it->second;
  }

  // The id of an equal record, without adding one.
  const std::uint32_t* find(const Rec& r) const {
    auto it = map_.find(r);
    return it == map_.end() ? nullptr : &it->second;
  }

  const Rec& get(std::uint32_t id, const char* what = "record") const {
    if (id >= records_.size()) [[unlikely]]
      detail::bad_record_id(what, records_.size(), id);
    return records_[id];
  }

  std::size_t size() const { return records_.size(); }
  const std::vector<Rec>& records() const { return records_; }

  Range intern_list(std::span<const Item> items) {
    if (optimized) [[unlikely]]
      detail::optimized_interner();
    if (auto it = lists_.find(items); it != lists_.end()) return it->second;
    // Copy first: `items` may view this very store, which grows below.
    std::vector<Item> key(items.begin(), items.end());
    Range r;
    if (!key.empty()) {
      QELVISH_ASSERT(store_.size() + key.size() <= UINT32_MAX, "go_ty: list store is full");
      r.start = static_cast<std::uint32_t>(store_.size());
      store_.insert(store_.end(), key.begin(), key.end());
      r.end = static_cast<std::uint32_t>(store_.size());
    }
    lists_.emplace(std::move(key), r);
    return r;
  }

  std::span<const Item> list(std::uint32_t start, std::uint32_t end) const {
    if (start > end || end > store_.size()) [[unlikely]]
      detail::bad_range(start, end, store_.size());
    return std::span<const Item>(store_.data() + start, end - start);
  }

  std::size_t store_size() const { return store_.size(); }
  std::size_t list_count() const { return lists_.size(); }

 private:
  std::vector<Rec> records_;
  std::vector<Item> store_;
  absl::flat_hash_map<Rec, std::uint32_t, detail::BytesHash, detail::BytesEq> map_;
  absl::flat_hash_map<std::vector<Item>, Range, detail::ListHash<Item>, detail::ListEq<Item>> lists_;
};

}  // namespace qelvish::go_ty
