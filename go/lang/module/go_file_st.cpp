// BasicGoFile on the editable layer (StGoFile).
#include "go/lang/module/go_file_impl.hpp"

namespace qelvish::go_lang {
template class BasicGoFile<core::StLayer>;
}  // namespace qelvish::go_lang
