/*
 * Classifies a type by its kind alone; a kind that is not listed, such as an array, counts as not
 * pointer-like.
 */
#include "go/code_analysis_df/go/vars.hpp"

namespace qelvish::df {

bool is_pointer_like(const go_ty::TyTable& table, go_ty::TyId ty) {
  using K = go_ty::TyKind;
  switch (table.data_of(ty).kind()) {
    case K::Slice:
    case K::Ptr:
    case K::Func:
    case K::Intfc:
    case K::Map:
    case K::Chan:
    case K::Nil:
      return true;
    default:
      return false;
  }
}

}  // namespace qelvish::df
