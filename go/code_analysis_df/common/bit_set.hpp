#pragma once
// A fixed-width set of small integers (variable ids), one bit each, in 64-bit words. Union and
// equality work word by word; sets of different widths unite to the larger width and are never
// equal. Sets of up to 128 members keep their words inline: an analysis holds two sets per
// instruction, and most functions have fewer variables than that.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qelvish::df {

namespace detail {

// The words of a BitSet: two inline, more on the heap. Grows only (and by resize alone).
class BitWords {
 public:
  BitWords() = default;
  BitWords(std::size_t n, std::uint64_t v) { resize(n, v); }
  BitWords(const BitWords& o) { copy_from(o); }
  BitWords(BitWords&& o) noexcept { take(o); }
  BitWords& operator=(const BitWords& o) {
    if (this != &o) {
      size_ = 0;
      copy_from(o);
    }
    return *this;
  }
  BitWords& operator=(BitWords&& o) noexcept {
    if (this != &o) {
      heap_.reset();
      take(o);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  std::uint64_t* begin() { return data(); }
  std::uint64_t* end() { return data() + size_; }
  const std::uint64_t* begin() const { return data(); }
  const std::uint64_t* end() const { return data() + size_; }
  std::uint64_t& operator[](std::size_t i) { return data()[i]; }
  std::uint64_t operator[](std::size_t i) const { return data()[i]; }

  // New words get `v`; a smaller size drops words.
  void resize(std::size_t n, std::uint64_t v) {
    if (n > cap_) grow(n);
    std::uint64_t* d = data();
    for (std::size_t i = size_; i < n; ++i) d[i] = v;
    size_ = n;
  }

  friend bool operator==(const BitWords& a, const BitWords& b) {
    return a.size_ == b.size_ &&
           (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_ * sizeof(std::uint64_t)) == 0);
  }

 private:
  static constexpr std::size_t kInline = 2;

  std::uint64_t* data() { return heap_ ? heap_.get() : inline_; }
  const std::uint64_t* data() const { return heap_ ? heap_.get() : inline_; }
  void grow(std::size_t n) {
    const std::size_t cap = std::max(n, 2 * cap_);
    auto fresh = std::make_unique<std::uint64_t[]>(cap);
    if (size_ > 0) std::memcpy(fresh.get(), data(), size_ * sizeof(std::uint64_t));
    heap_ = std::move(fresh);
    cap_ = cap;
  }
  void copy_from(const BitWords& o) {
    resize(o.size_, 0);
    if (o.size_ > 0) std::memcpy(data(), o.data(), o.size_ * sizeof(std::uint64_t));
  }
  // Takes the words of `o` (this holds none on the heap), leaving it empty.
  void take(BitWords& o) {
    size_ = o.size_;
    cap_ = o.cap_;
    heap_ = std::move(o.heap_);
    if (!heap_) std::memcpy(inline_, o.inline_, sizeof(inline_));
    o.size_ = 0;
    o.cap_ = kInline;
  }

  std::unique_ptr<std::uint64_t[]> heap_;
  std::size_t size_ = 0;
  std::size_t cap_ = kInline;
  std::uint64_t inline_[kInline] = {0, 0};
};

}  // namespace detail

class BitSet {
 public:
  BitSet() = default;
  explicit BitSet(std::size_t width) : width_(width), words_((width + 63) / 64, 0) {}

  std::size_t width() const { return width_; }
  bool test(std::size_t i) const { return i < width_ && (words_[i / 64] >> (i % 64)) & 1u; }
  void set(std::size_t i) {
    if (i >= width_) grow(i + 1);
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  void reset(std::size_t i) {
    if (i < width_) words_[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  }
  // Adds every member of `o`, widening to its width when it is wider.
  void unite(const BitSet& o) {
    if (o.width_ > width_) grow(o.width_);
    for (std::size_t w = 0; w < o.words_.size(); ++w) words_[w] |= o.words_[w];
  }
  // Removes every member of `o`.
  void subtract(const BitSet& o) {
    const std::size_t n = std::min(words_.size(), o.words_.size());
    for (std::size_t w = 0; w < n; ++w) words_[w] &= ~o.words_[w];
  }
  bool any() const {
    return std::any_of(words_.begin(), words_.end(), [](std::uint64_t w) { return w != 0; });
  }
  friend bool operator==(const BitSet&, const BitSet&) = default;

 private:
  void grow(std::size_t width) {
    width_ = width;
    words_.resize((width + 63) / 64, 0);
  }
  std::size_t width_ = 0;
  detail::BitWords words_;
};

}  // namespace qelvish::df
