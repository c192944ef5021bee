/*
 * Cuts Go source into tokens, one for each call of next_token, by a switch on the first byte and
 * longest match after it. Helpers scan numbers, literals and non-ASCII identifiers with local
 * offsets, and finish then stores the kind and span and moves the cursor. Tokens join up without
 * gaps, since each starts where the last one ended; malformed input still yields a token. The
 * semicolon flag links the calls: a token that can end a statement sets it, and the next newline
 * turns it into an empty Semicolon that uses no text. Tokens that may hold an error are noted
 * along the way.
 */
#include "go/lang/parser/lexer.hpp"

#include <cstring>

#include <unicode/uchar.h>

namespace qelvish::go_lang {

namespace {

using K = GoTokenKind;

constexpr bool is_dec(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_oct(unsigned char c) {
  return c >= '0' && c <= '7';
}
constexpr bool is_hex(unsigned char c) {
  return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Digits count too, so a caller must rule out a leading digit itself.
constexpr bool is_ascii_ident(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || is_dec(c);
}

// Whether the semicolon flag is set after a token of this kind.
constexpr bool sets_semi(K k) {
  // A newline after one of these ends the statement: "x++" before a newline gets a semicolon,
  // while "x +" goes on to the next line.
  switch (k) {
    case K::Id:
    case K::KwBreak:
    case K::KwContinue:
    case K::KwFallthrough:
    case K::KwReturn:
    case K::Inc:
    case K::Dec:
    case K::RightParen:
    case K::RightSquare:
    case K::RightCurly:
      return true;
    default:
      return is_literal(k);
  }
}

// Kinds of tokens that may hold a lexical error, whatever their characters.
constexpr bool may_hold_lexical_error(K k) {
  // Identifiers are absent because only those with non-ASCII characters matter; lex_ident_or_error
  // notes them itself.
  return is_number_literal(k) || k == K::RuneLit || k == K::RawStringLit || k == K::StringLit ||
         k == K::LineComment || k == K::MultiLineComment || k == K::Error;
}

// No length is stored: the table an entry sits in fixes it, so a keyword put in the wrong table
// would make memcmp compare the wrong number of bytes.
struct Keyword {
  const char* text;
  K kind;
};

// Keywords grouped by length; compared by length first, then bytes.
K keyword_or_id(const char* s, std::uint32_t n) {
  static constexpr Keyword kw2[] = {{"go", K::KwGo}, {"if", K::KwIf}};
  static constexpr Keyword kw3[] = {{"for", K::KwFor}, {"map", K::KwMap}, {"var", K::KwVar}};
  static constexpr Keyword kw4[] = {{"case", K::KwCase}, {"chan", K::KwChan}, {"else", K::KwElse},
                                    {"func", K::KwFunc}, {"goto", K::KwGoto}, {"type", K::KwType}};
  static constexpr Keyword kw5[] = {
      {"break", K::KwBreak}, {"const", K::KwConst}, {"defer", K::KwDefer}, {"range", K::KwRange}};
  static constexpr Keyword kw6[] = {{"import", K::KwImport},
                                    {"return", K::KwReturn},
                                    {"select", K::KwSelect},
                                    {"struct", K::KwStruct},
                                    {"switch", K::KwSwitch}};
  static constexpr Keyword kw7[] = {{"default", K::KwDefault}, {"package", K::KwPackage}};
  static constexpr Keyword kw8[] = {{"continue", K::KwContinue}};
  static constexpr Keyword kw9[] = {{"interface", K::KwIntfc}};
  static constexpr Keyword kw11[] = {{"fallthrough", K::KwFallthrough}};
  // Needs every text in the table to be n bytes long. The first-byte test spares most memcmp
  // calls.
  auto find = [&](const auto& table) {
    for (const auto& kw : table)
      if (kw.text[0] == s[0] && std::memcmp(kw.text, s, n) == 0) return kw.kind;
    return K::Id;
  };
  // The keywords run from "break" to "var", so other first letters are settled here. Non-ASCII
  // first bytes also fall outside the range, whether char is signed or not.
  if (s[0] < 'b' || s[0] > 'v') return K::Id;
  switch (n) {
    case 2:
      return find(kw2);
    case 3:
      return find(kw3);
    case 4:
      return find(kw4);
    case 5:
      return find(kw5);
    case 6:
      return find(kw6);
    case 7:
      return find(kw7);
    case 8:
      return find(kw8);
    case 9:
      return find(kw9);
    case 11:
      return find(kw11);
    default:
      return K::Id;
  }
}

}  // namespace

int decode_utf8(const char* text, std::uint32_t len, std::uint32_t p, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(text[p]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int n;
  char32_t v;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0x80 to 0xBF are continuation
  // bytes, so all of them end in the 0 return.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    v = b0 & 0x07;
  } else {
    return 0;
  }
  // The length is checked before the loop reads on, so a sequence cut off by the end of the text
  // is never read past it.
  if (len - p < static_cast<std::uint32_t>(n)) return 0;
  for (int i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(text[p + i]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and surrogates. F4 90 80 80 gives
  // 0x110000 and ED A0 80 gives 0xD800, so both return 0.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  // Written only on success: after a return of 0 the caller must not read cp.
  cp = v;
  return n;
}

bool is_unicode_letter(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_unicode_letter_or_digit(char32_t cp) {
  if (is_unicode_letter(cp)) return true;
  auto t = u_charType(static_cast<UChar32>(cp));
  // Other numbers count as well, so "x²" stays one token, though "²" cannot start one.
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Inlined everywhere: with the kind known at most call sites, the checks of the kind fold away.
[[gnu::always_inline]] inline void GoLexer::finish(K k, std::uint32_t end) {
  kind_ = k;
  // The token starts at the cursor, so callers must leave pos_ alone while they scan and pass only
  // the end.
  start_ = pos_;
  len_ = end - pos_;
  pos_ = end;
  // Has to come before the trivia return, or an error inside a comment kept as trivia would never
  // be noted.
  if (may_hold_lexical_error(k)) note(start_, end);
  if (is_trivia(k)) return;
  semi_ = sets_semi(k) ? 1 : 0;
}

void GoLexer::next_token() {
  const std::uint32_t p = pos_;
  if (p >= text_len_) {
    kind_ = static_cast<K>(kGoNoToken);
    // The end of the text inserts no Semicolon, so a last statement without a newline is followed
    // directly by the no-token kind.
    semi_ = 0;
    return;
  }
  const char* t = text_;
  const std::uint32_t n = text_len_;
  // Reads 0 past the end. No lookahead test compares with 0, so operators at the end of the text
  // need no bounds checks of their own.
  auto at = [&](std::uint32_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(t[i]) : 0;
  };
  const unsigned char c = static_cast<unsigned char>(t[p]);
  switch (c) {
    case '\n':
      // The cursor stays on the newline and the cleared flag keeps the next call from stopping
      // here again. "x" and a newline give Id at 0, Semicolon at 1 with length 0, then Ws at 1
      // with length 1.
      if (semi_) {
        kind_ = K::Semicolon;
        start_ = p;
        len_ = 0;
        semi_ = 0;
        return;
      }
      [[fallthrough]];
    case ' ':
    case '\t':
    case '\r': {
      std::uint32_t e = p;
      // While the flag is set, the run stops before a newline, which then gets its own call and
      // becomes a Semicolon. Taking it along here would lose the end of the statement.
      if (semi_) {
        while (e < n && (t[e] == ' ' || t[e] == '\t' || t[e] == '\r')) ++e;
      } else {
        while (e < n && (t[e] == ' ' || t[e] == '\t' || t[e] == '\r' || t[e] == '\n')) ++e;
      }
      // As finish() would: blanks hold no error and leave the semicolon flag as it is.
      kind_ = K::Ws;
      start_ = p;
      len_ = e - p;
      pos_ = e;
      return;
    }
    case '/': {
      unsigned char c1 = at(p + 1);
      if (c1 == '/') {
        // The newline is left out of the comment, so it can still end the statement before it.
        const void* nl = std::memchr(t + p + 2, '\n', n - (p + 2));
        std::uint32_t e = nl ? static_cast<std::uint32_t>(static_cast<const char*>(nl) - t) : n;
        return finish(K::LineComment, e);
      }
      if (c1 == '*') {
        std::uint32_t e = p + 2;
        bool closed = false, newline = false;
        while (e < n) {
          if (t[e] == '*' && e + 1 < n && t[e + 1] == '/') {
            e += 2;
            closed = true;
            break;
          }
          if (t[e] == '\n') newline = true;
          ++e;
        }
        (void)closed;
        // A comment that spans lines counts as a newline. The empty Semicolon goes in front of it
        // with the cursor unmoved, and the next call scans the comment again with the flag
        // cleared.
        if (newline && semi_) {
          kind_ = K::Semicolon;
          start_ = p;
          len_ = 0;
          semi_ = 0;
          return;
        }
        return finish(K::MultiLineComment, e);
      }
      if (c1 == '=') return finish(K::DivAssign, p + 2);
      return finish(K::Div, p + 1);
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return lex_number(p);
    case '.':
      // Three dots are tried first; ".." alone becomes two Dot tokens, and ".5" goes on as a
      // float.
      if (at(p + 1) == '.' && at(p + 2) == '.') return finish(K::RestArgs, p + 3);
      if (is_dec(at(p + 1))) return lex_dot_float(p);
      return finish(K::Dot, p + 1);
    case '\'': {
      // As Go scans it: up to the closing quote, whatever sits between (a literal of several
      // characters is one erroneous token), or up to the end of the line.
      std::uint32_t e = p + 1;
      while (e < n) {
        if (t[e] == '\'') {
          ++e;
          break;
        }
        bool stopped = false;
        // Without a stop, the step moves at least one byte, so the loop ends. It takes an escaped
        // quote together with its backslash, so the test above sees only quotes that close the
        // literal.
        e = step_literal(e, stopped);
        if (stopped) break;
      }
      return finish(K::RuneLit, e);
    }
    case '"': {
      std::uint32_t e = p + 1;
      while (e < n) {
        if (t[e] == '"') {
          ++e;
          break;
        }
        bool stopped = false;
        e = step_literal(e, stopped);
        // Stopped at a newline: the unterminated string ends before it, and the newline can still
        // insert a semicolon.
        if (stopped) break;
      }
      return finish(K::StringLit, e);
    }
    case '`': {
      // No escapes and no line limit here: only the next backquote closes it, or else the end of
      // the text.
      const void* q = p + 1 < n ? std::memchr(t + p + 1, '`', n - (p + 1)) : nullptr;
      std::uint32_t e = q ? static_cast<std::uint32_t>(static_cast<const char*>(q) - t) + 1 : n;
      return finish(K::RawStringLit, e);
    }
    case '+': {
      unsigned char c1 = at(p + 1);
      if (c1 == '+') return finish(K::Inc, p + 2);
      if (c1 == '=') return finish(K::PlusAssign, p + 2);
      return finish(K::Plus, p + 1);
    }
    case '-': {
      unsigned char c1 = at(p + 1);
      if (c1 == '-') return finish(K::Dec, p + 2);
      if (c1 == '=') return finish(K::MinusAssign, p + 2);
      return finish(K::Minus, p + 1);
    }
    case '*':
      if (at(p + 1) == '=') return finish(K::MultAssign, p + 2);
      return finish(K::Mult, p + 1);
    case '%':
      if (at(p + 1) == '=') return finish(K::ModAssign, p + 2);
      return finish(K::Mod, p + 1);
    case '&': {
      unsigned char c1 = at(p + 1);
      if (c1 == '&') return finish(K::LogicAnd, p + 2);
      if (c1 == '=') return finish(K::BitAndAssign, p + 2);
      if (c1 == '^') {
        if (at(p + 2) == '=') return finish(K::BitAndNotAssign, p + 3);
        return finish(K::BitAndNot, p + 2);
      }
      return finish(K::BitAnd, p + 1);
    }
    case '|': {
      unsigned char c1 = at(p + 1);
      if (c1 == '|') return finish(K::LogicOr, p + 2);
      if (c1 == '=') return finish(K::BitOrAssign, p + 2);
      return finish(K::BitOr, p + 1);
    }
    case '^':
      if (at(p + 1) == '=') return finish(K::BitXorAssign, p + 2);
      return finish(K::BitXor, p + 1);
    case '<': {
      unsigned char c1 = at(p + 1);
      if (c1 == '=') return finish(K::Lte, p + 2);
      // Longest match holds without regard to meaning: "a<-b" is a, ChanDir, b, and never a
      // comparison with a negative value.
      if (c1 == '-') return finish(K::ChanDir, p + 2);
      if (c1 == '<') {
        if (at(p + 2) == '=') return finish(K::LShiftAssign, p + 3);
        return finish(K::LShift, p + 2);
      }
      return finish(K::Lt, p + 1);
    }
    case '>': {
      unsigned char c1 = at(p + 1);
      if (c1 == '=') return finish(K::Gte, p + 2);
      if (c1 == '>') {
        if (at(p + 2) == '=') return finish(K::RShiftAssign, p + 3);
        return finish(K::RShift, p + 2);
      }
      return finish(K::Gt, p + 1);
    }
    case '=':
      if (at(p + 1) == '=') return finish(K::Eq, p + 2);
      return finish(K::Assign, p + 1);
    case '!':
      if (at(p + 1) == '=') return finish(K::NotEq, p + 2);
      return finish(K::Not, p + 1);
    case ':':
      if (at(p + 1) == '=') return finish(K::VarDclAssign, p + 2);
      return finish(K::Colon, p + 1);
    case '~':
      return finish(K::Tilde, p + 1);
    case '(':
      return finish(K::LeftParen, p + 1);
    case ')':
      return finish(K::RightParen, p + 1);
    case '[':
      return finish(K::LeftSquare, p + 1);
    case ']':
      return finish(K::RightSquare, p + 1);
    case '{':
      return finish(K::LeftCurly, p + 1);
    case '}':
      return finish(K::RightCurly, p + 1);
    case ',':
      return finish(K::Comma, p + 1);
    case ';':
      // A written semicolon has length 1 and an inserted one length 0, which is how the two can be
      // told apart. It also clears the flag, so the newline after it adds no second one.
      return finish(K::Semicolon, p + 1);
    default:
      if (is_ascii_ident(c)) {
        std::uint32_t e = p + 1;
        while (e < n && is_ascii_ident(static_cast<unsigned char>(t[e]))) ++e;
        // A non-ASCII byte may continue the name, so the slower scan starts over from p.
        if (e < n && static_cast<unsigned char>(t[e]) >= 0x80) return lex_ident_or_error(p);
        return finish(keyword_or_id(t + p, e - p), e);
      }
      return lex_ident_or_error(p);
  }
}

// Identifiers that hold non-ASCII characters, and characters that start no token.
void GoLexer::lex_ident_or_error(std::uint32_t p) {
  const char* t = text_;
  const std::uint32_t n = text_len_;
  auto c = static_cast<unsigned char>(t[p]);
  bool ident = false;
  std::uint32_t e = p;
  if (c < 0x80) {
    // ASCII letters and "_" get here when a non-ASCII byte follows the name's ASCII part; another
    // ASCII character, such as "#", becomes an Error token of one byte.
    ident = is_ascii_ident(c) && !is_dec(c);
    e = p + 1;
  } else {
    char32_t cp;
    int l = decode_utf8(t, n, p, cp);
    // A byte-order mark at the very start is whitespace.
    if (p == 0 && l == 3 && cp == 0xFEFF) return finish(K::Ws, 3);
    if (l == 0) {
      // Bytes that are not UTF-8: one Error token up to the next character start.
      e = p + 1;
      while (e < n && (static_cast<unsigned char>(t[e]) & 0xC0) == 0x80) ++e;
      return finish(K::Error, e);
    }
    // The first character must be a letter; digits outside ASCII are accepted only by the loop
    // below.
    ident = is_unicode_letter(cp);
    e = p + l;
  }
  if (!ident) return finish(K::Error, e);
  while (e < n) {
    auto b = static_cast<unsigned char>(t[e]);
    if (b < 0x80) {
      if (!is_ascii_ident(b)) break;
      ++e;
      continue;
    }
    char32_t cp;
    int l = decode_utf8(t, n, e, cp);
    // Ends the name before a bad sequence or foreign character, which the next call then handles
    // as a token of its own.
    if (l == 0 || !is_unicode_letter_or_digit(cp)) break;
    e += l;
  }
  // finish makes no note for identifiers, so it is done here, for the whole name.
  note(p, e);
  // The lookup is still needed: in "go" followed by a non-ASCII quotation mark, the name ends
  // after two bytes and is the keyword.
  return finish(keyword_or_id(t + p, e - p), e);
}

// After "e"/"E" or "p"/"P" at p-1: a sign, digit or "_" and the following digit run.
std::uint32_t GoLexer::lex_exponent(std::uint32_t p) const {
  const char* t = text_;
  const std::uint32_t n = text_len_;
  // If nothing fitting follows, p comes back unchanged and the literal ends after its exponent
  // letter: "1e" is one token, and so is "1e+".
  if (p < n && (t[p] == '+' || t[p] == '-' || t[p] == '_' || is_dec(t[p]))) {
    ++p;
    while (p < n && (is_dec(t[p]) || t[p] == '_')) ++p;
  }
  return p;
}

void GoLexer::lex_number(std::uint32_t p) {
  const char* t = text_;
  const std::uint32_t n = text_len_;
  std::uint32_t e = p + 1;
  K k;
  auto at = [&](std::uint32_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(t[i]) : 0;
  };
  unsigned char c1 = at(e);
  // Only valid digits are taken and the rest starts a new token: "0b12" gives "0b1" and "2". A
  // bare "0b" is still a binary literal.
  if (t[p] == '0' && (c1 == 'b' || c1 == 'B')) {
    ++e;
    while (e < n && (t[e] == '0' || t[e] == '1' || t[e] == '_')) ++e;
    k = K::BinIntLit;
  } else if (t[p] == '0' && (c1 == 'o' || c1 == 'O')) {
    ++e;
    while (e < n && (is_oct(t[e]) || t[e] == '_')) ++e;
    k = K::OctIntLit;
  } else if (t[p] == '0' && (c1 == 'x' || c1 == 'X')) {
    ++e;
    while (e < n && (is_hex(t[e]) || t[e] == '_')) ++e;
    k = K::HexIntLit;
    // "e" is a hex digit, so only "p" starts an exponent here: "0x1e+2" is 0x1e, plus, 2. A radix
    // point alone already makes the literal a float.
    if (at(e) == '.') {
      ++e;
      while (e < n && (is_hex(t[e]) || t[e] == '_')) ++e;
      k = K::HexFloatLit;
    }
    if (at(e) == 'p' || at(e) == 'P') {
      e = lex_exponent(e + 1);
      k = K::HexFloatLit;
    }
  } else if (t[p] == '0' && is_oct(c1)) {
    // A leading zero starts an octal literal, unless the digits go on into a
    // fraction or exponent: then the whole is a decimal float, as in Go ("02.5").
    // An imaginary suffix makes the digits decimal too ("0789i" is 789i).
    std::uint32_t d = e;
    while (d < n && (is_dec(t[d]) || t[d] == '_')) ++d;
    // Only the digits are taken here; the shared suffix step at the end takes the "i" and changes
    // the kind.
    if (d < n && t[d] == 'i') {
      e = d;
      k = K::DecIntLit;
    } else if (d < n && (t[d] == '.' || t[d] == 'e' || t[d] == 'E')) {
      // For "02.5", d stops at 2 on the point, and the fraction then moves e to 4.
      e = d;
      if (t[e] == '.') {
        ++e;
        while (e < n && (is_dec(t[e]) || t[e] == '_')) ++e;
      }
      if (at(e) == 'e' || at(e) == 'E') e = lex_exponent(e + 1);
      k = K::DecFloatLit;
    } else {
      // Stops at the first digit that is not octal: "0128" gives "012" and then "8".
      ++e;
      while (e < n && (is_oct(t[e]) || t[e] == '_')) ++e;
      k = K::OctIntLit;
    }
  } else {
    while (e < n && (is_dec(t[e]) || t[e] == '_')) ++e;
    k = K::DecIntLit;
    // A shortcut for plain integers: at the end of the text or before a non-ASCII byte, no
    // fraction, exponent or suffix can follow.
    if (e >= n || static_cast<unsigned char>(t[e]) >= 0x80) return finish(k, e);
    if (t[e] == '.') {
      ++e;
      while (e < n && (is_dec(t[e]) || t[e] == '_')) ++e;
      k = K::DecFloatLit;
    }
    if (at(e) == 'e' || at(e) == 'E') {
      e = lex_exponent(e + 1);
      k = K::DecFloatLit;
    }
  }
  // Shared by all the forms above, so k must already be the final real kind when it is mapped to
  // the imaginary one.
  if (at(e) == 'i') {
    ++e;
    k = imaginary_of(k);
  }
  finish(k, e);
}

void GoLexer::lex_dot_float(std::uint32_t p) {
  const char* t = text_;
  const std::uint32_t n = text_len_;
  // The caller has already seen a digit after the dot, so the scan can start behind it.
  std::uint32_t e = p + 2;
  while (e < n && (is_dec(t[e]) || t[e] == '_')) ++e;
  K k = K::DecFloatLit;
  if (e < n && (t[e] == 'e' || t[e] == 'E')) e = lex_exponent(e + 1);
  if (e < n && t[e] == 'i') {
    ++e;
    k = K::ImDecFloatLit;
  }
  finish(k, e);
}

// One unit of a rune or string literal starting at p.
std::uint32_t GoLexer::step_literal(std::uint32_t p, bool& stopped) const {
  const char* t = text_;
  const std::uint32_t n = text_len_;
  // The newline is not consumed and p returns unchanged; without the flag the caller would loop
  // here forever.
  if (p >= n || t[p] == '\n') {
    stopped = true;
    return p;
  }
  if (t[p] == '\\') {
    ++p;
    // A backslash as the last byte: p now equals the length, which ends the caller's loop.
    if (p >= n) return p;
    switch (t[p]) {
      case '"':
      case '\'':
      case '\\':
      case 'a':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
        return p + 1;
      case 'x':
      case 'u':
      case 'U':
        ++p;
        while (p < n && is_hex(t[p])) ++p;
        return p;
      default:
        if (is_oct(t[p])) {
          ++p;
          while (p < n && is_oct(t[p])) ++p;
        }
        // An unknown escape uses up only its backslash. The character after it is the next unit,
        // so a newline there still ends the literal.
        return p;
    }
  }
  auto b = static_cast<unsigned char>(t[p]);
  if (b < 0x80) return p + 1;
  char32_t cp;
  int l = decode_utf8(t, n, p, cp);
  // Only continuation bytes are skipped after the bad one, so a closing quote right behind a
  // broken sequence is still found.
  if (l == 0) {
    // Keep invalid bytes inside the literal, stopping at the next character start.
    ++p;
    while (p < n && (static_cast<unsigned char>(t[p]) & 0xC0) == 0x80) ++p;
    return p;
  }
  return p + l;
}

}  // namespace qelvish::go_lang
