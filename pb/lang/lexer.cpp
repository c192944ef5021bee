/*
 * Cuts a `.proto` text into tokens, one per call of next_token, by looking up the class of the
 * lead byte in a table built at compile time and following the rule for that class. Scanners
 * either return the end of what they matched or, for numbers, close the token themselves through
 * finish. start_ must be set before finish runs, since the length is measured from it, and pos_
 * moves past the token last. Reads near the end are guarded by length tests or yield 0, so the
 * text needs no terminating null.
 */
#include "pb/lang/lexer.hpp"

#include <cstring>

#include "core/core/input/utf8.hpp"

namespace qelvish::pb_lang {

namespace {

using K = PbTokenKind;

constexpr bool is_ascii_ws(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
constexpr bool is_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_oct(unsigned char c) {
  return c >= '0' && c <= '7';
}
constexpr bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_exp(unsigned char c) {
  return c == 'e' || c == 'E';
}

// One byte per character class: what next_token does with an ASCII lead byte.
enum Class : std::uint8_t { kOther, kWs, kLetter, kDigit, kQuote, kDot, kSign, kSlash, kPunct };

// punct is read only for bytes of class kPunct; its other entries hold Error. Both arrays cover
// ASCII alone, so next_token must branch off bytes from 0x80 up before it indexes them.
struct Tables {
  Class cls[128];
  K punct[128];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int c = 0; c < 128; ++c) {
    t.cls[c] = kOther;
    t.punct[c] = K::Error;
    if (is_ascii_ws(static_cast<unsigned char>(c))) t.cls[c] = kWs;
    if (is_letter(static_cast<unsigned char>(c))) t.cls[c] = kLetter;
    if (is_digit(static_cast<unsigned char>(c))) t.cls[c] = kDigit;
  }
  t.cls[int('"')] = t.cls[int('\'')] = kQuote;
  t.cls[int('.')] = kDot;
  t.cls[int('+')] = t.cls[int('-')] = kSign;
  t.cls[int('/')] = kSlash;
  const struct {
    char c;
    K k;
  } punct[] = {{'(', K::LeftParen},  {')', K::RightParen}, {'{', K::LeftCurly},
               {'}', K::RightCurly}, {'[', K::LeftSquare}, {']', K::RightSquare},
               {'<', K::LeftAngle},  {'>', K::RightAngle}, {';', K::Semicolon},
               {':', K::Colon},      {'=', K::Eq},         {',', K::Comma}};
  for (const auto& p : punct) {
    t.cls[int(p.c)] = kPunct;
    t.punct[int(p.c)] = p.k;
  }
  return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

std::uint32_t PbLexer::char_len(std::uint32_t p) const {
  const auto c = static_cast<unsigned char>(text_[p]);
  if (c < 0x80) return 1;
  const std::size_t n = core::utf8::valid_seq_len(std::string_view(text_, text_len_), p);
  return n == 0 ? 1 : static_cast<std::uint32_t>(n);
}

// The Unicode White_Space characters beyond ASCII, matched on their UTF-8 bytes: U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::uint32_t PbLexer::ws_len(std::uint32_t p) const {
  // Bytes past the end read as 0, which equals no continuation byte, so a character cut off by the
  // end of the text is not white space.
  const auto at = [&](std::uint32_t i) -> unsigned char {
    return p + i < text_len_ ? static_cast<unsigned char>(text_[p + i]) : 0;
  };
  const unsigned char c = at(0);
  if (c < 0x80) return is_ascii_ws(c) ? 1 : 0;
  if (c == 0xC2) return at(1) == 0x85 || at(1) == 0xA0 ? 2 : 0;
  if (c == 0xE1) return at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
  if (c == 0xE2) {
    const unsigned char c1 = at(1), c2 = at(2);
    if (c1 == 0x80)
      return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
    if (c1 == 0x81) return c2 == 0x9F ? 3 : 0;
    return 0;
  }
  if (c == 0xE3) return at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
  return 0;
}

// Merges ASCII and Unicode white space into one run; a result equal to p means that nothing
// matched.
std::uint32_t PbLexer::scan_ws(std::uint32_t p) const {
  while (p < text_len_) {
    const auto c = static_cast<unsigned char>(text_[p]);
    if (c < 0x80) {
      if (!is_ascii_ws(c)) break;
      ++p;
      continue;
    }
    const std::uint32_t n = ws_len(p);
    if (n == 0) break;
    p += n;
  }
  return p;
}

// From just after the opening quote to just after the closing one, or to the end of the text.
// Only ASCII bytes are looked at: no byte of a multi-byte character is a quote, a backslash or a
// digit, so walking bytes gives the same token as walking characters.
std::uint32_t PbLexer::scan_string(std::uint32_t p, char quote) const {
  while (p < text_len_) {
    const char c = text_[p];
    if (c == quote) return p + 1;
    // Stepping past the backslash here, and past the byte after it below, keeps an escaped quote
    // from closing the string. A line break does not end the string either.
    ++p;
    if (c != '\\') continue;
    if (p >= text_len_) return p;
    const auto e = static_cast<unsigned char>(text_[p]);
    std::uint32_t max = 0;
    bool (*digit)(unsigned char) = is_hex;
    if (e == 'x' || e == 'X') {
      max = 2;
    } else if (e == 'u') {
      max = 4;
    } else if (e == 'U') {
      max = 8;
    } else if (is_oct(e)) {
      // The first octal digit is e itself, so two more complete it: in `\101` the loop takes 0 and
      // 1.
      max = 2;
      digit = is_oct;
    }
    ++p;
    for (std::uint32_t i = 0;
         i < max && p < text_len_ && digit(static_cast<unsigned char>(text_[p])); ++i)
      ++p;
  }
  return p;
}

bool is_float_word(std::string_view w) {
  // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form; because b holds
  // only lower-case letters, no other byte can match by accident.
  auto lower = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if ((a[i] | 0x20) != b[i]) return false;
    return true;
  };
  return lower(w, "inf") || lower(w, "infinity") || lower(w, "nan");
}

// Measures the whole identifier before comparing, so `-infx` holds no float word, and an empty one
// at the end of the text gives 0.
std::uint32_t PbLexer::float_word_len(std::uint32_t p) const {
  std::uint32_t e = p;
  while (e < text_len_ && (is_letter(static_cast<unsigned char>(text_[e])) ||
                           is_digit(static_cast<unsigned char>(text_[e]))))
    ++e;
  return is_float_word(std::string_view(text_ + p, e - p)) ? e - p : 0;
}

// Number rules: p at the first digit (or at the '.' after a sign); start_ already set.
void PbLexer::lex_number(std::uint32_t p) {
  const auto at = [&](std::uint32_t i) -> unsigned char {
    return i < text_len_ ? static_cast<unsigned char>(text_[i]) : 0;
  };
  if (at(p) == '.') return lex_fraction(p);
  // A leading 0 decides the form: `0x1F` is a HexLit, `017` an OctLit, `0.5` and `017.5` are
  // FloatLits. A 0 before 8 or 9 is a DecInt by itself, so `08` becomes two tokens.
  if (at(p) == '0') {
    ++p;
    const unsigned char c = at(p);
    if (c == '.' || is_exp(c)) return lex_fraction(p);
    if (c == 'x' || c == 'X') {
      ++p;
      while (is_hex(at(p))) ++p;
      return finish(K::HexLit, p);
    }
    if (is_oct(c)) {
      while (is_oct(at(p))) ++p;
      if (at(p) == '.' || is_exp(at(p))) return lex_fraction(p);
      return finish(K::OctLit, p);
    }
    return finish(K::DecInt, p);
  }
  while (is_digit(at(p))) ++p;
  if (at(p) == '.' || is_exp(at(p))) return lex_fraction(p);
  finish(K::DecInt, p);
}

// Fraction and exponent: p at a '.', 'e' or 'E'.
void PbLexer::lex_fraction(std::uint32_t p) {
  const auto at = [&](std::uint32_t i) -> unsigned char {
    return i < text_len_ ? static_cast<unsigned char>(text_[i]) : 0;
  };
  if (at(p) == '.') {
    ++p;
    while (is_digit(at(p))) ++p;
  }
  // Must be worked out before the exponent moves p. In `.e5` the dot stays a Dot and `e5` follows
  // as an Id, which lets `a.e5` read as a dotted name. In `1e5` the distance is also 1, but the
  // first byte is no dot.
  const bool lone_dot = p - start_ == 1 && text_[start_] == '.';
  if (is_exp(at(p)) && !lone_dot) {
    ++p;
    if (is_exp(at(p))) ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    while (is_digit(at(p))) ++p;
  }
  finish(lone_dot ? K::Dot : K::FloatLit, p);
}

void PbLexer::next_token() {
  std::uint32_t p = pos_;
  if (p >= text_len_) {
    kind_ = kPbNoToken;
    return;
  }
  start_ = p;
  const auto c = static_cast<unsigned char>(text_[p]);
  if (c >= 0x80) {
    if (ws_len(p) != 0) {
      // p is passed, not p + 1, because this first character is two or three bytes long and
      // scan_ws measures it again.
      finish(K::Ws, scan_ws(p));
    } else {
      finish(K::Error, p + char_len(p));
    }
    pos_ = start_ + len_;
    return;
  }
  switch (kTables.cls[c]) {
    case kWs:
      finish(K::Ws, scan_ws(p + 1));
      break;
    case kLetter:
      ++p;
      while (p < text_len_) {
        const auto d = static_cast<unsigned char>(text_[p]);
        if (!is_letter(d) && !is_digit(d)) break;
        ++p;
      }
      finish(K::Id, p);
      break;
    case kQuote:
      finish(K::StringLit, scan_string(p + 1, static_cast<char>(c)));
      break;
    case kDot:
      lex_fraction(p);
      break;
    case kDigit:
      lex_number(p);
      break;
    case kSign: {
      // start_ stays on the sign, so `-5` is one DecInt and the parser needs no rule for negative
      // numbers. A sign followed by neither a number nor a float word, as in `- 5`, is a one-byte
      // Error.
      const unsigned char d = p + 1 < text_len_ ? static_cast<unsigned char>(text_[p + 1]) : 0;
      if (is_digit(d) || d == '.') {
        lex_number(p + 1);
      } else if (const std::uint32_t w = float_word_len(p + 1); w != 0) {
        finish(K::FloatLit, p + 1 + w);
      } else {
        finish(K::Error, p + 1);
      }
      break;
    }
    case kSlash:
      if (p + 1 < text_len_ && text_[p + 1] == '/') {
        // The newline is left out of the comment and goes to the white space after it. p + 2 is at
        // most text_len_ here, so the length cannot wrap.
        const void* nl = std::memchr(text_ + p + 2, '\n', text_len_ - (p + 2));
        finish(K::LineComment,
               nl ? static_cast<std::uint32_t>(static_cast<const char*>(nl) - text_) : text_len_);
      } else if (p + 1 < text_len_ && text_[p + 1] == '*') {
        const std::size_t close = std::string_view(text_, text_len_).find("*/", p + 2);
        finish(K::MultiLineComment,
               close == std::string_view::npos ? text_len_ : static_cast<std::uint32_t>(close + 2));
      } else {
        finish(K::Slash, p + 1);
      }
      break;
    case kPunct:
      finish(kTables.punct[c], p + 1);
      break;
    case kOther:
      finish(K::Error, p + 1);
      break;
  }
  pos_ = start_ + len_;
}

}  // namespace qelvish::pb_lang
