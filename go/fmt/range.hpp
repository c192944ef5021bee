#pragma once
// The part of a file that formatting a byte range rewrites. Each end of the range widens to the
// smallest statement (of a block), spec (of a parenthesized declaration) or top-level
// declaration around its token, so that formatting exactly `a:=1` gives `a := 1`. When the two
// ends lie in different nodes, the cover holds the nodes around them up to their closest common
// ancestor, whole, and everything in between: a node whose own spaces (`) {`, `} else {`) would
// otherwise be half laid out is covered entirely. When the first covered node begins its line,
// the line break before it is covered too, so that its indentation is laid out; the comments and
// blanks after the last node up to the end of its line are covered as well, so that a trailing
// comment is spaced and aligned. Lines outside the cover keep their text, but for their
// alignment spaces in a column that a covered line belongs to (format.hpp).

#include <cstdint>
#include <span>
#include <vector>

#include "core/core/model/st/st_model.hpp"

namespace qelvish::go_fmt {

// The nodes to hand to format_node for the byte range [start, end] of the text under `root`
// (start <= end, both at most the text's length); in document order.
std::vector<core::StNode> range_cover(const core::StNode& root, std::uint32_t start,
                                      std::uint32_t end);

// `nodes` (changed nodes of the tree under `root`) with the cover of every line around them up
// to the nearest empty line on each side. A change that widens or narrows a line moves the
// aligned columns of its neighbours (trailing comments, keys, field types), and those never
// reach past an empty line; laying out the whole paragraph keeps the file as Go's formatter
// writes it.
std::vector<core::StNode> with_aligned_neighbours(const core::StNode& root,
                                                  std::span<const core::StNode> nodes);

}  // namespace qelvish::go_fmt
