/*
 * Converts between raw bytes and "%XX" escapes with no knowledge of URL structure; the caller
 * picks what to escape through a ByteSet. Decoding can yield bytes that are not UTF-8, which
 * to_utf8_lossy then repairs.
 */
#include "core/url/percent.hpp"

#include "core/core/input/utf8.hpp"

namespace qelvish::url {

namespace {

// Gives -1 for a non-digit, so callers test for >= 0 before they combine two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void percent_encode_to(std::string& out, std::string_view text, const ByteSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Where char is signed, a byte such as 0xE4 would be negative and index outside kHex; unsigned
    // it gives "%E4".
    auto b = static_cast<unsigned char>(ch);
    if (set.contains(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view text, const ByteSet& set) {
  std::string out;
  out.reserve(text.size());
  percent_encode_to(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Text cut short, as in "50%" or "%4", stays as it is. Decoded bytes are not looked at again:
    // "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool has_escape(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == '%' && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) return true;
  return false;
}

std::string to_utf8_lossy(std::string bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = core::utf8::valid_seq_len(bytes, i);
    if (n == 0) break;
    i += n;
  }
  if (i == bytes.size()) return bytes;
  std::string out(bytes, 0, i);
  while (i < bytes.size()) {
    std::size_t n = core::utf8::valid_seq_len(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so the invalid pair C0 AF gives two U+FFFD.
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace qelvish::url
