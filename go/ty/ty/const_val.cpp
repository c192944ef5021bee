/*
 * Evaluates Go constant expressions: literals become ConstVal values, and operators and
 * conversions compute new ones from them. A value has a kind that says how it is stored and an
 * optional basic kind that is set when the constant is typed. Integers are held in 128 bits and
 * computed exactly, while other numbers use long double. const_binary picks the arithmetic from
 * both operands and hands the work to the integer, float or complex helper; as_int lets a
 * whole-valued float serve as an integer. An empty optional means there is no constant result, as
 * with overflow, division by zero or unsuitable operands.
 */
#include "go/ty/ty/const_val.hpp"

#include <cmath>
#include <cstdlib>

#include "go/lang/ast/access.hpp"
#include "go/lang/parser/str_lit.hpp"

namespace qelvish::go_ty {

namespace {

using K = ConstVal::Kind;
using go_lang::BinOp;
using go_lang::UnaryOp;

constexpr int kIntBits = 127;  // magnitude bits of __int128

// Go allows underscores between digits, as in 1_000, but strtold and the digit loop do not, so
// both parsers drop them first.
std::string without_underscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '_') out += c;
  return out;
}

int digit_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is larger than any base used here, so callers reject a bad character and a digit too big
  // for the base with one test, d >= base.
  return 99;
}

// Chooses the base from the prefix, then builds the value digit by digit. 0x1F gives 1 * 16 + 15 =
// 31, 017 gives 1 * 8 + 7 = 15, and 08 fails because 8 is no octal digit. A lone 0 is too short
// for a prefix and is read as decimal.
std::optional<__int128> parse_int(std::string_view text) {
  std::string s = without_underscores(text);
  int base = 10;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      i = 2;
    } else if (p == 'b' || p == 'B') {
      base = 2;
      i = 2;
    } else if (p == 'o' || p == 'O') {
      base = 8;
      i = 2;
    } else {
      base = 8;
      i = 1;
    }
  }
  if (i >= s.size() && !(base == 8 && i == 1)) return std::nullopt;
  __int128 v = 0;
  for (; i < s.size(); ++i) {
    const int d = digit_val(s[i]);
    if (d >= base) return std::nullopt;
    // The checked builtins stop at the 128-bit limit; plain signed overflow would be undefined
    // behaviour.
    if (__builtin_mul_overflow(v, static_cast<__int128>(base), &v) ||
        __builtin_add_overflow(v, static_cast<__int128>(d), &v))
      return std::nullopt;
  }
  return v;
}

std::optional<long double> parse_float(std::string_view text) {
  const std::string s = without_underscores(text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long double v = std::strtold(s.c_str(), &end);
  // strtold stops at the first character it cannot use, so a complete literal must end exactly at
  // the terminator; 1.5x fails here.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// The code point of one UTF-8 sequence filling `s`; none when it is not exactly one.
std::optional<std::uint32_t> decode_one_utf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The high bits of the first byte give the length. A continuation byte or an invalid lead gives
  // 0 and is refused below.
  std::size_t n = b0 < 0x80         ? 1
                  : (b0 >> 5) == 6  ? 2
                  : (b0 >> 4) == 14 ? 3
                  : (b0 >> 3) == 30 ? 4
                                    : 0;
  if (n == 0 || n != s.size()) return std::nullopt;
  std::uint32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >> 6) != 2) return std::nullopt;
    // Each continuation byte adds six bits. For the bytes E2 82 AC, cp goes from 2 to 0x82 and
    // then to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// Orders the numeric kinds so that const_binary can take the wider one. Other kinds share 0, but
// it turns them away before asking.
int kind_rank(K k) {
  switch (k) {
    case K::Int:
      return 1;
    case K::Float:
      return 2;
    case K::Complex:
      return 3;
    default:
      return 0;
  }
}

long double real_of(const ConstVal& v) {
  return v.kind == K::Int ? static_cast<long double>(v.i) : v.re;
}

// An integer result of the operands' type, or none when it leaves the 128-bit range.
ConstVal int_result(__int128 v, std::optional<BasicKind> basic) {
  ConstVal c = ConstVal::of_int(v);
  c.basic = basic;
  return c;
}

