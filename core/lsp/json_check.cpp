/*
 * Checks JSON syntax incrementally, taking the text in chunks cut at any byte and building no
 * values. feed drives step, a state machine that takes one byte at a time, and finish then decides
 * whether the text may end where it did. A stack with one flag per open container, true for an
 * object, tells what may follow a value. All progress lives in members, so a string, escape or
 * number may span chunks. The first failure stores its message and is final: feed and finish
 * return false from then on.
 */
#include "core/lsp/json_check.hpp"

#include <cstdio>

namespace qelvish::lsp {

namespace {

bool is_ws(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for a byte that is no hex digit; 'c' gives 99 - 97 + 10 = 12.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as an error text shows it: 'x' when printable ASCII, else 0xNN.
std::string describe(unsigned char c) {
  char buf[8];
  // A space is excluded too, so it shows as 0x20 rather than as a blank between quotes.
  if (c > 0x20 && c < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c'", c);
  else
    std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

}  // namespace

// offset_ still counts only the bytes before `c`, because feed advances it after a successful
// step; the position reported is therefore zero-based and names the offending byte.
bool JsonCheck::fail(std::string_view what, unsigned char c) {
  error_ = "syntax error at byte " + std::to_string(offset_) + ": " + std::string(what) + " " +
           describe(c);
  state_ = State::Failed;
  return false;
}

bool JsonCheck::fail_at_end(std::string_view what) {
  error_ = "syntax error at byte " + std::to_string(offset_) + ": " + std::string(what);
  state_ = State::Failed;
  return false;
}

bool JsonCheck::begin_value(unsigned char c) {
  // Only the outermost value is recorded, by its first byte; zero is what lets finish tell a text
  // with no value from one cut short.
  if (in_object_.empty() && first_ == 0) first_ = static_cast<char>(c);
  switch (c) {
    case '{':
    case '[':
      // Tested before the push, so exactly kMaxJsonDepth containers may be open and the next
      // opening bracket fails.
      if (in_object_.size() >= static_cast<std::size_t>(kMaxJsonDepth))
        return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels:", c);
      in_object_.push_back(c == '{');
      state_ = c == '{' ? State::KeyOrClose : State::ValueOrClose;
      return true;
    case '"':
      // Marks the string as a value, so that its closing quote leads to value_done and not to a
      // colon.
      key_ = false;
      state_ = State::Str;
      return true;
    case '-':
      state_ = State::Minus;
      return true;
    case '0':
      // Zero accepts no further digit, which is how 01 is refused: the 1 ends the number and is
      // then an unexpected byte.
      state_ = State::Zero;
      return true;
    case 't':
      literal_ = "true";
      break;
    case 'f':
      literal_ = "false";
      break;
    case 'n':
      literal_ = "null";
      break;
    default:
      if (c >= '1' && c <= '9') {
        state_ = State::Int;
        return true;
      }
      return fail("expected a value, found", c);
  }
  // The switch has already matched the first letter.
  literal_at_ = 1;
  state_ = State::Literal;
  return true;
}

// A value ended; `c` is the byte after it when the value was a number, which ends only there.
bool JsonCheck::after_value(unsigned char c) {
  value_done();
  // The byte has not been consumed yet: in [12] the ] both ends the number and closes the array.
  // This recurses only once, since Done and After never come back here.
  return step(c);
}

bool JsonCheck::value_done() {
  state_ = in_object_.empty() ? State::Done : State::After;
  return true;
}

bool JsonCheck::close() {
  // Popped first, so that value_done looks at the enclosing container. In [[1]] the first ] leaves
  // one entry and gives After, the second leaves none and gives Done. Callers get here only with a
  // container open.
  in_object_.pop_back();
  return value_done();
}

bool JsonCheck::end_string() {
  if (!key_) return value_done();
  state_ = State::Colon;
  return true;
}

bool JsonCheck::step(unsigned char c) {
  switch (state_) {
    case State::Bom1:
      if (c != 0xBB) return fail("invalid byte order mark:", c);
      state_ = State::Bom2;
      return true;
    case State::Bom2:
      if (c != 0xBF) return fail("invalid byte order mark:", c);
      state_ = State::Value;
      return true;
    case State::Value:
    case State::ValueOrClose:
      if (is_ws(c)) return true;
      // A byte order mark counts only as the very first bytes; after a space, or a second time,
      // 0xEF is an unexpected byte.
      if (offset_ == 0 && c == 0xEF) {
        state_ = State::Bom1;
        return true;
      }
      // Only directly after the opening bracket. A comma leads to Value instead, so [1,] is
      // refused.
      if (c == ']' && state_ == State::ValueOrClose) return close();
      return begin_value(c);
    case State::KeyOrClose:
    case State::Key:
      if (is_ws(c)) return true;
      if (c == '"') {
        key_ = true;
        state_ = State::Str;
        return true;
      }
      if (c == '}' && state_ == State::KeyOrClose) return close();
      return fail("expected a member name, found", c);
    case State::Colon:
      if (is_ws(c)) return true;
      if (c != ':') return fail("expected ':', found", c);
      state_ = State::Value;
      return true;
    case State::After:
      if (is_ws(c)) return true;
      if (c == ',') {
        // Key, unlike KeyOrClose, does not take a closing brace, which refuses a trailing comma in
        // an object.
        state_ = in_object_.back() ? State::Key : State::Value;
        return true;
      }
      if (c == (in_object_.back() ? '}' : ']')) return close();
      return fail(in_object_.back() ? "expected ',' or '}', found" : "expected ',' or ']', found",
                  c);
    case State::Done:
      if (is_ws(c)) return true;
      return fail("expected the end of the text, found", c);
    case State::Str:
      if (c == '"') return end_string();
      if (c == '\\') {
        state_ = State::Escape;
        return true;
      }
      if (c < 0x20) return fail("a control character in a string:", c);
      if (c < 0x80) return true;
      utf8_lo_ = 0x80;
      utf8_hi_ = 0xBF;
      // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so they fall through to the
      // error. The narrowed bounds below limit the second byte: after 0xE0 and 0xF0 they exclude
      // overlong forms, after 0xED surrogates, and after 0xF4 code points above U+10FFFF. E0 80
      // 80, for example, fails at its second byte.
      if (c >= 0xC2 && c <= 0xDF) {
        utf8_left_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        utf8_left_ = 2;
        if (c == 0xE0) utf8_lo_ = 0xA0;
        if (c == 0xED) utf8_hi_ = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        utf8_left_ = 3;
        if (c == 0xF0) utf8_lo_ = 0x90;
        if (c == 0xF4) utf8_hi_ = 0x8F;
      } else {
        return fail("invalid UTF-8 in a string:", c);
      }
      state_ = State::Utf8;
      return true;
    case State::Utf8:
      if (c < utf8_lo_ || c > utf8_hi_) return fail("invalid UTF-8 in a string:", c);
      // The special bounds hold for the first continuation byte only; later ones use the full
      // range.
      utf8_lo_ = 0x80;
      utf8_hi_ = 0xBF;
      if (--utf8_left_ == 0) state_ = State::Str;
      return true;
    case State::Escape:
      switch (c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          state_ = State::Str;
          return true;
        case 'u':
          state_ = State::Hex;
          hex_left_ = 4;
          hex_ = 0;
          return true;
        default:
          return fail("an invalid escape in a string:", c);
      }
    case State::Hex: {
      const int v = hex_value(c);
      if (v < 0) return fail("expected a hex digit after \\u, found", c);
      hex_ = hex_ * 16 + static_cast<std::uint32_t>(v);
      if (--hex_left_ > 0) return true;
      const bool low = hex_ >= 0xDC00 && hex_ <= 0xDFFF;
      if (want_low_) {
        if (!low) return fail("a high surrogate not followed by a low one:", c);
        want_low_ = false;
        state_ = State::Str;
      } else if (hex_ >= 0xD800 && hex_ <= 0xDBFF) {
        want_low_ = true;
        state_ = State::LowSlash;
      } else if (low) {
        return fail("a low surrogate after no high one:", c);
      } else {
        state_ = State::Str;
      }
      return true;
    }
    case State::LowSlash:
      if (c != '\\') return fail("a high surrogate not followed by a low one:", c);
      state_ = State::LowU;
      return true;
    case State::LowU:
      if (c != 'u') return fail("a high surrogate not followed by a low one:", c);
      state_ = State::Hex;
      hex_left_ = 4;
      hex_ = 0;
      return true;
    case State::Minus:
      if (c == '0') {
        state_ = State::Zero;
        return true;
      }
      if (c >= '1' && c <= '9') {
        state_ = State::Int;
        return true;
      }
      return fail("expected a digit after '-', found", c);
    case State::Int:
      if (is_digit(c)) return true;
      // Past its digits an integer continues just as a lone zero does: a fraction, an exponent or
      // the end.
      [[fallthrough]];
    case State::Zero:
      if (c == '.') {
        state_ = State::Dot;
        return true;
      }
      if (c == 'e' || c == 'E') {
        state_ = State::Exp;
        return true;
      }
      return after_value(c);
    case State::Dot:
      if (!is_digit(c)) return fail("expected a digit after '.', found", c);
      state_ = State::Frac;
      return true;
    case State::Frac:
      if (is_digit(c)) return true;
      if (c == 'e' || c == 'E') {
        state_ = State::Exp;
        return true;
      }
      return after_value(c);
    case State::Exp:
      if (c == '+' || c == '-') {
        state_ = State::ExpSign;
        return true;
      }
      // The sign is optional, so a byte that is no sign must already be the first exponent digit.
      [[fallthrough]];
    case State::ExpSign:
      if (!is_digit(c)) return fail("expected a digit in an exponent, found", c);
      state_ = State::ExpDigits;
      return true;
    case State::ExpDigits:
      if (is_digit(c)) return true;
      return after_value(c);
    case State::Literal:
      if (c != static_cast<unsigned char>(literal_[literal_at_]))
        return fail("an invalid literal:", c);
      // Ends on the last letter without waiting for another byte, so finish accepts a bare true;
      // in truex the x then fails in Done.
      if (++literal_at_ == literal_.size()) return value_done();
      return true;
    case State::Failed:
      return false;
  }
  return false;
}

bool JsonCheck::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (state_ == State::Str) {
      // Most of a long body is the inside of strings: plain ASCII needs no state change.
      std::size_t j = i;
      while (j < n && p[j] >= 0x20 && p[j] < 0x80 && p[j] != '"' && p[j] != '\\') ++j;
      // Skipped bytes bypass step, so they are counted here to keep error positions right.
      offset_ += j - i;
      i = j;
      // The state stays Str, and the next chunk resumes inside the string.
      if (i == n) break;
    }
    if (!step(p[i])) return false;
    ++i;
    ++offset_;
  }
  // Matters for an empty chunk, which skips the loop but must still report an earlier failure.
  return state_ != State::Failed;
}

bool JsonCheck::finish() {
  switch (state_) {
    case State::Failed:
      return false;
    case State::Done:
      return true;
    case State::Zero:
    case State::Int:
    case State::Frac:
    case State::ExpDigits:
      // No byte follows to end the number, so these states are accepted here. After "1." or "1e" a
      // digit is still due, and those texts reach the default branch.
      if (in_object_.empty()) return true;  // a number ends with the text
      return fail_at_end("the text ends inside an array or object");
    case State::Str:
    case State::Escape:
    case State::Hex:
    case State::LowSlash:
    case State::LowU:
    case State::Utf8:
      return fail_at_end("the text ends inside a string");
    default:
      // Covers text that is empty, only whitespace, or only a byte order mark, whole or cut short.
      if (first_ == 0) return fail_at_end("the text holds no value");
      return fail_at_end(in_object_.empty() ? "the text ends inside a value"
                                            : "the text ends inside an array or object");
  }
}

}  // namespace qelvish::lsp
