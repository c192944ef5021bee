#include "go/lang/parser/lex_errors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include <unicode/uchar.h>

#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"

namespace qelvish::go_lang {

namespace {

using core::SyntaxError;
using Code = ParseErrorCode;

constexpr char32_t kBom = 0xFEFF;

constexpr bool is_dec(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_hex(char32_t c) {
  return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr char32_t lower(char32_t c) {
  return c | 0x20;
}
constexpr int digit_val(char32_t c) {
  if (is_dec(c)) return static_cast<int>(c - '0');
  if (lower(c) >= 'a' && lower(c) <= 'f') return static_cast<int>(lower(c) - 'a' + 10);
  return 16;
}

// Byte classes for the dispatch of the scan.
enum Cls : std::uint8_t {
  kWs,
  kLetter,
  kDigit,
  kDot,
  kQuote,
  kApos,
  kBackquote,
  kSlash,
  kOp,
  kOther,
};

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  constexpr std::string_view ops = "+-*%&|^<>=!:~()[]{},;";
  for (char32_t c = 0; c < 256; ++c) {
    std::uint8_t k = kOther;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      k = kWs;
    else if (is_ascii_letter(c))
      k = kLetter;
    else if (is_dec(c))
      k = kDigit;
    else if (c == '.')
      k = kDot;
    else if (c == '"')
      k = kQuote;
    else if (c == '\'')
      k = kApos;
    else if (c == '`')
      k = kBackquote;
    else if (c == '/')
      k = kSlash;
    else if (c < 0x80 && ops.find(static_cast<char>(c)) != std::string_view::npos)
      k = kOp;
    t[c] = k;
  }
  return t;
}();

// ASCII bytes that continue an identifier.
constexpr std::array<bool, 256> kIdentCont = [] {
  std::array<bool, 256> t{};
  for (char32_t c = 0; c < 0x80; ++c) t[c] = is_ascii_letter(c) || is_dec(c);
  return t;
}();

// The scan of one text. Each token keeps its first error (by offset); the
// errors of finished tokens are in offset order.
class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : t_(text.data()), n_(static_cast<std::uint32_t>(text.size())) {}

  // The whole text.
  std::vector<SyntaxError> run() {
    scan(leading_bom() ? 3 : 0, n_);
    return std::move(out_);
  }

  // Guided by the tokens the lexer noted as able to hold an error; the scan
  // goes on from where a token of the toolchain ends when that lies inside a
  // later noted token.
  std::vector<SyntaxError> run(const GoLexer::Notes& notes) {
    std::uint32_t resume = leading_bom() ? 3 : 0;
    for (const auto& [start, end] : notes) {
      if (end <= resume || end > n_) continue;
      resume = scan(std::max(start, resume), end);
    }
    return std::move(out_);
  }

 private:
  bool leading_bom() const { return n_ >= 3 && uc(0) == 0xEF && uc(1) == 0xBB && uc(2) == 0xBF; }

  // Scans the tokens that start in [p, to); returns where the last one ends.
  std::uint32_t scan(std::uint32_t p, std::uint32_t to) {
    while (p < to) {
      switch (kClass[uc(p)]) {
        case kWs:
          ++p;
          while (p < n_ && kClass[uc(p)] == kWs) ++p;
          break;
        case kLetter:
          p = ident(p + 1);
          break;
        case kDigit:
          p = number(p);
          break;
        case kDot:
          p = p + 1 < n_ && is_dec(uc(p + 1)) ? number(p) : p + 1;
          break;
        case kQuote:
          p = string(p);
          break;
        case kApos:
          p = rune(p);
          break;
        case kBackquote:
          p = raw_string(p);
          break;
        case kSlash:
          if (p + 1 < n_ && uc(p + 1) == '/') {
            p = line_comment(p);
          } else if (p + 1 < n_ && uc(p + 1) == '*') {
            p = block_comment(p);
          } else {
            ++p;
          }
          break;
        case kOp:
          ++p;
          break;
        default: {
          char32_t cp = 0;
          const std::uint32_t w = decode(p, cp);
          if (w != 0 && cp >= 0x80 && u_isalpha(static_cast<UChar32>(cp))) {
            p = ident(p + w);
          } else {
            // A character that starts no token; invalid UTF-8 as one run of bytes.
            add(p, SyntaxError::UnexpectedTokenError, raw(GoTokenKind::Error));
            flush();
            p += w != 0 ? w : invalid_run(p);
          }
        }
      }
    }
    return p;
  }

  unsigned char uc(std::uint32_t p) const { return static_cast<unsigned char>(t_[p]); }
  // The character at p (p < n): its width, or 0 for bytes that are not UTF-8.
  std::uint32_t decode(std::uint32_t p, char32_t& cp) const {
    return static_cast<std::uint32_t>(decode_utf8(t_, n_, p, cp));
  }
  // The bytes of an invalid sequence: the first and the continuation bytes after it.
  std::uint32_t invalid_run(std::uint32_t p) const {
    std::uint32_t e = p + 1;
    while (e < n_ && (uc(e) & 0xC0) == 0x80) ++e;
    return e - p;
  }

  void add(std::uint32_t off, std::uint8_t kind, std::uint8_t payload) {
    if (off < first_.offset) first_ = SyntaxError{kind, payload, off};
  }
  void add(std::uint32_t off, Code code) {
    add(off, SyntaxError::ParseError, static_cast<std::uint8_t>(code));
  }
  // Ends the current token: its first error, if any, is kept.
  void flush() {
    if (first_.offset != kNone) out_.push_back(first_);
    first_ = SyntaxError{0, 0, kNone};
  }

  // Whether a byte inside a literal or comment is a character that is never an error.
  static bool plain(unsigned char c) { return c != 0 && c < 0x80; }

  // One character inside a literal or comment at p (p < n): its width. NUL,
  // bytes that are not UTF-8 and a byte order mark are errors there.
  std::uint32_t step(std::uint32_t p) {
    const unsigned char c = uc(p);
    if (c != 0 && c < 0x80) return 1;
    if (c == 0) {
      add(p, Code::BadChar);
      return 1;
    }
    char32_t cp = 0;
    const std::uint32_t w = decode(p, cp);
    if (w == 0) {
      add(p, Code::BadChar);
      return 1;
    }
    if (cp == kBom) add(p, Code::BadChar);
    return w;
  }

  // The rest of an identifier from p: letters (category L), digits (Nd), "_".
  std::uint32_t ident(std::uint32_t p) const {
    while (p < n_) {
      const unsigned char c = uc(p);
      if (kIdentCont[c]) {
        ++p;
        continue;
      }
      if (c < 0x80) break;
      char32_t cp = 0;
      const std::uint32_t w = decode(p, cp);
      if (w == 0 || !(u_isalpha(static_cast<UChar32>(cp)) || u_isdigit(static_cast<UChar32>(cp))))
        break;
      p += w;
    }
    return p;
  }

  // Digits of `base` and "_" from p; bit 0 of `digsep` is set for a digit, bit 1
  // for "_"; the first decimal digit too large for the base goes to `invalid`.
  std::uint32_t digits(std::uint32_t p, int base, int& digsep, std::uint32_t* invalid) const {
    if (base <= 10) {
      const char max = static_cast<char>('0' + base);
      for (; p < n_ && (is_dec(uc(p)) || uc(p) == '_'); ++p) {
        if (uc(p) == '_') {
          digsep |= 2;
          continue;
        }
        digsep |= 1;
        if (uc(p) >= max && invalid && *invalid == kNone) *invalid = p;
      }
    } else {
      for (; p < n_ && (is_hex(uc(p)) || uc(p) == '_'); ++p) digsep |= uc(p) == '_' ? 2 : 1;
    }
    return p;
  }

  // The index of the first "_" in a number literal that does not separate two
  // digits (a base prefix counts as a digit), or -1.
  static int invalid_sep(std::string_view x) {
    char32_t x1 = ' ';
    char32_t d = '.';
    std::size_t i = 0;
    if (x.size() >= 2 && x[0] == '0') {
      x1 = lower(static_cast<unsigned char>(x[1]));
      if (x1 == 'x' || x1 == 'o' || x1 == 'b') {
        d = '0';
        i = 2;
      }
    }
    for (; i < x.size(); ++i) {
      const char32_t p = d;
      d = static_cast<unsigned char>(x[i]);
      if (d == '_') {
        if (p != '0') return static_cast<int>(i);
      } else if (is_dec(d) || (x1 == 'x' && is_hex(d))) {
        d = '0';
      } else {
        if (p == '_') return static_cast<int>(i) - 1;
        d = '.';
      }
    }
    if (d == '_') return static_cast<int>(x.size()) - 1;
    return -1;
  }

  std::uint32_t number(std::uint32_t start) {
    std::uint32_t p = start;
    int base = 10;
    char prefix = 0;  // 0 decimal, '0' leading-zero octal, 'x', 'o', 'b'
    int digsep = 0;
    std::uint32_t invalid = kNone;
    bool is_float = false;
    auto at = [&](std::uint32_t i) -> char32_t { return i < n_ ? uc(i) : 0; };
    if (uc(p) != '.') {
      if (uc(p) == '0') {
        ++p;
        switch (lower(at(p))) {
          case 'x':
            base = 16, prefix = 'x', ++p;
            break;
          case 'o':
            base = 8, prefix = 'o', ++p;
            break;
          case 'b':
            base = 2, prefix = 'b', ++p;
            break;
          default:
            base = 8, prefix = '0', digsep = 1;
        }
      }
      p = digits(p, base, digsep, &invalid);
    }
    if (at(p) == '.') {
      is_float = true;
      if (prefix == 'o' || prefix == 'b') add(p, Code::BadRadix);
      p = digits(p + 1, base, digsep, &invalid);
    }
    if ((digsep & 1) == 0) add(p, Code::Digit);
    if (const char32_t e = lower(at(p)); e == 'e' || e == 'p') {
      if ((e == 'e' && prefix != 0 && prefix != '0') || (e == 'p' && prefix != 'x'))
        add(p, Code::BadRadix);
      ++p;
      is_float = true;
      if (at(p) == '+' || at(p) == '-') ++p;
      int ds = 0;
      p = digits(p, 10, ds, nullptr);
      digsep |= ds;
      if ((ds & 1) == 0) add(p, Code::Digit);
    } else if (prefix == 'x' && is_float) {
      add(p, Code::HexExponent);
    }
    bool imaginary = false;
    if (at(p) == 'i') {
      imaginary = true;
      ++p;
    }
    if (!is_float && !imaginary && invalid != kNone) add(invalid, Code::BadDigit);
    if (digsep & 2) {
      if (const int i = invalid_sep({t_ + start, p - start}); i >= 0)
        add(start + static_cast<std::uint32_t>(i), Code::Digit);
    }
    flush();
    return p;
  }

  // An escape after the backslash at p - 1, inside a literal closed by `quote`.
  // Returns the end; a bad escape leaves the offending character unread.
  std::uint32_t escape(std::uint32_t p, char quote, bool& ok) {
    ok = true;
    if (p >= n_) {
      add(p, Code::Escape);
      ok = false;
      return p;
    }
    const std::uint32_t at_esc = p;
    int count = 0, base = 0;
    std::uint32_t max = 0;
    switch (uc(p)) {
      case 'a':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
      case '\\':
        return p + 1;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
        count = 3, base = 8, max = 255;
        break;
      case 'x':
        count = 2, base = 16, max = 255, ++p;
        break;
      case 'u':
        count = 4, base = 16, max = 0x10FFFF, ++p;
        break;
      case 'U':
        count = 8, base = 16, max = 0x10FFFF, ++p;
        break;
      default:
        if (uc(p) == static_cast<unsigned char>(quote)) return p + 1;
        add(at_esc, Code::Escape);
        ok = false;
        return p;
    }
    std::uint32_t x = 0;
    for (; count > 0; --count, ++p) {
      const int d = p < n_ ? digit_val(uc(p)) : 16;
      if (d >= base) {
        add(p, Code::Escape);
        ok = false;
        return p;
      }
      x = x * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    if (x > max || (x >= 0xD800 && x < 0xE000)) {
      add(at_esc, Code::Escape);
      ok = false;
    }
    return p;
  }

  std::uint32_t string(std::uint32_t start) {
    std::uint32_t p = start + 1;
    for (;;) {
      if (p >= n_ || uc(p) == '\n') {
        add(start, Code::LitEnd);
        break;
      }
      const unsigned char c = uc(p);
      p += step(p);
      if (c == '"') break;
      if (c == '\\') {
        bool ok;
        p = escape(p, '"', ok);
      }
    }
    flush();
    return p;
  }

  std::uint32_t rune(std::uint32_t start) {
    std::uint32_t p = start + 1;
    bool valid = true;
    int count = 0;
    for (;;) {
      if (p >= n_ || uc(p) == '\n') {
        if (valid) add(start, Code::LitEnd);
        valid = false;
        break;
      }
      const unsigned char c = uc(p);
      p += step(p);
      if (c == '\'') break;
      ++count;
      if (c == '\\') {
        bool ok;
        p = escape(p, '\'', ok);
        if (!ok) valid = false;
      }
    }
    if (valid && count != 1) add(start, Code::RuneLen);
    flush();
    return p;
  }

  std::uint32_t raw_string(std::uint32_t start) {
    std::uint32_t p = start + 1;
    for (;;) {
      if (p >= n_) {
        add(start, Code::LitEnd);
        break;
      }
      const unsigned char c = uc(p);
      p += step(p);
      if (c == '`') break;
    }
    flush();
    return p;
  }

  // Checks the characters of [from, to) inside a literal or comment.
  void check_chars(std::uint32_t from, std::uint32_t to) {
    // Most text is plain ASCII: test a whole run at once before stepping.
    bool special = false;
    for (std::uint32_t i = from; i < to; ++i) special |= !plain(uc(i));
    if (!special) return;
    for (std::uint32_t i = from; i < to;) i += plain(uc(i)) ? 1 : step(i);
  }

  std::uint32_t line_comment(std::uint32_t start) {
    const void* nl = std::memchr(t_ + start, '\n', n_ - start);
    const std::uint32_t e = nl ? static_cast<std::uint32_t>(static_cast<const char*>(nl) - t_) : n_;
    check_chars(start + 2, e);
    flush();
    return e;
  }

  std::uint32_t block_comment(std::uint32_t start) {
    // The closing "*/" starts after the opening "/*" ("/*/" is no comment of its own).
    std::uint32_t e = n_;
    bool closed = false;
    for (std::uint32_t p = start + 2; p < n_ && !closed;) {
      const void* star = std::memchr(t_ + p, '*', n_ - p);
      if (!star) break;
      p = static_cast<std::uint32_t>(static_cast<const char*>(star) - t_) + 1;
      if (p < n_ && uc(p) == '/') {
        e = p + 1;
        closed = true;
      }
    }
    if (!closed) add(start, Code::CommentEnd);
    check_chars(start + 2, e);
    flush();
    return e;
  }

  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  const char* t_;
  std::uint32_t n_;
  SyntaxError first_{0, 0, kNone};
  std::vector<SyntaxError> out_;
};

}  // namespace

std::vector<core::SyntaxError> lexical_errors(std::string_view text) {
  return Scanner(text).run();
}

std::vector<core::SyntaxError> lexical_errors(std::string_view text, const GoLexer::Notes& notes) {
  return Scanner(text).run(notes);
}

void merge_lexical_errors(std::vector<core::SyntaxError> lex,
                          std::vector<core::SyntaxError>& errs) {
  if (lex.empty()) return;
  auto reported = [&](const SyntaxError& e) {
    if (e.kind != SyntaxError::UnexpectedTokenError) return false;
    auto it =
        std::lower_bound(errs.begin(), errs.end(), e.offset,
                         [](const SyntaxError& x, std::uint32_t off) { return x.offset < off; });
    for (; it != errs.end() && it->offset == e.offset; ++it)
      if (*it == e) return true;
    return false;
  };
  std::erase_if(lex, reported);
  std::vector<SyntaxError> merged;
  merged.reserve(errs.size() + lex.size());
  std::merge(lex.begin(), lex.end(), errs.begin(), errs.end(), std::back_inserter(merged),
             [](const SyntaxError& a, const SyntaxError& b) { return a.offset < b.offset; });
  errs = std::move(merged);
}

}  // namespace qelvish::go_lang
