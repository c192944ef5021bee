/*
 * Builds names by changing the case of the first UTF-8 character and, except for receiver names,
 * appending the untouched rest. The cut is made by character, not by byte, so a multi-byte letter
 * reaches ICU whole.
 */
#include "go/lang/naming/naming.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/core/base/fatal.hpp"

namespace qelvish::go_lang::naming {

namespace {

// Byte length of the first UTF-8 character (1 for an invalid lead byte).
std::size_t first_char_len(std::string_view s) {
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  // At least 1 is returned, so callers always take a nonempty prefix of a nonempty name.
  return i > 0 ? static_cast<std::size_t>(i) : 1;
}

std::string map_case(std::string_view ch, bool upper) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(ch.data(), static_cast<int32_t>(ch.size())));
  if (upper) {
    // The root locale keeps the result the same on every machine: under Turkish rules "i" would
    // not become "I".
    u.toUpper(icu::Locale::getRoot());
  } else {
    u.toLower(icu::Locale::getRoot());
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string recv_name(std::string_view ty_name) {
  if (ty_name.empty()) core::fatal("naming: recv_name of an empty type name");
  std::string r = map_case(ty_name.substr(0, first_char_len(ty_name)), false);
  // Lower-casing leaves "_" as it is, and Go's blank identifier cannot be referred to in a method
  // body, so "_Foo" gives "i".
  return r == "_" ? std::string("i") : r;
}

std::string capitalize(std::string_view name) {
  if (name.empty()) core::fatal("naming: capitalize of an empty name");
  const std::size_t n = first_char_len(name);
  // The mapped part may differ in length from the original: "ß" becomes "SS", so the rest is taken
  // from the original at n.
  return map_case(name.substr(0, n), true) + std::string(name.substr(n));
}

std::string decapitalize(std::string_view name) {
  if (name.empty()) return std::string();
  const std::size_t n = first_char_len(name);
  return map_case(name.substr(0, n), false) + std::string(name.substr(n));
}

}  // namespace qelvish::go_lang::naming
