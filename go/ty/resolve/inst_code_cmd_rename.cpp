// The resolver of the code-command rename (scope table).
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::SharedLayer, CodeCmdScopeTable>;
}  // namespace qelvish::go_ty
