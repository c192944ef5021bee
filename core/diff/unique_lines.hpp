#pragma once
// The diff's anchors: the lines that occur exactly once in a text. Kept apart from diff.hpp so
// that the many readers of LineEdit do not parse the hash set.

#include <cstddef>
#include <string_view>

#include <absl/container/flat_hash_set.h>

#include "core/diff/diff.hpp"

namespace qelvish::diff {

struct LineHash {
  std::size_t operator()(std::string_view s) const;
};
using LineSet = absl::flat_hash_set<std::string_view, LineHash>;

// The lines that occur exactly once.
LineSet unique_lines(Lines lines);

}  // namespace qelvish::diff
