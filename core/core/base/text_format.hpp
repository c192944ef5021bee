#pragma once
// A small text formatter for log lines and error messages, light enough for headers that every
// translation unit includes.
//
// format("{} of {}", a, b) replaces each "{}" by the next argument; "{{" and "}}" stand for
// single braces. A replacement field may carry a spec after ":": "x"/"X" (hexadecimal), "#x"
// (with "0x"), a width with an optional "0" fill ("{:08x}"), "?" (a string quoted and escaped).
// Arguments: text (anything convertible to std::string_view), characters, booleans, integers,
// floating-point numbers, pointers, and any type with a `format_as(const T&)` found by argument-
// dependent lookup that returns one of these. Fields without an argument and broken specs are
// written as they stand: formatting never fails.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qelvish::core {

// One argument, converted for the non-template formatting code.
struct FormatArg {
  enum class Kind : std::uint8_t { Text, Char, Bool, Int, Uint, Float, Pointer } kind = Kind::Text;
  std::string_view text;
  std::string owned;  // backs `text` for converted arguments
  union {
    long long i;
    unsigned long long u;
    double f;
    const void* p;
  };
  FormatArg() : i(0) {}
  FormatArg(const FormatArg&) = delete;
  FormatArg& operator=(const FormatArg&) = delete;
};

namespace detail {

template <typename T>
concept TextLike = std::is_convertible_v<const T&, std::string_view>;

template <typename T>
concept HasFormatAs = requires(const T& v) {
  format_as(v);
};

template <typename T>
void set_arg(FormatArg& a, const T& v) {
  using K = FormatArg::Kind;
  if constexpr (std::is_same_v<T, bool>) {
    a.kind = K::Bool;
    a.i = v ? 1 : 0;
  } else if constexpr (std::is_same_v<T, char>) {
    a.kind = K::Char;
    a.i = v;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    a.kind = K::Int;
    a.i = v;
  } else if constexpr (std::is_integral_v<T>) {
    a.kind = K::Uint;
    a.u = v;
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = K::Float;
    a.f = static_cast<double>(v);
  } else if constexpr (TextLike<T>) {
    a.kind = K::Text;
    a.text = std::string_view(v);
  } else if constexpr (std::is_pointer_v<T>) {
    a.kind = K::Pointer;
    a.p = static_cast<const void*>(v);
  } else if constexpr (HasFormatAs<T>) {
    auto&& x = format_as(v);
    using X = std::remove_cvref_t<decltype(x)>;
    if constexpr (std::is_same_v<X, std::string> && !std::is_reference_v<decltype(format_as(v))>) {
      a.kind = K::Text;  // a temporary: keep it
      a.owned = std::move(x);
      a.text = a.owned;
    } else if constexpr (TextLike<X>) {
      a.kind = K::Text;  // a view of the argument itself
      a.text = std::string_view(x);
    } else {
      set_arg(a, x);
    }
  } else {
    static_assert(sizeof(T) == 0, "no text form: give the type a format_as()");
  }
}

}  // namespace detail

// Formats with arguments already converted (the non-template part of format()).
std::string format_args(std::string_view pattern, const FormatArg* args, std::size_t n);

template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return format_args(pattern, nullptr, 0);
  } else {
    FormatArg converted[sizeof...(Args)];
    std::size_t k = 0;
    (detail::set_arg(converted[k++], args), ...);
    return format_args(pattern, converted, sizeof...(Args));
  }
}

// `text` between two `quote` characters: enclosed('\'', "x") is "'x'". Appended in order, since
// g++ 12 flags the usual `"'" + std::string(text)` (an insert at the front of a temporary) with a
// false -Wrestrict once it inlines the string code.
inline std::string enclosed(char quote, std::string_view text) {
  std::string out(1, quote);
  out += text;
  out += quote;
  return out;
}

}  // namespace qelvish::core
