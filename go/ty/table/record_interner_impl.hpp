#pragma once
// The hash indexes of RecordInterner and the definitions that use them. Included only by the
// .cpp that explicitly instantiates interners (table.cpp); everyone else sees the declarations
// in record_interner.hpp. The lookups are inline so that the instantiating file inlines them
// into its interning entries despite the explicit instantiation declarations.

#include <algorithm>
#include <functional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/ty/table/record_interner.hpp"

namespace qelvish::go_ty {

namespace detail {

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

}  // namespace detail

template <typename Rec, typename Item>
struct RecordInterner<Rec, Item>::Index {
  explicit Index(const std::vector<Item>* store)
      : lists(0, detail::ListHash<Item>{store}, detail::ListEq<Item>{store}) {}

  absl::flat_hash_map<Rec, std::uint32_t, detail::BytesHash, detail::BytesEq> map;
  absl::flat_hash_set<detail::ListRange, detail::ListHash<Item>, detail::ListEq<Item>> lists;
};

template <typename Rec, typename Item>
RecordInterner<Rec, Item>::RecordInterner() {
  static_assert(sizeof(Index) <= kIndexBytes && alignof(Index) <= alignof(std::max_align_t));
  new (index_) Index(store_.get());
}

template <typename Rec, typename Item>
RecordInterner<Rec, Item>::~RecordInterner() {
  idx().~Index();
}

// The list functors read the store through its heap address, which moves along.
template <typename Rec, typename Item>
RecordInterner<Rec, Item>::RecordInterner(RecordInterner&& o) noexcept
    : optimized(o.optimized), records_(std::move(o.records_)), store_(std::move(o.store_)) {
  new (index_) Index(std::move(o.idx()));
}

template <typename Rec, typename Item>
RecordInterner<Rec, Item>& RecordInterner<Rec, Item>::operator=(RecordInterner&& o) noexcept {
  if (this != &o) {
    optimized = o.optimized;
    records_ = std::move(o.records_);
    store_ = std::move(o.store_);
    idx() = std::move(o.idx());
  }
  return *this;
}

template <typename Rec, typename Item>
inline std::uint32_t RecordInterner<Rec, Item>::intern(const Rec& r) {
  if (optimized) [[unlikely]]
    detail::optimized_interner();
  auto [it, fresh] = idx().map.try_emplace(r, static_cast<std::uint32_t>(records_.size()));
  if (fresh) {
    QELVISH_ASSERT(records_.size() < UINT32_MAX, "go_ty: record interner is full");
    records_.push_back(r);
  }
  return it->second;
}

template <typename Rec, typename Item>
inline const std::uint32_t* RecordInterner<Rec, Item>::find(const Rec& r) const {
  auto it = idx().map.find(r);
  return it == idx().map.end() ? nullptr : &it->second;
}

template <typename Rec, typename Item>
inline typename RecordInterner<Rec, Item>::Range RecordInterner<Rec, Item>::intern_list(
    std::span<const Item> items) {
  if (optimized) [[unlikely]]
    detail::optimized_interner();
  if (auto it = idx().lists.find(items); it != idx().lists.end()) return Range{it->start, it->end};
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
  idx().lists.insert(detail::ListRange{r.start, r.end});
  return r;
}

template <typename Rec, typename Item>
std::size_t RecordInterner<Rec, Item>::list_count() const {
  return idx().lists.size();
}

}  // namespace qelvish::go_ty
