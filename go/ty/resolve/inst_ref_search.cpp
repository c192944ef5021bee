// The resolver of the reference search; its listener ignores every event.
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::SharedLayer, RefSearchClient>;
}  // namespace qelvish::go_ty
