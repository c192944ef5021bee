// The data-flow lowering of the data-flow inspection (shared trees).
#include "go/code_analysis_df/go/build_fns_impl.hpp"

namespace qelvish::df {
template struct VarQueries<go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>>;
template struct FnLowering<go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>>;
}  // namespace qelvish::df
