#pragma once
// Substitution of an inlined expression: replaces one use of a variable, in an editable tree,
// with a copy of the expression that initialised it.
//
// The copy is made in the tree (fresh node ids, token texts copied). With take_address it becomes
// `(&copy)`. Otherwise it is put in parentheses wherever its bare form would read differently in
// the use's place: a binary copy under a unary operator, or under a binary operator that binds
// tighter, or of equal precedence when the use is the right operand (`x - v` with v = `a - b`
// gives `x - (a - b)`); a unary or binary copy as the operand of a selector, index, slice, call
// or type assertion (`v.f` with v = `*p` gives `(*p).f`). Copies in argument lists,
// assignments, return lists and other lists of whole expressions stay bare.
//
// The use must have a parent; the caller must hold no borrow of the tree (the tree layer stops
// with its borrow error otherwise, before anything changes).

#include "go/lang/ast/ast.hpp"

namespace qelvish::df {

// Replaces `target` by a copy of `source` (an expression node of the same tree) and returns the
// inserted expression. A source that is not an expression is fatal ("Can't cast to Expr").
go_lang::Expr<core::StNode> inline_expr_copy(const core::StNode& target, const core::StNode& source,
                                             bool take_address);

}  // namespace qelvish::df
