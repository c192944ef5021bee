// The stub builder of the project's stub build and the request handlers (shared trees).

#include "go/ty/stubbuild/stub_build_impl.hpp"
#include "go/ty/stubbuild/unused_imports_impl.hpp"

namespace qelvish::go_ty {

// Provides the shared-tree stub builder and import search for StubBuildClient, and the frozen-stub
// entry point built on the former.
template std::unique_ptr<TyChecker<core::SharedLayer, StubBuildClient>>
build_pack_stub<core::SharedLayer, StubBuildClient>(const go_lang::BasicGoPack<core::SharedLayer>&,
                                                    const StubProvider&, bool);

std::shared_ptr<const Stub> build_frozen_stub(const go_lang::GoPack& pack,
                                              const StubProvider& provider) {
  // False selects the short, fixed error texts.
  auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, provider, false);
  // Only the stub is moved out; the checker, with its own type table, is destroyed on return.
  return freeze(std::move(cx->stub));
}

template std::vector<core::SharedLayer::Node>
unused_import_specs<core::SharedLayer, StubBuildClient>(
    TyChecker<core::SharedLayer, StubBuildClient>&, const go_lang::BasicGoFile<core::SharedLayer>&);

}  // namespace qelvish::go_ty
