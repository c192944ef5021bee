// The resolver of the data-flow inspection; its listener ignores every event.
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::SharedLayer, DataflowClient>;
}  // namespace qelvish::go_ty
