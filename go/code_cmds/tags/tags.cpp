/*
 * Turns a struct tag token into its value and scans such a value for a json key. The scan expects
 * the delimiters already removed.
 */
#include "go/code_cmds/tags/tags.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_code_cmds::tags {

std::string tag_token_value(std::string_view text, bool raw) {
  return raw ? go_lang::remove_backquotes(text) : go_lang::unescape_go_str(text);
}

bool has_json_key(std::string_view value) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(value.data());
  const auto n = static_cast<std::int32_t>(value.size());
  std::int32_t i = 0, part = -1;
  auto is_json = [&](std::int32_t from, std::int32_t to) {
    return to - from >= 5 && value.substr(static_cast<std::size_t>(from), 5) == "json:";
  };
  while (i < n) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // U8_NEXT sets c negative on an ill-formed sequence, which then counts as part of a word and
    // does not split it.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (part >= 0 && is_json(part, at)) return true;
      part = -1;
    } else if (part < 0) {
      part = at;
    }
  }
  return part >= 0 && is_json(part, n);
}

}  // namespace qelvish::go_code_cmds::tags
