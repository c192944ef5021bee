/*
 * Checks, decodes and quotes UTF-8 byte strings at two levels of strictness. Validation and
 * escaping go through valid_seq_len, which tests every byte of a sequence. first_char and
 * utf8_slice_to_char take the length from the lead byte and leave continuation bytes unchecked, so
 * they suit only text already known to be UTF-8. Bad bytes are an ordinary result for the first
 * group and a fatal failure for the second.
 */
#include "core/core/input/utf8.hpp"

#include <iterator>

#include <fmt/format.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::core::utf8 {

std::size_t valid_seq_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // Bounds for the second byte only; some lead bytes narrow them. E0 80 80 fails because 80 is
  // below A0, and ED A0 80, which would be the surrogate D800, fails because A0 is above 9F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below, which index up to i + n - 1.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

bool is_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = valid_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_quoted(std::string& out, std::string_view s, bool escape_invalid) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Without escape_invalid, high bytes are copied one at a time, so a character comes out
      // unchanged. With it, a zero length escapes just this byte and the scan resumes at the next:
      // a trailing E2 82 becomes \xE2\x82.
      std::size_t n = escape_invalid ? valid_seq_len(s, i) : 1;
      if (n == 0) {
        fmt::format_to(std::back_inserter(out), "\\x{:02X}", c);
        n = 1;
      } else {
        out.append(s.substr(i, n));
      }
      i += n;
      continue;
    }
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
          out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

std::string_view first_char(std::string_view bytes) {
  QELVISH_ASSERT(!bytes.empty(), "utf8: index out of range: first char of an empty string");
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  const uint32_t n = char_len_of_lead(b0);
  if (n == 0) [[unlikely]]
    fatalf("Bad byte: {}", b0);
  QELVISH_ASSERT(n <= bytes.size(),
                 "utf8: slice out of range: {} byte character with {} bytes left", n, bytes.size());
  return bytes.substr(0, n);
}

}  // namespace qelvish::core::utf8

namespace qelvish::core {

char32_t utf8_slice_to_char(std::string_view bytes) {
  QELVISH_ASSERT(!bytes.empty(), "utf8_slice_to_char: empty input");
  const auto b = [&](size_t i) -> uint32_t {
    QELVISH_ASSERT(i < bytes.size(), "utf8_slice_to_char: missing byte {} of a character", i);
    return static_cast<uint8_t>(bytes[i]);
  };
  const uint32_t b0 = b(0);
  // Each continuation byte adds six low bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
  uint32_t c;
  if (b0 < 0x80) {
    c = b0;
  } else if (b0 >= 0xC0 && b0 <= 0xDF) {
    c = ((b0 & 0x1F) << 6) | (b(1) & 0x3F);
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    c = ((b0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  } else if (b0 >= 0xF0 && b0 <= 0xF7) {
    c = ((b0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  } else {
    fatalf("utf8_slice_to_char: bad byte: {}", b0);
  }
  // The branches above admit leads up to F7, which can give values past 0x10FFFF, and ED followed
  // by A0 or more, which gives a surrogate.
  QELVISH_ASSERT(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF),
                 "utf8_slice_to_char: {:#x} is not a character", c);
  return static_cast<char32_t>(c);
}

}  // namespace qelvish::core
