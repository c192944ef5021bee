#pragma once
// The Go printer: lays out the whitespace of a Go file's editable tree in place, the way Go's
// own formatter does, while every line break of the source stays where it is (blank lines are
// kept, also several in a row; lines are never joined or wrapped).
//
// format_node is the one entry point. `root` is the Root node of the file's tree; `nodes` are the
// nodes whose subtrees are rewritten (the formatting region): the whole file for `{root}`, the
// statements or declarations a range covers, or what a code command built. Rules and passes
// read the whole file (indentation levels, column widths), but only whitespace tokens inside
// the region change, apart from alignment spaces in lines that hold a part of the region. No
// token other than whitespace is ever created, changed or removed, and two tokens that would
// read as one are never joined, so the text's token sequence stays the same, also for broken
// source. An empty `nodes`, or nodes of another tree, change nothing.
//
// Failure. Source the rules cannot lay out consistently (an indentation frame closed by another
// owner) is an error value, never a fatal error; the tree is then left exactly as it was. The
// caller reads the new text from the tree afterwards (StNode::text of the root).
//
// Line endings: when the file's first line break is CRLF, every line break written is CRLF.
// Client formatting options (tab size, spaces) do not exist here: one tab per level, spaces for
// alignment.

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
