#pragma once
// Documentation comments of shared-layer trees and the deprecation notes in them.

#include <optional>
#include <string>

#include "core/core/model/raw/raw_node.hpp"

namespace qelvish::go_lang::comment_text {

// The comment directly above the node (only whitespace with at most one line
// feed in between), or none.
std::optional<core::RawNode> doc_comment_start(const core::RawNode& node);

// The note of the first line of the node's documentation block (nearest
// comment first) that begins with "Deprecated:", ignoring case.
std::optional<std::string> doc_text(const core::RawNode& node);

}  // namespace qelvish::go_lang::comment_text
