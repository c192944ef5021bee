#pragma once
// The full-protocol switch: on whenever FULL_LSP is present with a valid UTF-8 value, whatever
// the value ("", "0" and "false" included). The value is never parsed.

#include <string_view>

namespace qelvish::go_ls {

// `value` is the variable's value, or null when it is absent.
bool full_lsp_from(const char* value);

}  // namespace qelvish::go_ls
