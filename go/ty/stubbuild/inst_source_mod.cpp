// The stub builder of the source modifications (editable trees).

#include "go/ty/stubbuild/stub_build_impl.hpp"
#include "go/ty/stubbuild/unused_imports_impl.hpp"

namespace qelvish::go_ty {

template std::unique_ptr<TyChecker<core::StLayer, SourceModClient>>
build_pack_stub<core::StLayer, SourceModClient>(const go_lang::BasicGoPack<core::StLayer>&,
                                                const StubProvider&, bool);

template std::vector<core::StLayer::Node> unused_import_specs<core::StLayer, SourceModClient>(
    TyChecker<core::StLayer, SourceModClient>&, const go_lang::BasicGoFile<core::StLayer>&);

}  // namespace qelvish::go_ty
