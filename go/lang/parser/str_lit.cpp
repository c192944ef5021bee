/*
 * Turns Go literal text into the bytes it denotes and back. Decoding runs one index over the text:
 * plain bytes are copied, bare double quotes dropped, and a backslash leads to a one-letter, octal
 * or hex escape. Encoding escapes just the bytes that would break or change an interpreted
 * literal, so decoding its output gives the input back. Raw literals have no escapes and need a
 * simple filter.
 */
#include "go/lang/parser/str_lit.hpp"

#include <cstdint>

namespace qelvish::go_lang {

namespace {

// Accepts both letter cases; the -1 for any other byte is what ends the digit loop in
// unescape_go_str.
int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string unescape_go_str(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      ++i;
      continue;
    }
    if (c != '\\') {
      out += c;  // multi-byte characters pass through byte by byte, whole
      ++i;
      continue;
    }
    ++i;
    // A lone backslash at the very end adds nothing.
    if (i >= n) break;
    char e = text[i];
    switch (e) {
      case 'a':
        out += '\a';
        ++i;
        continue;
      case 'b':
        out += '\b';
        ++i;
        continue;
      case 'f':
        out += '\f';
        ++i;
        continue;
      case 'n':
        out += '\n';
        ++i;
        continue;
      case 'r':
        out += '\r';
        ++i;
        continue;
      case 't':
        out += '\t';
        ++i;
        continue;
      case 'v':
        out += '\v';
        ++i;
        continue;
      case '\'':
        out += '\'';
        ++i;
        continue;
      case '"':
        out += '"';
        ++i;
        continue;
      case '\\':
        out += '\\';
        ++i;
        continue;
      default:
        break;
    }
    if (e >= '0' && e <= '9') {
      if (e >= '8') {
        // Not an octal digit: the escape is unreadable; the digit stays as text.
        continue;
      }
      // Takes up to three octal digits: \101 gives 1*64 + 0*8 + 1 = 65, the byte 'A'. Three digits
      // can reach 511, so values above 255, such as \400, are dropped whole.
      std::uint32_t v = static_cast<std::uint32_t>(e - '0');
      ++i;
      int taken = 1;
      while (taken < 3 && i < n && text[i] >= '0' && text[i] <= '7') {
        v = v * 8 + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
        ++taken;
      }
      if (i >= n && taken < 3) break;  // digits still being collected at the end
      if (v <= 0xFF) out += static_cast<char>(v);
      continue;
    }
    if (e == 'x' || e == 'u' || e == 'U') {
      const int max = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      ++i;
      std::uint32_t v = 0;
      int taken = 0;
      while (taken < max && i < n && hex_val(text[i]) >= 0) {
        v = v * 16 + static_cast<std::uint32_t>(hex_val(text[i]));
        ++i;
        ++taken;
      }
      if (taken == 0) continue;          // unreadable: nothing appended, the rest is kept
      if (i >= n && taken < max) break;  // digits still being collected at the end
      if (e == 'x') {
        out += static_cast<char>(v);
      } else if (v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        append_utf8(out, v);
      }
      continue;
    }
    // Unknown escape: dropped together with the backslash.
    ++i;
  }
  return out;
}

std::string remove_backquotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '`') out += c;
  return out;
}

// Other bytes, including single quotes, UTF-8 sequences and the remaining control characters, are
// copied unchanged.
std::string escape_go_str(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qelvish::go_lang
