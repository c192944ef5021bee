/*
 * Rewrites Go integer, string and rune literals by checking the source text strictly and then
 * building new text, with no value returned when a check fails. Integer rewrites work on the
 * digits as written and never compute a number, so a literal's size cannot overflow anything.
 * String conversions go through str_lit_exact_value, which decodes to bytes only after the body
 * has passed the escape reader; rune literals share that reader with a different quote. Where both
 * forms read a spelling alike, the written text is kept rather than re-escaped.
 */
#include "go/lit_forms/lit_forms.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/core/base/text_format.hpp"
#include "core/core/input/utf8.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_lit_forms {

namespace {

using go_lang::GoTokenKind;

using core::enclosed;

// Indexed by the numeric value of IntLitChange, so the order here must follow the enumerators.
constexpr std::array<std::string_view, 4> kIntKindTitles = {
    "Add digit separators", "Remove digit separators", "Add octal 0o prefix",
    "Remove octal letter prefix"};

// The 99 for a character that is no digit lies above the bases used here, so a caller's single `>=
// base` test rejects both stray characters and digits too large for the base.
int digit_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digits of `base` with single underscores between them; one leading underscore when allowed
// (after a base prefix), none at the end.
bool digits_ok(std::string_view s, int base, bool leading_underscore) {
  if (s.empty()) return false;
  std::size_t i = 0;
  if (s[0] == '_') {
    if (!leading_underscore) return false;
    i = 1;
  }
  if (i >= s.size()) return false;
  // Starts false even after a skipped leading underscore, so "__7" fails on its second underscore.
  // It is false again after an underscore, which makes "1__2" fail in the loop and "1_" at the
  // final return.
  bool prev_digit = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!prev_digit) return false;
      prev_digit = false;
      continue;
    }
    if (digit_val(s[i]) >= base) return false;
    prev_digit = true;
  }
  return prev_digit;
}

bool is_decimal_int(std::string_view s) {
  if (s == "0") return true;
  if (s.empty() || s[0] < '1' || s[0] > '9') return false;
  // The first digit is already checked, so the rest may begin with an underscore: "1_000" passes
  // "_000" on. A single digit is accepted beforehand because digits_ok refuses empty text.
  return s.size() == 1 || digits_ok(s.substr(1), 10, true);
}

bool has_prefix(std::string_view s, char lower) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == lower || s[1] == lower - 'a' + 'A');
}

bool is_octal_int(std::string_view s) {
  if (has_prefix(s, 'o')) return digits_ok(s.substr(2), 8, true);
  // Needs at least one character after the zero, so a plain "0" counts as decimal, not octal.
  // "0_7" is octal, while "08" fails on its digit.
  return s.size() >= 2 && s[0] == '0' && digits_ok(s.substr(1), 8, true);
}

