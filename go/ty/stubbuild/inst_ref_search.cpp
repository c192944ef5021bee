// The stub builder of the reference search (shared trees).

#include "go/ty/stubbuild/stub_build_impl.hpp"
#include "go/ty/stubbuild/unused_imports_impl.hpp"

namespace qelvish::go_ty {

// Emits the reference search's copy of the stub builder, the definition that the extern template
// in stub_build.hpp leaves to one translation unit; the import search below gets its
// RefSearchClient copy the same way.
template std::unique_ptr<TyChecker<core::SharedLayer, RefSearchClient>>
build_pack_stub<core::SharedLayer, RefSearchClient>(const go_lang::BasicGoPack<core::SharedLayer>&,
                                                    const StubProvider&, bool);

template std::vector<core::SharedLayer::Node>
unused_import_specs<core::SharedLayer, RefSearchClient>(
    TyChecker<core::SharedLayer, RefSearchClient>&, const go_lang::BasicGoFile<core::SharedLayer>&);

}  // namespace qelvish::go_ty
