#pragma once
// UTF-8 helpers for text that is known to come from a string: they look at the
// lead byte only and do not validate continuation bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelvish::core::utf8 {

// Byte length of the character introduced by `lead`, or 0 for a byte that
// cannot start a character (a continuation byte or 0xF8..0xFF).
constexpr uint32_t char_len_of_lead(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

// Length of the valid UTF-8 sequence that starts at s[i] (i < s.size()), or 0 when the bytes
// there are not one: bad lead byte, truncated or bad continuation, overlong form, surrogate,
// or a code point past U+10FFFF.
std::size_t valid_seq_len(std::string_view s, std::size_t i);

// True when every byte belongs to a valid UTF-8 sequence.
bool is_valid(std::string_view s);

// Appends `s` between double quotes with `"`, `\`, control characters and (when
// `escape_invalid` is set) bytes outside valid UTF-8 sequences escaped (\n, \u{1f}, \xFF),
// for dumps and log lines.
void append_quoted(std::string& out, std::string_view s, bool escape_invalid);

// The first character of a non-empty byte string. Empty input, a bad lead byte
// ("Bad byte: N") or a truncated sequence are broken invariants.
std::string_view first_char(std::string_view bytes);

}  // namespace qelvish::core::utf8

namespace qelvish::core {

// The code point of the first character of a non-empty byte string.
// A bad lead byte fails with "utf8_slice_to_char: bad byte: N"; missing
// following bytes and non-characters (surrogates, > 0x10FFFF) are broken invariants.
char32_t utf8_slice_to_char(std::string_view bytes);

}  // namespace qelvish::core
