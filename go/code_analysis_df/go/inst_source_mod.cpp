// The data-flow lowering of the code commands (editable trees).
#include "go/code_analysis_df/go/build_fns_impl.hpp"

namespace qelvish::df {
template struct VarQueries<go_ty::TyChecker<core::StLayer, go_ty::SourceModClient>>;
template struct FnLowering<go_ty::TyChecker<core::StLayer, go_ty::SourceModClient>>;
}  // namespace qelvish::df