std::optional<int> compare_nums(const ConstVal& a, const ConstVal& b) {
  // Two integers are compared as integers, since a long double cannot hold every 128-bit value and
  // could make neighbours look equal.
  if (a.kind == K::Int && b.kind == K::Int) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  const long double x = real_of(a), y = real_of(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Reduces the operands to one sign, c, from which the switch reads the answer: a < b gives -1, so
// Lt and Lte are true. Mixed kinds such as string and int leave c empty and give no result.
std::optional<ConstVal> compare(BinOp op, const ConstVal& a, const ConstVal& b) {
  std::optional<int> c;
  if (a.kind == K::String && b.kind == K::String) {
    c = a.s < b.s ? -1 : a.s > b.s ? 1 : 0;
  } else if (a.kind == K::Bool && b.kind == K::Bool) {
    // Go does not order booleans or complex numbers, so both allow equality tests only; there a c
    // of 1 means different, not greater.
    if (op != BinOp::Eq && op != BinOp::NotEq) return std::nullopt;
    c = a.b == b.b ? 0 : 1;
  } else if (a.is_numeric() && b.is_numeric()) {
    if (a.kind == K::Complex || b.kind == K::Complex) {
      if (op != BinOp::Eq && op != BinOp::NotEq) return std::nullopt;
      const bool eq = real_of(a) == real_of(b) && a.im == b.im;
      c = eq ? 0 : 1;
    } else {
      c = compare_nums(a, b);
    }
  }
  if (!c) return std::nullopt;
  switch (op) {
    case BinOp::Eq:
      return ConstVal::of_bool(*c == 0);
    case BinOp::NotEq:
      return ConstVal::of_bool(*c != 0);
    case BinOp::Lt:
      return ConstVal::of_bool(*c < 0);
    case BinOp::Lte:
      return ConstVal::of_bool(*c <= 0);
    case BinOp::Gt:
      return ConstVal::of_bool(*c > 0);
    case BinOp::Gte:
      return ConstVal::of_bool(*c >= 0);
    default:
      return std::nullopt;
  }
}

// The result takes the left operand's type, and the type of the count plays no part. as_int lets a
// whole untyped float through, so 1.0 << 3 is 8, while a left operand typed as a float is refused.
std::optional<ConstVal> shift(BinOp op, const ConstVal& a, const ConstVal& b) {
  auto x = a.as_int();
  auto n = b.as_int();
  if (!x || !n || *n < 0) return std::nullopt;
  if (a.basic && !is_integer_kind(*a.basic)) return std::nullopt;
  if (op == BinOp::RShift) {
    // Shifting by 128 or more is undefined in C++, so large counts give the limit directly: 0, or
    // -1 for negatives because the shift rounds down, as in -5 >> 1 = -3.
    if (*n >= kIntBits) return int_result(*x < 0 ? -1 : 0, a.basic);
    return int_result(*x >> static_cast<int>(*n), a.basic);
  }
  // Zero stays zero under a huge count, so it is answered before the count is limited.
  if (*x == 0) return int_result(0, a.basic);
  // Larger counts would push a nonzero value to 2^126 or beyond. The check also keeps the shift
  // amount on the following lines positive.
  if (*n >= kIntBits - 1) return std::nullopt;
  const __int128 mag = *x < 0 ? -*x : *x;
  // Keeps the magnitude below 2^126: 1 << 125 passes because 1 >> 1 is 0, and 3 << 125 fails
  // because 3 >> 1 is 1.
  if (mag >> (kIntBits - 1 - static_cast<int>(*n)) != 0) return std::nullopt;
  // The product carries the sign: -3 << 2 is -3 * 4 = -12.
  return int_result(*x * (static_cast<__int128>(1) << static_cast<int>(*n)), a.basic);
}

std::optional<ConstVal> int_arith(BinOp op, __int128 x, __int128 y,
                                  std::optional<BasicKind> basic) {
  __int128 r = 0;
  switch (op) {
    case BinOp::Plus:
      if (__builtin_add_overflow(x, y, &r)) return std::nullopt;
      break;
    case BinOp::Minus:
      if (__builtin_sub_overflow(x, y, &r)) return std::nullopt;
      break;
    case BinOp::Mult:
      if (__builtin_mul_overflow(x, y, &r)) return std::nullopt;
      break;
    case BinOp::Div:
      if (y == 0) return std::nullopt;
      // C++ division truncates toward zero just as Go's does: -7 / 2 is -3, and -7 % 2 is -1.
      r = x / y;
      break;
    case BinOp::Mod:
      if (y == 0) return std::nullopt;
      r = x % y;
      break;
    case BinOp::BitAnd:
      r = x & y;
      break;
    case BinOp::BitOr:
      r = x | y;
      break;
    case BinOp::BitXor:
      r = x ^ y;
      break;
    case BinOp::BitAndNot:
      // Go's &^ clears in x the bits that are set in y: 14 &^ 6 is 8.
      r = x & ~y;
      break;
    default:
      return std::nullopt;
  }
  return int_result(r, basic);
}

std::optional<ConstVal> float_arith(BinOp op, long double x, long double y) {
  switch (op) {
    case BinOp::Plus:
      return ConstVal::of_float(x + y);
    case BinOp::Minus:
      return ConstVal::of_float(x - y);
    case BinOp::Mult:
      return ConstVal::of_float(x * y);
    case BinOp::Div:
      // C++ would give infinity or NaN here, which Go constants do not have.
      if (y == 0) return std::nullopt;
      return ConstVal::of_float(x / y);
    default:
      return std::nullopt;
  }
}

std::optional<ConstVal> complex_arith(BinOp op, const ConstVal& a, const ConstVal& b) {
  const long double ar = real_of(a), ai = a.kind == K::Complex ? a.im : 0;
  const long double br = real_of(b), bi = b.kind == K::Complex ? b.im : 0;
  switch (op) {
    case BinOp::Plus:
      return ConstVal::of_complex(ar + br, ai + bi);
    case BinOp::Minus:
      return ConstVal::of_complex(ar - br, ai - bi);
    case BinOp::Mult:
      return ConstVal::of_complex(ar * br - ai * bi, ar * bi + ai * br);
    case BinOp::Div: {
      // Multiplies by the divisor's conjugate and divides by its squared size: for (1+2i)/(1-1i),
      // d is 2 and the result is -0.5+1.5i.
      const long double d = br * br + bi * bi;
      if (d == 0) return std::nullopt;
      return ConstVal::of_complex((ar * br + ai * bi) / d, (ai * br - ar * bi) / d);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// Depends on the order of BasicKind: the sized integers come first, unsigned before signed, so
// Int64 closes the whole range and Uint64 the unsigned part. Moving or adding a kind there can
// change these answers.
bool is_integer_kind(BasicKind k) {
  return static_cast<int>(k) <= static_cast<int>(BasicKind::Int64) || k == BasicKind::Uint ||
         k == BasicKind::Int || k == BasicKind::UintPtr;
}
bool is_unsigned_kind(BasicKind k) {
  return static_cast<int>(k) <= static_cast<int>(BasicKind::Uint64) || k == BasicKind::Uint ||
         k == BasicKind::UintPtr;
}
bool is_float_kind(BasicKind k) {
  return k == BasicKind::Float32 || k == BasicKind::Float64;
}
bool is_complex_kind(BasicKind k) {
  return k == BasicKind::Complex64 || k == BasicKind::Complex128;
}

// Sizes in bytes for a 64-bit target: Int, Uint and UintPtr take 8, and a string takes 16 for its
// pointer and length. const_convert and the unsigned complement derive their bit widths from here.
// Comparable is a constraint and has no size.
std::optional<std::uint64_t> basic_size(BasicKind k) {
  switch (k) {
    case BasicKind::Uint8:
    case BasicKind::Int8:
    case BasicKind::Bool:
      return 1;
    case BasicKind::Uint16:
    case BasicKind::Int16:
      return 2;
    case BasicKind::Uint32:
    case BasicKind::Int32:
    case BasicKind::Float32:
      return 4;
    case BasicKind::Uint64:
    case BasicKind::Int64:
    case BasicKind::Float64:
    case BasicKind::Complex64:
    case BasicKind::Uint:
    case BasicKind::Int:
    case BasicKind::UintPtr:
      return 8;
    case BasicKind::Complex128:
    case BasicKind::String:
      return 16;
    case BasicKind::Comparable:
      return std::nullopt;
  }
  return std::nullopt;
}

// Gives the integer a number stands for, if it does so exactly: 3.0 gives 3 and 4+0i gives 4, but
// 3.5 gives none.
std::optional<__int128> ConstVal::as_int() const {
  switch (kind) {
    case Kind::Int:
      return i;
    case Kind::Float:
    case Kind::Complex: {
      if (kind == Kind::Complex && im != 0) return std::nullopt;
      // Infinity, NaN and large values must be gone before the cast below, which is undefined for
      // a value outside the target range.
      if (!std::isfinite(re) || std::trunc(re) != re) return std::nullopt;
      // 2^126: well inside the 128-bit range.
      if (std::fabs(re) >= 85070591730234615865843651857942052864.0L) return std::nullopt;
      return static_cast<__int128>(re);
    }
    default:
      return std::nullopt;
  }
}

// A typed value keeps its own type. Among untyped ones, a rune literal defaults to Int32, so 'a'
// and 97 differ here although both are stored as integers.
BasicKind default_basic_kind(const ConstVal& v) {
  if (v.basic) return *v.basic;
  switch (v.kind) {
    case K::Bool:
      return BasicKind::Bool;
    case K::String:
      return BasicKind::String;
    case K::Int:
      return v.rune ? BasicKind::Int32 : BasicKind::Int;
    case K::Float:
      return BasicKind::Float64;
    case K::Complex:
      return BasicKind::Complex128;
  }
  return BasicKind::Int;
}

std::optional<ConstVal> int_lit_value(std::string_view text) {
  auto v = parse_int(text);
  if (!v) return std::nullopt;
  return ConstVal::of_int(*v);
}

std::optional<ConstVal> float_lit_value(std::string_view text) {
  auto v = parse_float(text);
  if (!v) return std::nullopt;
  return ConstVal::of_float(*v);
}

std::optional<ConstVal> imag_lit_value(std::string_view text) {
  if (text.empty() || text.back() != 'i') return std::nullopt;
  std::string_view num = text.substr(0, text.size() - 1);
  std::optional<long double> v;
  const bool prefixed = num.size() >= 2 && num[0] == '0' &&
                        (num[1] == 'x' || num[1] == 'X' || num[1] == 'b' || num[1] == 'B' ||
                         num[1] == 'o' || num[1] == 'O');
  // 0x10i goes through parse_int and gives 16i. With a point or exponent, as in 0x1.8p1i,
  // parse_float takes over and gives 3i. The letter e is not looked for because it is a hex digit.
  if (prefixed && num.find_first_of(".pP") == std::string_view::npos) {
    if (auto i = parse_int(num)) v = static_cast<long double>(*i);
  } else {
    // Decimal, leading zeros included (0123i is 123i), or a floating-point literal.
    v = parse_float(num);
  }
  if (!v) return std::nullopt;
  return ConstVal::of_complex(0, *v);
}

namespace {

// The value of a rune literal, as a plain integer.
std::optional<ConstVal> rune_lit_code(std::string_view text) {
  // Requiring three characters means that body holds at least one, so body[0] below is valid.
  if (text.size() < 3 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  if (body[0] != '\\') {
    auto cp = decode_one_utf8(body);
    if (!cp) return std::nullopt;
    return ConstVal::of_int(*cp);
  }
  if (body.size() < 2) return std::nullopt;
  const char e = body[1];
  // Reads exactly len digits starting at from, and they must end the body. For \x41, number(2, 2,
  // 16) gives 4 * 16 + 1 = 65. The longest form, eight hex digits, just fills the 32 bits of v.
  auto number = [&](std::size_t from, std::size_t len, int base) -> std::optional<ConstVal> {
    if (body.size() != from + len) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = from; i < body.size(); ++i) {
      const int d = digit_val(body[i]);
      if (d >= base) return std::nullopt;
      v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    return ConstVal::of_int(v);
  };
  switch (e) {
    case 'a':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\a')) : std::nullopt;
    case 'b':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\b')) : std::nullopt;
    case 'f':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\f')) : std::nullopt;
    case 'n':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\n')) : std::nullopt;
    case 'r':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\r')) : std::nullopt;
    case 't':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\t')) : std::nullopt;
    case 'v':
      return body.size() == 2 ? std::optional(ConstVal::of_int('\v')) : std::nullopt;
    case '\\':
    case '\'':
      return body.size() == 2 ? std::optional(ConstVal::of_int(e)) : std::nullopt;
    case 'x':
      return number(2, 2, 16);
    case 'u':
      return number(2, 4, 16);
    case 'U':
      return number(2, 8, 16);
    default:
      // Octal escapes have no letter, so their digits start at 1: \101 gives 65. An unknown escape
      // such as \q also lands here and fails on its length.
      return number(1, 3, 8);
  }
}

}  // namespace

std::optional<ConstVal> rune_lit_value(std::string_view text) {
  auto v = rune_lit_code(text);
  if (v) v->rune = true;
  return v;
}

std::optional<ConstVal> str_lit_value(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  if (text.front() == '`') {
    std::string s = go_lang::remove_backquotes(text);
    // Go drops carriage returns from raw strings, so CRLF and LF line ends in the source give the
    // same value.
    std::erase(s, '\r');
    return ConstVal::of_string(std::move(s));
  }
  return ConstVal::of_string(go_lang::unescape_go_str(text));
}

std::optional<ConstVal> const_unary(UnaryOp op, const ConstVal& v) {
  switch (op) {
    case UnaryOp::Plus:
      if (!v.is_numeric()) return std::nullopt;
      return v;
    case UnaryOp::Minus: {
      if (!v.is_numeric()) return std::nullopt;
      // Starting from a copy keeps the basic kind and the rune flag of the operand.
      ConstVal r = v;
      if (v.kind == K::Int) {
        // The lowest 128-bit value has no positive counterpart, so negating it gives no result.
        if (__builtin_sub_overflow(static_cast<__int128>(0), v.i, &r.i)) return std::nullopt;
      } else {
        r.re = -v.re;
        r.im = -v.im;
      }
      return r;
    }
    case UnaryOp::Not: {
      if (v.kind != K::Bool) return std::nullopt;
      ConstVal r = v;
      r.b = !v.b;
      return r;
    }
    case UnaryOp::BitComp: {
      auto x = v.as_int();
      // as_int would accept 2.0, so the kind is tested as well: the complement needs a value
      // stored as an integer.
      if (!x || v.kind != K::Int) return std::nullopt;
      ConstVal r = v;
      if (v.basic && is_unsigned_kind(*v.basic)) {
        const auto bytes = basic_size(*v.basic);
        if (!bytes) return std::nullopt;
        // An unsigned type flips only its own bits: ^5 as Uint8 is 255 & ~5 = 250. Signed and
        // untyped values take the other branch, where -5 - 1 gives -6.
        const __int128 mask = (static_cast<__int128>(1) << (*bytes * 8)) - 1;
        if (*x < 0 || *x > mask) return std::nullopt;
        r.i = mask & ~*x;
      } else {
        r.i = -*x - 1;
      }
      return r;
    }
    default:
      return std::nullopt;
  }
}

std::optional<ConstVal> const_binary(BinOp op, const ConstVal& a, const ConstVal& b) {
  switch (op) {
    case BinOp::LogicOr:
    case BinOp::LogicAnd: {
      if (a.kind != K::Bool || b.kind != K::Bool) return std::nullopt;
      ConstVal r = ConstVal::of_bool(op == BinOp::LogicOr ? (a.b || b.b) : (a.b && b.b));
      r.basic = a.basic ? a.basic : b.basic;
      return r;
    }
    case BinOp::Eq:
    case BinOp::NotEq:
    case BinOp::Lt:
    case BinOp::Lte:
    case BinOp::Gt:
    case BinOp::Gte:
      return compare(op, a, b);
    case BinOp::LShift:
    case BinOp::RShift:
      // Shifts leave before the operand types are merged, since the count must not influence the
      // type of the result.
      return shift(op, a, b);
    default:
      break;
  }
  if (a.kind == K::String || b.kind == K::String) {
    if (op != BinOp::Plus || a.kind != b.kind) return std::nullopt;
    ConstVal r = ConstVal::of_string(a.s + b.s);
    r.basic = a.basic ? a.basic : b.basic;
    return r;
  }
  if (!a.is_numeric() || !b.is_numeric()) return std::nullopt;
  const std::optional<BasicKind> basic = a.basic ? a.basic : b.basic;
  // A typed operand decides the arithmetic; untyped ones take the larger kind.
  K kind = kind_rank(a.kind) >= kind_rank(b.kind) ? a.kind : b.kind;
  // The type overrides how the values are stored: untyped 3 / 2 stays Int and gives 1, but with a
  // Float64 operand the same numbers give 1.5.
  if (basic) {
    if (is_integer_kind(*basic))
      kind = K::Int;
    else if (is_float_kind(*basic))
      kind = K::Float;
    else if (is_complex_kind(*basic))
      kind = K::Complex;
  }
  std::optional<ConstVal> r;
  if (kind == K::Int) {
    // A whole float may join integer arithmetic, so a typed int plus 2.0 works, while plus 2.5
    // gives no result.
    auto x = a.as_int(), y = b.as_int();
    if (!x || !y) return std::nullopt;
    r = int_arith(op, *x, *y, basic);
    // 'a' + 1 is still a rune, 98, and so defaults to Int32. A typed result already has its type
    // and needs no flag.
    if (r && !basic) r->rune = a.rune || b.rune;
  } else if (kind == K::Float) {
    if ((a.kind == K::Complex && a.im != 0) || (b.kind == K::Complex && b.im != 0))
      return std::nullopt;
    r = float_arith(op, real_of(a), real_of(b));
  } else {
    r = complex_arith(op, a, b);
  }
  // float_arith and complex_arith are not told the type, so it is attached here.
  if (r) r->basic = basic;
  return r;
}

std::optional<ConstVal> const_convert(const ConstVal& v, BasicKind to) {
  std::optional<ConstVal> r;
  if (is_integer_kind(to)) {
    auto x = v.as_int();
    if (!x || !v.is_numeric()) return std::nullopt;
    const auto bytes = basic_size(to);
    if (!bytes) return std::nullopt;
    const int bits = static_cast<int>(*bytes * 8);
    if (is_unsigned_kind(to)) {
      // For Uint8, 255 >> 8 is 0 and passes, while 256 >> 8 is 1 and fails.
      if (*x < 0 || (bits < 128 && (*x >> bits) != 0)) return std::nullopt;
    } else {
      // For Int8, lim is 128, so -128 to 127 are accepted.
      const __int128 lim = static_cast<__int128>(1) << (bits - 1);
      if (*x < -lim || *x >= lim) return std::nullopt;
    }
    r = ConstVal::of_int(*x);
  } else if (is_float_kind(to)) {
    if (!v.is_numeric() || (v.kind == K::Complex && v.im != 0)) return std::nullopt;
    long double x = real_of(v);
    // Rounds to float precision now, so later arithmetic starts from the value a float32 holds;
    // 0.1 becomes the nearest float.
    if (to == BasicKind::Float32) x = static_cast<float>(x);
    r = ConstVal::of_float(x);
  } else if (is_complex_kind(to)) {
    if (!v.is_numeric()) return std::nullopt;
    r = ConstVal::of_complex(real_of(v), v.kind == K::Complex ? v.im : 0);
  } else if (to == BasicKind::String) {
    if (v.kind == K::String) {
      r = v;
    } else if (v.kind == K::Int && (!v.basic || is_integer_kind(*v.basic))) {
      // A value that is no code point converts to the replacement character.
      const bool valid = v.i >= 0 && v.i <= 0x10FFFF && !(v.i >= 0xD800 && v.i <= 0xDFFF);
      std::string s;
      // 65 becomes the string A, and -1 becomes U+FFFD, which takes three bytes in UTF-8.
      go_lang::append_utf8(s, valid ? static_cast<std::uint32_t>(v.i) : 0xFFFD);
      r = ConstVal::of_string(std::move(s));
    } else {
      return std::nullopt;
    }
  } else if (to == BasicKind::Bool) {
    if (v.kind != K::Bool) return std::nullopt;
    r = v;
  } else {
    return std::nullopt;
  }
  // Each branch that gets here has filled r, so it can be dereferenced; the target type replaces
  // one that was copied along from v.
  r->basic = to;
  return r;
}

}  // namespace qelvish::go_ty
