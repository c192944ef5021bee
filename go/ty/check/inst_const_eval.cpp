// The constant evaluator over both tree layers.
#include "go/ty/check/const_eval_impl.hpp"

namespace qelvish::go_ty {

template class ConstEval<core::SharedLayer>;
template class ConstEval<core::StLayer>;

}  // namespace qelvish::go_ty
