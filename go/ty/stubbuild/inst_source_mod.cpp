// The stub builder of the source modifications (editable trees).

#include "go/ty/stubbuild/stub_build_impl.hpp"

namespace qelvish::go_ty {

template std::unique_ptr<TyChecker<core::StLayer, SourceModClient>>
build_pack_stub<core::StLayer, SourceModClient>(const go_lang::BasicGoPack<core::StLayer>&,
                                                const StubProvider&, bool);

}  // namespace qelvish::go_ty
