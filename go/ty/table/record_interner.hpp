#pragma once
// RecordInterner: fixed-size POD records and lists of ids, each kept once.
//
// A record's id is its position in `records`; an equal record interned again gets the same id.
// Lists of `Item` (an Id type) live flat in one store and are named by (start, end) ranges; an
// equal list always gets the same range and the empty list is (0, 0). Records must have unique
// object representations (no implicit padding), so they hash and compare as bytes. An interner
// moves without invalidating anything it handed out.
//
// Records and the list store are kept here, so reading is inline; the hash indexes behind
// interning are defined in record_interner_impl.hpp, which only the .cpp that instantiates an
// interner includes (table.cpp, for the type table's records). They are built in place inside
// the interner: interning is hot, and a pointer would add a dependent load to every lookup.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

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

  RecordInterner();
  ~RecordInterner();
  RecordInterner(RecordInterner&&) noexcept;
  RecordInterner& operator=(RecordInterner&&) noexcept;

  std::uint32_t intern(const Rec& r);

  // The id of an equal record, without adding one.
  const std::uint32_t* find(const Rec& r) const;

  const Rec& get(std::uint32_t id, const char* what = "record") const {
    if (id >= records_.size()) [[unlikely]]
      detail::bad_record_id(what, records_.size(), id);
    return records_[id];
  }

  std::size_t size() const { return records_.size(); }
  const std::vector<Rec>& records() const { return records_; }

  Range intern_list(std::span<const Item> items);

  std::span<const Item> list(std::uint32_t start, std::uint32_t end) const {
    if (start > end || end > store_->size()) [[unlikely]]
      detail::bad_range(start, end, store_->size());
    return std::span<const Item>(store_->data() + start, end - start);
  }

  std::size_t store_size() const { return store_->size(); }
  std::size_t list_count() const;

 private:
  std::vector<Rec> records_;
  std::unique_ptr<std::vector<Item>> store_ = std::make_unique<std::vector<Item>>();
  // Record -> id and the set of interned lists (record_interner_impl.hpp), in `index_`.
  struct Index;
  static constexpr std::size_t kIndexBytes = 128;
  Index& idx() { return *std::launder(reinterpret_cast<Index*>(index_)); }
  const Index& idx() const { return *std::launder(reinterpret_cast<const Index*>(index_)); }
  alignas(std::max_align_t) unsigned char index_[kIndexBytes];
};

}  // namespace qelvish::go_ty
