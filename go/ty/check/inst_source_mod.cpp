// The checker of source modifications (editable trees).
#include "go/ty/check/expr_impl.hpp"
#include "go/ty/check/local_impl.hpp"
#include "go/ty/check/stmt_impl.hpp"

namespace qelvish::go_ty {

template class TyChecker<core::StLayer, SourceModClient>;

}  // namespace qelvish::go_ty
