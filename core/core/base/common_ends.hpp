#pragma once
// The parts two texts share at their start and at their end: what an edit left alone. Editors
// send one change at a time into files of hundreds of kilobytes, and several layers ask where the
// change lies; the equal runs are compared a block at a time.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace qelvish::core {

struct CommonEnds {
  // a[0, prefix) == b[0, prefix), and the last `suffix` bytes of both are equal; the suffix never
  // reaches into the prefix of the shorter text.
  std::size_t prefix = 0, suffix = 0;
};

inline CommonEnds common_ends(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 64;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t p = 0;
  while (p + kBlock <= n && std::memcmp(a.data() + p, b.data() + p, kBlock) == 0) p += kBlock;
  while (p < n && a[p] == b[p]) ++p;
  const std::size_t room = n - p;
  std::size_t s = 0;
  while (s + kBlock <= room && std::memcmp(a.data() + a.size() - s - kBlock,
                                           b.data() + b.size() - s - kBlock, kBlock) == 0)
    s += kBlock;
  while (s < room && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  return CommonEnds{p, s};
}

}  // namespace qelvish::core
