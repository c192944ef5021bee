#pragma once
// Values of Go constant expressions, and the arithmetic on them.
//
// A ConstVal is a boolean, an integer, a floating-point or complex number, or a string; a typed
// constant also carries the basic kind of its type (the underlying type of a named one), which
// decides integer division, the complement of an unsigned value and conversions. Go computes
// constants exactly; here integers have 128 bits and floating-point numbers the precision of
// `long double`. An operation whose exact result does not fit (an integer overflow, a shift past
// 127 bits), a division by zero, or operands that Go does not combine give none: the caller then
// treats the expression as a constant of unknown value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "go/ty/table/ids.hpp"

namespace qelvish::go_lang {
enum class BinOp : std::uint8_t;
enum class UnaryOp : std::uint8_t;
}  // namespace qelvish::go_lang

namespace qelvish::go_ty {

struct ConstVal {
  enum class Kind : std::uint8_t { Bool, Int, Float, Complex, String };
  Kind kind = Kind::Int;
  bool b = false;
  __int128 i = 0;
  long double re = 0;  // Float, and the real part of Complex
  long double im = 0;  // the imaginary part of Complex
  std::string s;
  // The basic kind of a typed constant; none for an untyped one.
  std::optional<BasicKind> basic;
  // An untyped integer that is a rune constant ('a', 'a' + 1).
  bool rune = false;

  static ConstVal of_bool(bool v) {
    ConstVal c;
    c.kind = Kind::Bool;
    c.b = v;
    return c;
  }
  static ConstVal of_int(__int128 v) {
    ConstVal c;
    c.i = v;
    return c;
  }
  static ConstVal of_float(long double v) {
    ConstVal c;
    c.kind = Kind::Float;
    c.re = v;
    return c;
  }
  static ConstVal of_complex(long double re, long double im) {
    ConstVal c;
    c.kind = Kind::Complex;
    c.re = re;
    c.im = im;
    return c;
  }
  static ConstVal of_string(std::string v) {
    ConstVal c;
    c.kind = Kind::String;
    c.s = std::move(v);
    return c;
  }

  bool is_numeric() const {
    return kind == Kind::Int || kind == Kind::Float || kind == Kind::Complex;
  }
  // The exact integer value of a number whose value is integral (1.0 and 2+0i are); none
  // otherwise.
  std::optional<__int128> as_int() const;
  friend bool operator==(const ConstVal&, const ConstVal&) = default;
};

// The type of a typed constant, or the default type of an untyped one (int32 for a rune).
BasicKind default_basic_kind(const ConstVal& v);

// The values of literal texts as the lexer delimits them; none for a malformed literal.
std::optional<ConstVal> int_lit_value(std::string_view text);
std::optional<ConstVal> float_lit_value(std::string_view text);
std::optional<ConstVal> imag_lit_value(std::string_view text);
std::optional<ConstVal> rune_lit_value(std::string_view text);
std::optional<ConstVal> str_lit_value(std::string_view text);

std::optional<ConstVal> const_unary(go_lang::UnaryOp op, const ConstVal& v);
std::optional<ConstVal> const_binary(go_lang::BinOp op, const ConstVal& a, const ConstVal& b);
// The constant converted to a basic type (the target's underlying type); none when Go would not
// allow the conversion of this value or the value does not fit.
std::optional<ConstVal> const_convert(const ConstVal& v, BasicKind to);

// Size in bytes of a basic type on 64-bit targets; none for `comparable`.
std::optional<std::uint64_t> basic_size(BasicKind k);
bool is_integer_kind(BasicKind k);
bool is_unsigned_kind(BasicKind k);
bool is_float_kind(BasicKind k);
bool is_complex_kind(BasicKind k);

}  // namespace qelvish::go_ty
