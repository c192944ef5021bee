/*
 * Tests for null before the UTF-8 check, which reads the string.
 */
#include "go/lang_server/server/full_lsp.hpp"

#include "core/core/input/utf8.hpp"

namespace qelvish::go_ls {

bool full_lsp_from(const char* value) {
  return value != nullptr && core::utf8::is_valid(value);
}

}  // namespace qelvish::go_ls
