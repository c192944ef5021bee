#pragma once
// Conversions between Go string literal texts and the strings they stand for.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/core/base/utf8.hpp"

namespace qelvish::go_lang {

// Decodes the text of an interpreted literal (quotes included). \x and octal
// escapes give single bytes, \u and \U the UTF-8 encoding of the code point.
// An escape that cannot be read contributes nothing; the text after it is kept.
std::string unescape_go_str(std::string_view text);

// Decodes the text of a raw literal: every backquote removed.
std::string remove_backquotes(std::string_view text);

using core::append_utf8;

// Writes a string as the body of an interpreted literal (without delimiters).
std::string escape_go_str(std::string_view s);

}  // namespace qelvish::go_lang
