/*
 * Appends a string to a buffer in double quotes, escaping quotes, backslashes and control
 * characters while bytes from 0x80 up pass through unchecked.
 */
#include "core/core/model/nav/dump.hpp"

namespace qelvish::core {

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
}

}  // namespace qelvish::core
