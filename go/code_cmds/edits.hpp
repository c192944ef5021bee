#pragma once
// Tree edits for the code commands, on editable trees: removing parentheses around an
// expression, building a range loop around an expression, appending to and removing from
// comma-separated lists, and finding where the whitespace before a node begins. They change
// structure and token texts only; layout is left to the printer the command runs afterwards.
//
// Removing an element of an expression list is ExprList::remove, copying a node with its comments
// CommentedNode::detached_copy (both in go/lang).

#include <vector>

#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using St = core::StNode;

// The innermost expression inside any number of enclosing parentheses, detached from them; an
// expression without parentheses (or empty parentheses) is returned unchanged.
go_lang::Expr<St> strip_parens(go_lang::Expr<St> e);

// A new, detached `for` statement of the tree that ranges over the detached expression `over`,
// "for range c {\n}" with `over` in the place of `c`, for every kind of collection: the body is
// empty, and a loop variable that the body does not use is an error in Go ("declared and not
// used"), so the loop declares none. `kind` says what `over` is (an array, a slice or a pointer
// to an array; a map; a channel).
go_lang::ForStmt<St> mk_range_loop(IterKind kind, const core::StModel& tree,
                                   go_lang::Expr<St> over);

// Reprints `relayout` (which must cover `block`, an empty block of the copy) so that the block
// spans an empty line of its own, and gives the offset of the start of that line: where the
// caret goes to fill the block. The line keeps no indentation, so gofmt-clean text stays clean.
std::uint32_t reprint_with_empty_line(const go_code_cmd::EditCopy& copy, const St& block,
                                      std::vector<St> relayout);

// Appends the detached node as the list's last child, after a new "," when the list already
// holds an expression.
void append_list_item(const St& list, const St& item);

// Puts the closing brace of a block on a line of its own when it shares one with the last
// statement (a block written on one line that now holds more than one statement); returns the
// whitespace token before the brace, to lay out again, or none when the block has no brace.
std::optional<St> break_before_close(const St& block);

// The earliest of the run of whitespace tokens directly before the node; the node itself when
// none precedes it. Comments end the run.
template <typename N>
N leading_ws_start(const N& n) {
  N start = n;
  for (std::optional<N> p = n.prev_sibling(); p; p = p->prev_sibling()) {
    if (!p->kind().is_token_of(go_lang::raw(go_lang::GoTokenKind::Ws))) break;
    start = *p;
  }
  return start;
}

}  // namespace qelvish::go_code_cmds