bool valid_scalar(std::uint32_t v) {
  // The surrogate range is left out because those code points have no UTF-8 encoding.
  return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

// One escape of a string or rune literal body at `i` (a backslash), read as Go reads it.
struct Escape {
  std::size_t len = 0;      // bytes of the escape, backslash included
  std::uint32_t value = 0;  // byte value (byte escapes) or code point
  bool byte = false;        // \x or octal: one byte
};

std::optional<Escape> read_escape(std::string_view body, std::size_t i, char quote) {
  if (i + 1 >= body.size()) return std::nullopt;
  const char e = body[i + 1];
  // The two strings run in parallel: a letter's position in the first picks its value in the
  // second, so they must be edited together.
  static constexpr std::string_view kSimple = "abfnrtv\\";
  static constexpr std::string_view kSimpleVal = "\a\b\f\n\r\t\v\\";
  if (auto p = kSimple.find(e); p != std::string_view::npos)
    return Escape{2, static_cast<unsigned char>(kSimpleVal[p]), false};
  // Only the literal's own quote may be escaped: \' is refused in a string and \" in a rune.
  if (e == quote) return Escape{2, static_cast<unsigned char>(quote), false};
  // Reads exactly n digits, starting `from` bytes after the backslash; too few digits or a wrong
  // one gives none. Eight hex digits just fill 32 bits, so the sum cannot wrap.
  auto number = [&](std::size_t from, std::size_t n, int base) -> std::optional<std::uint32_t> {
    if (i + from + n > body.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const int d = digit_val(body[i + from + k]);
      if (d >= base) return std::nullopt;
      v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    return v;
  };
  if (e >= '0' && e <= '7') {
    auto v = number(1, 3, 8);
    // Three octal digits reach 511, but the escape names one byte: \377 is 255 and passes, \400 is
    // 256 and does not.
    if (!v || *v > 255) return std::nullopt;
    return Escape{4, *v, true};
  }
  if (e == 'x') {
    auto v = number(2, 2, 16);
    if (!v) return std::nullopt;
    return Escape{4, *v, true};
  }
  if (e == 'u' || e == 'U') {
    const std::size_t n = e == 'u' ? 4 : 8;
    auto v = number(2, n, 16);
    if (!v || !valid_scalar(*v)) return std::nullopt;
    return Escape{2 + n, *v, false};
  }
  return std::nullopt;
}

bool delimited(std::string_view text, char q) {
  return text.size() >= 2 && text.front() == q && text.back() == q;
}

// Whether the body of an interpreted string literal reads as Go reads it.
bool well_formed_interpreted_body(std::string_view body) {
  // This tests the source bytes, not the decoded value: "\xff" is plain ASCII as written and
  // passes, although its value is not valid UTF-8.
  if (!core::utf8::is_valid(body)) return false;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '"' || c == '\n') return false;
    if (c != '\\') {
      ++i;
      continue;
    }
    auto esc = read_escape(body, i, '"');
    if (!esc) return false;
    // Stepping over the whole escape keeps an escaped quote from being taken for a bare one.
    i += esc->len;
  }
  return true;
}

// The code point of a well-formed rune literal and its one unit (a character or an escape).
struct RuneLit {
  std::uint32_t value = 0;
  std::optional<Escape> esc;  // none for a character written as itself
};

std::optional<RuneLit> read_rune_lit(std::string_view text) {
  // The minimum of three bytes rules out '' and makes the body[0] reads below valid.
  if (!delimited(text, '\'') || text.size() < 3) return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  if (body[0] == '\\') {
    auto esc = read_escape(body, 0, '\'');
    // The escape must fill the body, since a rune literal holds one unit: '\n' passes, '\nx' does
    // not.
    if (!esc || esc->len != body.size()) return std::nullopt;
    return RuneLit{esc->value, esc};
  }
  const std::size_t n = core::utf8::valid_seq_len(body, 0);
  if (n == 0 || n != body.size() || body[0] == '\'' || body[0] == '\n') return std::nullopt;
  return RuneLit{static_cast<std::uint32_t>(core::utf8_slice_to_char(body)), std::nullopt};
}

std::string hex_escape(char prefix, std::uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\%c%0*x", prefix, digits, v);
  return buf;
}

// The body of a rune literal for an ASCII byte.
std::string rune_body_of_ascii(unsigned char b) {
  switch (b) {
    case '\'':
      return "\\'";
    case '\\':
      return "\\\\";
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default:
      break;
  }
  // Control characters without a short escape are written in hex, so byte 1 becomes \x01.
  if (b < 0x20 || b == 0x7f) return hex_escape('x', b, 2);
  return std::string(1, static_cast<char>(b));
}

// The content of a string literal for the double-quoted form: interpreted content as written,
// a raw literal's value escaped.
std::optional<std::string> interpreted_content(std::string_view text) {
  if (delimited(text, '"')) {
    std::string_view body = text.substr(1, text.size() - 2);
    // Checked but not decoded, so escapes keep their spelling when literals are merged.
    if (!well_formed_interpreted_body(body)) return std::nullopt;
    return std::string(body);
  }
  auto v = str_lit_exact_value(text);
  if (!v) return std::nullopt;
  return go_lang::escape_go_str(*v);
}

}  // namespace

