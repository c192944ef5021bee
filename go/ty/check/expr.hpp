#pragma once
// Expression typing: the type of one expression from its operands. Not memoised by itself:
// TyChecker::memo_node_ty calls it once per node and keeps the answer.

#include "go/ty/check/checker.hpp"

namespace qelvish::go_ty {

template <typename L, typename C>
TyId compute_expr_ty(TyChecker<L, C>& cx, const typename L::Ref& expr);

}  // namespace qelvish::go_ty
