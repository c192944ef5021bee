// The stub builder of the reference search (shared trees).

#include "go/ty/stubbuild/stub_build_impl.hpp"

namespace qelvish::go_ty {

template std::unique_ptr<TyChecker<core::SharedLayer, RefSearchClient>>
build_pack_stub<core::SharedLayer, RefSearchClient>(const go_lang::BasicGoPack<core::SharedLayer>&,
                                                    const StubProvider&, bool);

}  // namespace qelvish::go_ty
