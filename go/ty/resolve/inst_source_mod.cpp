// The resolver of the source modifications (editable trees); its listener ignores every event.
#include "go/ty/resolve/resolve_impl.hpp"

namespace qelvish::go_ty {
template class Resolver<core::StLayer, SourceModClient>;
}  // namespace qelvish::go_ty
