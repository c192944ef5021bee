// The checker of reference search.
#include "go/ty/check/expr_impl.hpp"
#include "go/ty/check/local_impl.hpp"
#include "go/ty/check/stmt_impl.hpp"

namespace qelvish::go_ty {

template class TyChecker<core::SharedLayer, RefSearchClient>;

}  // namespace qelvish::go_ty
