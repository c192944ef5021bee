/*
 * Turns an environment value into an on/off switch by checking only that it is present and
 * well-formed UTF-8.
 */
#include "go/lang_server/bin/server/full_lsp.hpp"

#include <cstdint>

namespace qelvish::go_ls {
namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      n = 2, cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 3, cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      n = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which reads s[i + k] unchecked; a sequence cut off at the end is
    // rejected here.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      // Bytes C3 A9 give 0x03, then (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

// The text itself is not interpreted, so "0" and "false" also give true.
bool full_lsp_from(const char* value) { return value != nullptr && valid_utf8(value); }

}  // namespace qelvish::go_ls
