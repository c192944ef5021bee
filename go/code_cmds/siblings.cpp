/*
 * Copies a text byte by byte, leaving out one given byte value.
 */
#include "go/code_cmds/siblings.hpp"

namespace qelvish::go_code_cmds {

std::string remove_char(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != c) out += ch;
  return out;
}

}  // namespace qelvish::go_code_cmds
