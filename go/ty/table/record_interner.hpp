#pragma once
// RecordInterner: fixed-size POD records and lists of ids, each kept once.
//
// A record's id is its position in `records`; an equal record interned again gets the same id.
// Lists of `Item` (an Id type) live flat in one store and are named by (start, end) ranges; an
// equal list always gets the same range and the empty list is (0, 0). Records must have unique
// object representations (no implicit padding), so they hash and compare as bytes. An interner
// moves without invalidating anything it handed out.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::go_ty {

namespace detail {

// A fast hash of a small POD value or of a run of u32 items: 8-byte words folded by 128-bit
// multiplication. Inline, since records are hashed on every interning.
inline std::uint64_t mix64(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t hash_bytes(const void* data, std::size_t n) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t h = 0xA0761D6478BD642Full ^ n;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix64(h ^ w, kMul);
  }
  if (n >= 4) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    h = mix64(h ^ w, kMul);
    n -= 4;
    p += 4;
  }
  for (; n > 0; --n, ++p) h = mix64(h ^ *p, kMul);
  return mix64(h, 0xE7037ED1A0B428DBull);
}

struct BytesHash {
  template <typename T>
  std::size_t operator()(const T& v) const {
    static_assert(std::has_unique_object_representations_v<T>);
    return static_cast<std::size_t>(hash_bytes(&v, sizeof(T)));
  }
};

struct BytesEq {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
};

struct ListRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Lists are keyed by their range in the store, hashed and compared by content, and looked up by
// a span of items without a copy. The functors read the store through a pointer that stays valid
// when the interner moves (the store lives on the heap).
template <typename Item>
struct ListHash {
  using is_transparent = void;
  const std::vector<Item>* store;
  std::size_t operator()(std::span<const Item> s) const {
    return static_cast<std::size_t>(hash_bytes(s.data(), s.size_bytes()));
  }
  std::size_t operator()(ListRange r) const {
    return (*this)(std::span<const Item>(store->data() + r.start, r.end - r.start));
  }
};

template <typename Item>
struct ListEq {
  using is_transparent = void;
  const std::vector<Item>* store;
  std::span<const Item> items(ListRange r) const {
    return std::span<const Item>(store->data() + r.start, r.end - r.start);
  }
  static bool eq(std::span<const Item> a, std::span<const Item> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
  }
  bool operator()(ListRange a, ListRange b) const { return eq(items(a), items(b)); }
  bool operator()(ListRange a, std::span<const Item> b) const { return eq(items(a), b); }
  bool operator()(std::span<const Item> a, ListRange b) const { return eq(a, items(b)); }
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
    if (auto it = lists_.find(items); it != lists_.end()) return Range{it->start, it->end};
    Range r;
    if (!items.empty()) {
      QELVISH_ASSERT(store_->size() + items.size() <= UINT32_MAX, "go_ty: list store is full");
      r.start = static_cast<std::uint32_t>(store_->size());
      // `items` may view this very store: copy by index, growing first.
      const std::size_t n = items.size();
      const Item* begin = store_->data();
      const Item* end = begin + store_->size();
      if (std::less_equal<const Item*>()(begin, items.data()) &&
          std::less<const Item*>()(items.data(), end)) {
        const std::size_t from = static_cast<std::size_t>(items.data() - store_->data());
        store_->resize(store_->size() + n);
        std::copy_n(store_->begin() + static_cast<std::ptrdiff_t>(from), n,
                    store_->begin() + r.start);
      } else {
        store_->insert(store_->end(), items.begin(), items.end());
      }
      r.end = static_cast<std::uint32_t>(store_->size());
    }
    lists_.insert(detail::ListRange{r.start, r.end});
    return r;
  }

  std::span<const Item> list(std::uint32_t start, std::uint32_t end) const {
    if (start > end || end > store_->size()) [[unlikely]]
      detail::bad_range(start, end, store_->size());
    return std::span<const Item>(store_->data() + start, end - start);
  }

  std::size_t store_size() const { return store_->size(); }
  std::size_t list_count() const { return lists_.size(); }

 private:
  std::vector<Rec> records_;
  std::unique_ptr<std::vector<Item>> store_ = std::make_unique<std::vector<Item>>();
  absl::flat_hash_map<Rec, std::uint32_t, detail::BytesHash, detail::BytesEq> map_;
  absl::flat_hash_set<detail::ListRange, detail::ListHash<Item>, detail::ListEq<Item>> lists_{
      0, detail::ListHash<Item>{store_.get()}, detail::ListEq<Item>{store_.get()}};
};

}  // namespace qelvish::go_ty
