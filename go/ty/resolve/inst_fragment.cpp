// The resolver of the fragments (names visible where code is inserted).
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::SharedLayer, FragmentListener>;
}  // namespace qelvish::go_ty
