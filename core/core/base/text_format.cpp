/*
 * Builds a message from a pattern and an array of arguments tagged with their kind. format_args()
 * walks the pattern once, copies plain text, and passes each replacement field through
 * parse_spec() to append_arg(), which chooses the output by kind. A field it cannot use is copied
 * to the output instead of raising an error, so a faulty pattern still yields a message.
 */
#include "core/core/base/text_format.hpp"

#include <charconv>
#include <cstdio>

#include "core/core/input/utf8.hpp"

namespace qelvish::core {
namespace {

struct Spec {
  bool alt = false;   // "#": 0x before hexadecimal digits
  bool zero = false;  // "0": pad with zeros
  std::size_t width = 0;
  char type = 0;  // 0, 'x', 'X', 'd', '?'
};

// Parses the text between ":" and "}"; false for a spec this formatter does not know.
bool parse_spec(std::string_view s, Spec& out) {
  // The parts come in a fixed order: "#06x" sets alt, zero, width 6 and type x.
  std::size_t i = 0;
  if (i < s.size() && s[i] == '#') {
    out.alt = true;
    ++i;
  }
  if (i < s.size() && s[i] == '0') {
    out.zero = true;
    ++i;
  }
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    out.width = out.width * 10 + static_cast<std::size_t>(s[i] - '0');
    // Tested after each digit, which also keeps the multiplication from overflowing.
    if (out.width > 1024) return false;
    ++i;
  }
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X' || s[i] == 'd' || s[i] == '?')) out.type = s[i++];
  // Anything left over, such as the ".2f" of a precision, rejects the whole spec.
  return i == s.size();
}

void append_unsigned(std::string& out, unsigned long long v, const Spec& spec, bool negative) {
  char digits[32];
  int base = spec.type == 'x' || spec.type == 'X' ? 16 : 10;
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v, base);
  std::string_view d(digits, static_cast<std::size_t>(end - digits));
  std::string body;
  if (negative) body += '-';
  if (spec.alt && base == 16) body += spec.type == 'X' ? "0X" : "0x";
  std::size_t len = body.size() + d.size();
  // For 255 under "#06x" the prefix and digits take 4 characters, so two zeros go between them:
  // 0x00ff. Without the zero flag, two spaces go before the prefix.
  if (spec.zero && len < spec.width)
    body.append(spec.width - len, '0');
  else if (len < spec.width)
    out.append(spec.width - len, ' ');
  out += body;
  for (char c : d)
    out += spec.type == 'X' && c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

void append_padded(std::string& out, std::string_view s, const Spec& spec) {
  // Pads on the left, counting bytes and not characters.
  if (s.size() < spec.width) out.append(spec.width - s.size(), ' ');
  out += s;
}

void append_arg(std::string& out, const FormatArg& a, const Spec& spec) {
  using K = FormatArg::Kind;
  switch (a.kind) {
    case K::Text:
      if (spec.type == '?')
        utf8::append_quoted(out, a.text, false);
      else
        append_padded(out, a.text, spec);
      return;
    case K::Char:
      if (spec.type == 'x' || spec.type == 'X' || spec.type == 'd') {
        // Going through unsigned char keeps a byte such as 0xE9 from being sign-extended: it
        // prints as e9.
        append_unsigned(out, static_cast<unsigned char>(a.i), spec, false);
      } else if (spec.type == '?') {
        out += '\'';
        out += static_cast<char>(a.i);
        out += '\'';
      } else {
        const char ch = static_cast<char>(a.i);
        append_padded(out, std::string_view(&ch, 1), spec);
      }
      return;
    case K::Bool:
      append_padded(out, a.i ? "true" : "false", spec);
      return;
    case K::Int:
      if (a.i < 0)
        append_unsigned(out, 0ull - static_cast<unsigned long long>(a.i), spec, true);
      else
        append_unsigned(out, static_cast<unsigned long long>(a.i), spec, false);
      return;
    case K::Uint:
      append_unsigned(out, a.u, spec, false);
      return;
    case K::Float: {
      char buf[64];
      // Writes the shortest form that reads back as the same value; the spec's type letter has no
      // effect here.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a.f);
      append_padded(out, std::string_view(buf, static_cast<std::size_t>(end - buf)), spec);
      return;
    }
    case K::Pointer: {
      Spec hex = spec;
      hex.type = 'x';
      hex.alt = true;
      append_unsigned(out, reinterpret_cast<std::uintptr_t>(a.p), hex, false);
      return;
    }
  }
}

}  // namespace

std::string format_args(std::string_view pattern, const FormatArg* args, std::size_t n) {
  std::string out;
  out.reserve(pattern.size() + 16 * n);
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    std::size_t close = pattern.find('}', i);
    Spec spec;
    std::string_view field =
        close == std::string_view::npos ? std::string_view() : pattern.substr(i + 1, close - i - 1);
    bool ok = close != std::string_view::npos &&
              (field.empty() || (field[0] == ':' && parse_spec(field.substr(1), spec)));
    // Arguments are taken strictly in order, so "{0}" counts as unreadable; it is copied and uses
    // up no argument.
    if (!ok || next >= n) {
      // No argument for it, or a field this formatter does not read: written as it stands.
      std::size_t end = close == std::string_view::npos ? pattern.size() : close + 1;
      out.append(pattern.substr(i, end - i));
      // Stops on the last character copied, because the loop's ++i then steps past it.
      i = end - 1;
      continue;
    }
    append_arg(out, args[next++], spec);
    i = close;
  }
  return out;
}

}  // namespace qelvish::core
