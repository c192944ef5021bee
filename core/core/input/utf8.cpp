#include "core/core/input/utf8.hpp"

#include "core/core/base/fatal.hpp"

namespace qelvish::core::utf8 {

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
  QELVISH_ASSERT(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF),
                 "utf8_slice_to_char: {:#x} is not a character", c);
  return static_cast<char32_t>(c);
}

}  // namespace qelvish::core
