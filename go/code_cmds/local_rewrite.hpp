#pragma once
// What the local rewrites share. Guards keep them from changing what a program does or losing
// source text: a rewrite that drops or duplicates part of the code, or reorders its evaluation,
// is offered only where that part holds no comment and no call or channel receive. The reprint
// region is the part of the file a rewrite lays out again, so that columns aligned across its
// lines stay as the formatter wants them.

#include <initializer_list>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/st/st_model.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/ast/access.hpp"
#include "go/ty/table/ids.hpp"

namespace qelvish::go_ty {
struct TyRec;
}  // namespace qelvish::go_ty

namespace qelvish::go_code_cmds {

// Whether a comment token lies in the subtree of `n` outside the subtrees of `kept`.
bool has_comment_outside(const core::RawNode& n, std::initializer_list<core::RawNode> kept = {});

// Whether evaluating the subtree of `n` may call a function or receive from a channel
// (conversions look like calls and count too); the bodies of function literals are not
// evaluated and do not count.
bool may_have_effects(const core::RawNode& n);

// The binary operator a compound assignment applies (`+=` applies `+`); none for `=`, `:=` and
// no operator.
std::optional<go_lang::BinOp> compound_bin_op(go_lang::AssignOp op);
// The compound assignment that applies a binary operator; none for comparisons, `&&` and `||`.
std::optional<go_lang::AssignOp> compound_assign_of(go_lang::BinOp op);

// The underlying type of an expression of the document, its top-level declaration checked
// first.
const go_ty::TyRec& checked_underlying(go_code_cmd::CmdChecker& checker, const core::RawNode& e);
// The kind of checked_underlying, for commands that need no more of the type.
go_ty::TyKind checked_underlying_kind(go_code_cmd::CmdChecker& checker, const core::RawNode& e);
// Whether the checker knows the expression's type to be numeric (a string never is): a numeric
// constant, an untyped numeric value, or an integer, float or complex basic type.
bool checked_is_numeric(go_code_cmd::CmdChecker& checker, const core::RawNode& e);

// The nodes to lay out again after `n` changed: its top-level declaration with the comments
// that end its last line, and the declarations next to it up to a blank line on either side.
// Those lines hold every column that the change may move (a trailing comment is aligned with
// the comments of the lines around it, across declarations too).
std::vector<core::StNode> reprint_region(const core::StNode& n);

}  // namespace qelvish::go_code_cmds
