// BasicGoFile on the shared layer (GoFile).
#include "go/lang/module/go_file_impl.hpp"

namespace qelvish::go_lang {
template class BasicGoFile<core::SharedLayer>;
}  // namespace qelvish::go_lang
