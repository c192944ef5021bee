// The resolver of the code commands over editable trees.
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::StLayer, CodeCmdEditableClient>;
}  // namespace qelvish::go_ty
