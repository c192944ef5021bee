#pragma once
// The written forms of Go literals, converted without changing the value they stand for.
//
// Each conversion takes a literal's text (delimiters included) and gives the text of the new
// literal, or none when the literal is malformed or the other form cannot hold its value
// exactly. Values are compared byte for byte: "\xff" is the one byte 0xFF, while the rune
// '\xff' is U+00FF, whose string is two bytes. The literal commands offer an action only when
// the conversion gives a text, and their bodies put that text in place of the literal.
//
//   change_int_lit_text("1234567", AddDigitSeps)   -> "1_234_567"
//   raw_to_interpreted("`a\"b`")                   -> "\"a\\\"b\""
//   interpreted_to_raw("\"\\u00e9\"")              -> "`é`"
//   rune_to_string("'\"'")                         -> "\"\\\"\""
//   string_to_rune("\"'\"")                        -> "'\\''"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lit_forms {

// The rewrites of an integer literal (go/code_cmds/args.hpp writes them by name).
enum class IntLitChange : std::uint8_t {
  AddDigitSeps,
  RemoveDigitSeps,
  AddOctalLetterPrefix,
  RemoveOctalLetterPrefix,
};

// The title of the action of an integer literal rewrite.
std::string_view change_int_lit_title(IntLitChange k);

// The rewrite offered for an integer literal token of kind `tok` with text `text`: digit
// separators for a decimal literal, the octal letter prefix for an octal one; none for other
// kinds, for short decimals and for malformed literals.
std::optional<IntLitChange> int_lit_change_for(go_lang::GoTokenKind tok, std::string_view text);

// The literal rewritten; none when the text is no well-formed literal of the form the rewrite
// reads (a decimal for the separators, an octal for the prefix).
std::optional<std::string> change_int_lit_text(std::string_view text, IntLitChange kind);

// Whether `text` is a well-formed integer literal of any base.
bool is_valid_int_lit(std::string_view text);

// A raw string literal as an interpreted one with the same value (carriage returns, which a
// raw literal's value leaves out, are left out). None for a text that is no raw literal.
std::optional<std::string> raw_to_interpreted(std::string_view raw_text);

// An interpreted string literal as a raw one with the same value: only for a well-formed literal
// whose value is valid UTF-8 without a backquote, a carriage return, a NUL, a byte order mark or
// another invisible control character than tab and line feed.
std::optional<std::string> interpreted_to_raw(std::string_view text);

// A rune literal as the string literal of its character's UTF-8 encoding (what string(r)
// gives). None for a malformed rune literal.
std::optional<std::string> rune_to_string(std::string_view rune_text);

// A string literal (raw or interpreted) whose value is one ASCII byte as the rune literal of that
// character; none for any other value.
std::optional<std::string> string_to_rune(std::string_view str_text);

// The value of a well-formed string literal (raw or interpreted), byte-exact; none for a
// malformed one.
std::optional<std::string> str_lit_exact_value(std::string_view text);

// Two string literals joined into one whose value is the two values one after the other:
// two raw literals give a raw literal, any other pair an interpreted one. `seam` is the offset
// in `text` where the second part begins.
struct MergedStrLit {
  std::string text;
  std::uint32_t seam = 0;
};
std::optional<MergedStrLit> merge_str_lits(std::string_view first, std::string_view second);

}  // namespace qelvish::go_lit_forms
