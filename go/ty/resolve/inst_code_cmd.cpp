// The resolver of the code-command node context (names visible at one event).
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::SharedLayer, NodeCtxListener>;
}  // namespace qelvish::go_ty
