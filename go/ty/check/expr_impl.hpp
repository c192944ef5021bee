#pragma once

#include "go/ty/check/expr.hpp"

namespace qelvish::go_ty {

template <typename L, typename C>
TyId compute_expr_ty(TyChecker<L, C>& cx, const typename L::Ref& expr) {
  (void)expr;
  return cx.table.mk_ty(TyData::Err{"Can't calculate expr type"});
}

}  // namespace qelvish::go_ty
