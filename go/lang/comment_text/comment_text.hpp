#pragma once
// Documentation comments of shared-layer trees and the deprecation notes in them.

#include <optional>
#include <string>
#include <string_view>

#include "core/core/model/raw/raw_node.hpp"

namespace qelvish::go_lang::comment_text {

// A line comment that is a tool directive ("//go:noinline", "//line x.go:1", "//export F"),
// given without its "//"; documentation text leaves these out.
bool is_directive(std::string_view c);

// The comment directly above the node (only whitespace with at most one line
// feed in between), or none.
std::optional<core::RawNode> doc_comment_start(const core::RawNode& node);

// The deprecation note of the node's documentation comment, read as Go's documentation reader
// reads it: the first paragraph that begins with "Deprecated:", without that word, its lines
// joined by blanks. None when no paragraph begins so.
std::optional<std::string> doc_text(const core::RawNode& node);

}  // namespace qelvish::go_lang::comment_text
