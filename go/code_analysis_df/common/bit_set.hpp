#pragma once
// A fixed-width set of small integers (variable ids), one bit each, in 64-bit words. Union and
// equality work word by word; sets of different widths unite to the larger width and are never
// equal. Sets of up to 128 members keep their words inline: an analysis holds two sets per
// instruction, and most functions have fewer variables than that.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <absl/container/inlined_vector.h>

namespace qelvish::df {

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
  absl::InlinedVector<std::uint64_t, 2> words_;
};

}  // namespace qelvish::df
