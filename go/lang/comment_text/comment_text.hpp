#pragma once
// Documentation comments of shared-layer trees and the deprecation notes in them.

#include <optional>
#include <string>

#include "core/core/model/raw/raw_node.hpp"

namespace qelvish::go_lang::comment_text {

// The comment directly above the node (only whitespace with at most one line
// feed in between), or none.
std::optional<core::RawNode> doc_comment_start(const core::RawNode& node);

// The deprecation note of the node's documentation comment, read as Go's documentation reader
// reads it: the first paragraph that begins with "Deprecated:", without that word, its lines
// joined by blanks. None when no paragraph begins so.
std::optional<std::string> doc_text(const core::RawNode& node);

}  // namespace qelvish::go_lang::comment_text
