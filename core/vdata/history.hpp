#pragma once
// The values one key of a versioned map had across versions.
//
// A short list of changes (version, optional value) in strictly increasing version order: from
// its version on, up to the next entry's, the key has that value, or none for a removal. The
// list lives in a ring buffer because collection drops entries from the front while writes
// append at the back. No lock of its own: the owning map's shard lock protects it.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/core/base/fatal.hpp"
#include "core/vdata/core.hpp"

namespace qelvish::vdata {

// The value of a presence-only history (multimap entries).
struct Unit {
  bool operator==(const Unit&) const = default;
};

template <class V>
class History {
 public:
  struct Entry {
    Version version = 0;
    std::optional<V> value;
  };

  History() = default;
  History(History&&) noexcept = default;
  History& operator=(History&&) noexcept = default;

  // The value at version v, or nullptr when the key has none there.
  const V* get(Version v) const {
    check_readable(v);
    size_t pos = find_le(v);
    if (pos == npos) return nullptr;
    const Entry& e = at(pos);
    return e.value ? &*e.value : nullptr;
  }

  // Records that from version v on the key has value x (or none). A write at the last entry's
  // version replaces that entry's value.
  void push(Version v, std::optional<V> x) {
    if (v < last_v()) [[unlikely]]
      core::fatal("assertion failed: v >= self.last_v()");
    if (len_ != 0 && at(len_ - 1).version == v) {
      at(len_ - 1).value = std::move(x);
      return;
    }
    if (len_ == cap_) grow();
    Entry& e = at(len_);
    e.version = v;
    e.value = std::move(x);
    ++len_;
  }

  // The version of the last entry, or the lower bound when there is none.
  Version last_v() const { return len_ == 0 ? lower_bound_ : at(len_ - 1).version; }

  // Forgets what only versions below b could see: the entry in force at b moves to b, older
  // entries go, then leading removals go.
  void gc(Version b) {
    lower_bound_ = b;
    size_t pos = find_le(b);
    if (pos == npos) return;
    if (pos >= len_) [[unlikely]]
      core::fatal("Out of bounds access");
    at(pos).version = b;
    for (size_t i = 0; i < pos; ++i) pop_front();
    while (len_ != 0 && !at(0).value) pop_front();
  }

  bool is_empty() const { return len_ == 0; }
  size_t size() const { return len_; }
  Version lower_bound() const { return lower_bound_; }
  // The i-th entry, oldest first (i < size()).
  const Entry& entry(size_t i) const {
    if (i >= len_) [[unlikely]]
      core::fatal("Out of bounds access");
    return at(i);
  }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);

  void check_readable(Version v) const {
    if (v < lower_bound_) [[unlikely]]
      core::fatal("assertion failed: v >= self.lower_bound");
  }

  Entry* data() { return heap_ ? heap_.get() : inline_; }
  const Entry* data() const { return heap_ ? heap_.get() : inline_; }
  Entry& at(size_t i) { return data()[(head_ + i) & (cap_ - 1)]; }
  const Entry& at(size_t i) const { return data()[(head_ + i) & (cap_ - 1)]; }

  // Position of the last entry whose version is at or below v, or npos.
  size_t find_le(Version v) const {
    size_t lo = 0, hi = len_;  // first entry with version > v lies in [lo, hi]
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (at(mid).version <= v)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo == 0 ? npos : lo - 1;
  }

  void pop_front() {
    at(0).value.reset();
    head_ = (head_ + 1) & (cap_ - 1);
    --len_;
  }

  void grow() {
    size_t ncap = size_t{cap_} * 2;
    auto nb = std::make_unique<Entry[]>(ncap);
    for (size_t i = 0; i < len_; ++i) nb[i] = std::move(at(i));
    for (Entry& e : inline_) e.value.reset();
    heap_ = std::move(nb);
    cap_ = static_cast<std::uint32_t>(ncap);
    head_ = 0;
  }

  // The first two entries live inline (most histories hold one or two); longer lists move to
  // the heap.
  Entry inline_[2];
  std::unique_ptr<Entry[]> heap_;
  std::uint32_t cap_ = 2;  // a power of two
  std::uint32_t head_ = 0;
  std::uint32_t len_ = 0;
  Version lower_bound_ = 0;
};

}  // namespace qelvish::vdata
