// The checker of the project stub build and request handlers.
#include "go/ty/check/assign_pts_impl.hpp"
#include "go/ty/check/expr_impl.hpp"
#include "go/ty/check/local_impl.hpp"
#include "go/ty/check/stmt_impl.hpp"

namespace qelvish::go_ty {

template class TyChecker<core::SharedLayer, StubBuildClient>;
template void walk_assign_pts<StubBuildClient>(TyChecker<core::SharedLayer, StubBuildClient>&,
                                               const core::RawNode&, AssignPtSink);

}  // namespace qelvish::go_ty
