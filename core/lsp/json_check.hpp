#pragma once
// A streaming check of JSON text, fed piece by piece as a body arrives, so that a body which
// cannot be JSON is known at the byte that shows it rather than after all of it was held.
//
// It accepts exactly the texts the JSON reader accepts (RFC 8259: one value between optional
// white space, an optional UTF-8 byte order mark first, strings of valid UTF-8 without raw
// control characters, escapes with paired surrogates), with two differences: it also refuses
// nesting deeper than kMaxJsonDepth, which the message reader refuses as well, and it leaves the
// range of numbers to the reader (1e999 passes here; the reader, which reads every body that
// may be a message, refuses it). How the text is cut into pieces never changes the outcome or
// the error text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelvish::lsp {

// Arrays and objects nested deeper than this are refused.
inline constexpr int kMaxJsonDepth = 127;

class JsonCheck {
 public:
  // Checks the next bytes of the text; false once the text is known not to be JSON (then and
  // afterwards, with error() saying why and where).
  bool feed(std::string_view bytes);
  // The text ended: false when it is not one complete JSON value.
  bool finish();

  bool failed() const { return state_ == State::Failed; }
  // Why the text is not JSON, naming the byte offset; empty while it may be.
  const std::string& error() const { return error_; }
  // The first byte of the value ('{' for an object), 0 before it arrived.
  char first() const { return first_; }

 private:
  enum class State : std::uint8_t {
    Bom1,          // after 0xEF at offset 0
    Bom2,          // after 0xEF 0xBB
    Value,         // a value must come
    ValueOrClose,  // right after "[": a value or "]"
    KeyOrClose,    // right after "{": a key or "}"
    Key,           // after "," in an object
    Colon,         // after a key
    After,         // after a value: "," or a closing bracket, or the end at the top level
    Done,          // the top-level value ended: white space only
    Str,           // inside a string
    Escape,        // after a backslash
    Hex,           // in the four digits of \u
    LowSlash,      // after a high surrogate: a backslash must come
    LowU,          // after a high surrogate and a backslash: "u" must come
    Utf8,          // inside a multi-byte sequence
    Minus,         // after "-"
    Zero,          // after a leading "0"
    Int,           // in the digits of the integer part
    Dot,           // after "."
    Frac,          // in the fraction digits
    Exp,           // after "e"
    ExpSign,       // after the exponent's sign
    ExpDigits,     // in the exponent digits
    Literal,       // inside true, false or null
    Failed,
  };

  bool fail(std::string_view what, unsigned char c);
  bool fail_at_end(std::string_view what);
  bool begin_value(unsigned char c);
  bool after_value(unsigned char c);
  bool value_done();  // a value ended
  bool close();       // the innermost container ended
  bool end_string();
  bool step(unsigned char c);

  State state_ = State::Value;
  std::uint64_t offset_ = 0;     // of the byte being looked at
  std::vector<bool> in_object_;  // the open containers, innermost last
  bool key_ = false;             // the open string is an object key
  char first_ = 0;
  // \u escapes: digits left and the value so far; whether a low surrogate must follow.
  int hex_left_ = 0;
  std::uint32_t hex_ = 0;
  bool want_low_ = false;
  // Multi-byte UTF-8: continuation bytes left, and the range of the next one.
  int utf8_left_ = 0;
  unsigned char utf8_lo_ = 0x80, utf8_hi_ = 0xBF;
  // The literal being read and how much of it matched.
  std::string_view literal_;
  std::size_t literal_at_ = 0;
  std::string error_;
};

}  // namespace qelvish::lsp