std::string_view change_int_lit_title(IntLitChange k) {
  return kIntKindTitles[static_cast<int>(k)];
}

bool is_valid_int_lit(std::string_view s) {
  if (has_prefix(s, 'x')) return digits_ok(s.substr(2), 16, true);
  if (has_prefix(s, 'b')) return digits_ok(s.substr(2), 2, true);
  // A leading zero without x or b must be octal, so "08" is refused here and never tried as a
  // decimal.
  if (s.size() >= 2 && s[0] == '0') return is_octal_int(s);
  return is_decimal_int(s);
}

std::optional<IntLitChange> int_lit_change_for(GoTokenKind tok, std::string_view text) {
  // The text decides the form: the lexer reads "0_7" (an octal literal) as a decimal token.
  if (tok != GoTokenKind::DecIntLit && tok != GoTokenKind::OctIntLit) return std::nullopt;
  if (is_octal_int(text))
    return has_prefix(text, 'o') ? IntLitChange::RemoveOctalLetterPrefix
                                 : IntLitChange::AddOctalLetterPrefix;
  if (!is_decimal_int(text)) return std::nullopt;
  // Any separator leads to removal, even with uneven grouping such as "1_00".
  if (text.find('_') != std::string_view::npos) return IntLitChange::RemoveDigitSeps;
  // Three digits or fewer would gain no separator: "999" gets no offer, "1000" does.
  if (text.size() > 3) return IntLitChange::AddDigitSeps;
  return std::nullopt;
}

std::optional<std::string> change_int_lit_text(std::string_view text, IntLitChange kind) {
  std::string out;
  switch (kind) {
    case IntLitChange::RemoveDigitSeps:
    case IntLitChange::AddDigitSeps: {
      if (!is_decimal_int(text)) return std::nullopt;
      std::string digits(text);
      // Existing separators go first in both directions, so adding regroups "12_34" as "1_234".
      std::erase(digits, '_');
      if (kind == IntLitChange::RemoveDigitSeps) return digits;
      const std::size_t n = digits.size();
      for (std::size_t i = 0; i < n; ++i) {
        // Groups are counted from the right by the digits still to come. For "1234567", n is 7 and
        // separators fall before i = 1 (6 left) and i = 4 (3 left), giving "1_234_567".
        if (i > 0 && (n - i) % 3 == 0) out += '_';
        out += digits[i];
      }
      return out;
    }
    case IntLitChange::AddOctalLetterPrefix:
      if (!is_octal_int(text) || has_prefix(text, 'o')) return std::nullopt;
      out = "0o";
      // Drops only the leading zero, so a separator after it survives: "0_7" becomes "0o_7".
      out += text.substr(1);
      break;
    case IntLitChange::RemoveOctalLetterPrefix:
      if (!is_octal_int(text) || !has_prefix(text, 'o')) return std::nullopt;
      out = "0";
      out += text.substr(2);
      break;
  }
  // Only the octal rewrites get here, as the separator cases have returned.
  if (!is_octal_int(out)) return std::nullopt;
  return out;
}

std::optional<std::string> str_lit_exact_value(std::string_view text) {
  if (delimited(text, '`')) {
    std::string_view body = text.substr(1, text.size() - 2);
    if (body.find('`') != std::string_view::npos || !core::utf8::is_valid(body))
      return std::nullopt;
    std::string v(body);
    std::erase(v, '\r');  // Go leaves carriage returns out of a raw literal's value
    return v;
  }
  // The check must come before unescaping, so that malformed text gives none instead of being
  // decoded.
  if (!delimited(text, '"') || !well_formed_interpreted_body(text.substr(1, text.size() - 2)))
    return std::nullopt;
  return go_lang::unescape_go_str(text);
}

