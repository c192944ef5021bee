#pragma once
// The Go printer: lays out the whitespace of a Go file's editable tree in place, the way Go's
// own formatter does, while every line break of the source stays where it is (blank lines are
// kept, also several in a row; lines are never joined or wrapped).
//
// format_node is the one entry point, for the formatting requests and the code commands alike.
//
// Takes: `root`, the Root node of the file's editable tree, and `nodes`, the nodes whose
// subtrees are rewritten (the formatting region): `{root}` for the whole file, range_cover()'s
// nodes for a range (range.hpp), or the nodes a code command created or changed; one node is a
// span of one. Duplicates collapse; nodes of another tree are ignored, and an empty `nodes`
// changes nothing. Rules and passes read the whole file (indentation levels, column widths),
// but only whitespace tokens inside the region change, apart from alignment spaces in lines
// that hold a part of the region. No token other than whitespace is ever created, changed or
// removed, and two tokens that would read as one are never joined, so the text's token
// sequence stays the same, also for broken source. Handles to non-whitespace nodes stay valid.
//
// Returns: nothing on success; the caller reads the new text from the tree (StNode::text of
// the root) and diffs it against the old one.
//
// Failure: a layout the rules cannot make consistent (an indentation frame closed by another
// owner, a tree too deep for any stack) returns a core::Error carrying the reason and logs a
// warning; the tree is then left exactly as it was (the passes decide every gap before the
// first edit), the process goes on and no fatal error is counted. Formatting requests answer
// no edits; a code command reports its error outcome.
//
// Line endings: when the file's first line break is CRLF, every line break written is CRLF.
// There are no options (tab size, spaces): one tab per level, spaces for alignment.

#include <expected>
#include <span>

#include "core/core/base/fatal.hpp"
#include "core/core/model/st/st_model.hpp"

namespace qelvish::go_fmt {

// Lays out the region `nodes` of the file whose Root node is `root`. Single-threaded: the tree
// belongs to the calling thread and must not be borrowed by it during the call.
std::expected<void, core::Error> format_node(const core::StNode& root,
                                             std::span<const core::StNode> nodes);

}  // namespace qelvish::go_fmt
