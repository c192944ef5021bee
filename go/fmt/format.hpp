#pragma once
// The Go printer: lays out a Go file's editable tree in place the way Go's own formatter (gofmt,
// Go 1.19) does: whitespace, line breaks (the source's, clamped to what gofmt wants at each
// place: at most one blank line, statements and specs on lines of their own, blank lines between
// declarations of different kinds), import blocks sorted, the semicolons gofmt leaves out dropped,
// comments written as gofmt writes them (doc comments rewritten, block comments re-indented) and
// build constraint lines gathered above the package clause, the "//go:build" line and the
// "// +build" lines written from each other. Unlike gofmt, it leaves a constraint comment after
// code on its line where it is (gofmt moves it with its line break, which can join two lines of
// code into one that does not compile).
//
// format_node is the one entry point, for the formatting requests and the code commands alike.
//
// Takes: `root`, the Root node of the file's editable tree, and `nodes`, the nodes whose
// subtrees are rewritten (the formatting region): `{root}` for the whole file, range_cover()'s
// nodes for a range (range.hpp), or the nodes a code command created or changed; one node is a
// span of one. Duplicates collapse; nodes of another tree are ignored, and an empty `nodes`
// changes nothing. Rules and passes read the whole file (indentation levels, column widths),
// but only the region changes: its whitespace, its comments, the semicolons in it, and the
// import declarations that lie in it whole; and, in every column of aligned cells that a line
// holding a part of the region belongs to, the alignment spaces of the column's other lines,
// which gofmt would pad again (lines of broken constructs keep theirs). Import specs move (their
// handles stay valid); a duplicate spec and a dropped semicolon leave the tree; other handles to
// non-whitespace nodes stay valid. In a file with syntax errors no token but whitespace changes,
// broken constructs keep their layout, and two tokens that would read as one are never joined.
//
// Returns: nothing on success; the caller reads the new text from the tree (StNode::text of
// the root) and diffs it against the old one.
//
// Failure: a layout the rules cannot make consistent (an indentation frame closed by another
// owner, a tree too deep for any stack) returns a core::Error carrying the reason and logs a
// warning; the tree is then left exactly as it was (edits before the whitespace passes are
// undone, the passes decide every gap before the first edit), the process goes on and no fatal
// error is counted. Formatting requests answer no edits; a code command reports its error
// outcome.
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