std::optional<std::string> raw_to_interpreted(std::string_view raw_text) {
  if (!delimited(raw_text, '`')) return std::nullopt;
  auto v = str_lit_exact_value(raw_text);
  if (!v) return std::nullopt;
  return enclosed('"', go_lang::escape_go_str(*v));
}

std::optional<std::string> interpreted_to_raw(std::string_view text) {
  if (!delimited(text, '"')) return std::nullopt;
  auto v = str_lit_exact_value(text);
  if (!v || !core::utf8::is_valid(*v)) return std::nullopt;
  // The unsigned type matters: as negative chars, bytes of multi-byte characters would fall below
  // 0x20 and be refused. A carriage return is refused because a raw literal would lose it.
  for (unsigned char c : *v)
    if (c == '`' || c == 0x7f || (c < 0x20 && c != '\t' && c != '\n')) return std::nullopt;
  if (v->find("\xEF\xBB\xBF") != std::string::npos) return std::nullopt;  // byte order mark
  return "`" + *v + "`";
}

std::optional<std::string> rune_to_string(std::string_view rune_text) {
  auto r = read_rune_lit(rune_text);
  if (!r) return std::nullopt;
  std::string_view body = rune_text.substr(1, rune_text.size() - 2);
  std::string out = "\"";
  if (!r->esc) {
    // A bare double quote would end the string, so it gains a backslash; other characters are
    // copied as written.
    out += r->value == '"' ? std::string_view("\\\"") : body;
  } else if (body == "\\'") {
    out += '\'';
  } else if (r->esc->byte && r->value >= 0x80) {
    // A byte escape in a rune names the code point U+0080..U+00FF, two bytes in a string.
    out += hex_escape('u', r->value, 4);
  } else {
    // The remaining escapes mean the same in both forms, including byte escapes below 0x80, where
    // the byte equals the code point's encoding.
    out += body;
  }
  out += '"';
  return out;
}

std::optional<std::string> string_to_rune(std::string_view str_text) {
  auto v = str_lit_exact_value(str_text);
  // Size counts bytes, so "é", two bytes in UTF-8, is refused although it is one character.
  if (!v || v->size() != 1 || static_cast<unsigned char>((*v)[0]) >= 0x80) return std::nullopt;
  const unsigned char b = static_cast<unsigned char>((*v)[0]);
  if (delimited(str_text, '"')) {
    // One unit gives one byte: keep it as written where a rune literal reads it alike.
    std::string_view body = str_text.substr(1, str_text.size() - 2);
    // These two bodies cannot be copied: \" is no rune escape and a bare ' would close the
    // literal. They are rebuilt from the byte, while "\x41" stays '\x41'.
    if (body != "\\\"" && body != "'") return enclosed('\'', body);
  }
  return enclosed('\'', rune_body_of_ascii(b));
}

std::optional<MergedStrLit> merge_str_lits(std::string_view first, std::string_view second) {
  if (delimited(first, '`') && delimited(second, '`')) {
    // The values serve only as a check; the bodies are joined as written, carriage returns
    // included.
    if (!str_lit_exact_value(first) || !str_lit_exact_value(second)) return std::nullopt;
    std::string_view a = first.substr(1, first.size() - 2), b = second.substr(1, second.size() - 2);
    return MergedStrLit{enclosed('`', std::string(a).append(b)),
                        static_cast<std::uint32_t>(1 + a.size())};
  }
  auto a = interpreted_content(first);
  auto b = interpreted_content(second);
  if (!a || !b) return std::nullopt;
  // Plain joining is sound because Go escapes have fixed lengths: "\x41" and "1" give "\x411",
  // still \x41 followed by 1. The seam counts the opening quote and the first part as written in
  // the result, after any escaping.
  return MergedStrLit{"\"" + *a + *b + "\"", static_cast<std::uint32_t>(1 + a->size())};
}

}  // namespace qelvish::go_lit_forms
