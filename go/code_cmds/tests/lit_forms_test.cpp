// The literal conversions, text in and text out; none where the other form cannot hold the
// value exactly.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "go/code_cmds/args.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {
namespace lit_forms_tests {
namespace {

using go_lang::GoTokenKind;
using Opt = std::optional<std::string>;
constexpr std::nullopt_t kNone = std::nullopt;

struct Row {
  const char* from;
  Opt to;
};

TEST(LitForms, InterpretedToRaw) {
  const Row rows[] = {
      {R"("abc")", "`abc`"},
      {R"("\u00e9")", "`\xC3\xA9`"},  // é, two bytes
      {R"("\x41\101")", "`AA`"},
      {R"("a\tb\nc")", "`a\tb\nc`"},
      {R"("\"q\"")", "`\"q\"`"},
      {R"("\\")", "`\\`"},
      {R"("")", "``"},
      {R"("\xff")", kNone},             // one byte 0xFF: no valid UTF-8 for a raw literal
      {R"("\xc3\xa9")", "`\xC3\xA9`"},  // bytes that spell é
      {R"("a\rb")", kNone},             // a raw literal's value drops carriage returns
      {R"("a`b")", kNone},              // a raw literal cannot hold a backquote
      {R"("\x00")", kNone},             // NUL is no source character
      {R"("\x1b[0m")", kNone},          // invisible control character
      {R"("\ufeff")", kNone},           // byte order mark
      {R"("\q")", kNone},               // malformed escape
      {R"("\8")", kNone},
      {R"("\ud800")", kNone},  // surrogate
      {R"("\'")", kNone},      // \' is a rune escape only
      {"`raw`", kNone},        // not an interpreted literal
  };
  for (const auto& r : rows) EXPECT_EQ(go_lit_forms::interpreted_to_raw(r.from), r.to) << r.from;
}

TEST(LitForms, RawToInterpreted) {
  const Row rows[] = {
      {"`a\tb\n\"c\"`", R"("a\tb\n\"c\"")"},
      {"`a\\b`", R"("a\\b")"},
      {"``", R"("")"},
      {"`a\r\nb`", R"("a\nb")"},  // the carriage return is no part of the value
      {"`\xC3\xA9`", "\"\xC3\xA9\""},
      {"\"x\"", kNone},
  };
  for (const auto& r : rows) EXPECT_EQ(go_lit_forms::raw_to_interpreted(r.from), r.to) << r.from;
}

TEST(LitForms, RuneToString) {
  const Row rows[] = {
      {"'x'", R"("x")"},
      {R"('\n')", R"("\n")"},
      {"'\xC3\xA9'", "\"\xC3\xA9\""},
      {R"('"')", R"("\"")"},
      {R"('\'')", R"("'")"},
      {R"('\\')", R"("\\")"},
      {R"('\x41')", R"("\x41")"},
      {R"('\xff')", R"("\u00ff")"},  // U+00FF, not the byte 0xFF
      {R"('\377')", R"("\u00ff")"},
      {R"('\u00e9')", R"("\u00e9")"},
      {R"('\U0001F600')", R"("\U0001F600")"},
      {"''", kNone},
      {"'ab'", kNone},
      {R"('\"')", kNone},  // \" is a string escape only
      {R"('\400')", kNone},
  };
  for (const auto& r : rows) EXPECT_EQ(go_lit_forms::rune_to_string(r.from), r.to) << r.from;
}

TEST(LitForms, StringToRune) {
  const Row rows[] = {
      {R"("x")", "'x'"},       {R"("\n")", R"('\n')"},
      {"`x`", "'x'"},          {"`'`", R"('\'')"},
      {"`\\`", R"('\\')"},     {R"("'")", R"('\'')"},
      {R"("\"")", R"('"')"},   {R"("\x41")", R"('\x41')"},
      {R"("\xff")", kNone},  // one byte, but not a character of its own
      {"\"\xC3\xA9\"", kNone}, {R"("")", kNone},
      {R"("ab")", kNone},      {"`\r`", kNone},  // the value is empty
  };
  for (const auto& r : rows) EXPECT_EQ(go_lit_forms::string_to_rune(r.from), r.to) << r.from;
}

TEST(LitForms, IntForms) {
  struct IntRow {
    GoTokenKind tok;
    const char* text;
    std::optional<IntLitChange> offered;
    Opt to;
  };
  using K = IntLitChange;
  const IntRow rows[] = {
      {GoTokenKind::DecIntLit, "1_000", K::RemoveDigitSeps, "1000"},
      {GoTokenKind::DecIntLit, "1000", K::AddDigitSeps, "1_000"},
      {GoTokenKind::DecIntLit, "1234567", K::AddDigitSeps, "1_234_567"},
      {GoTokenKind::DecIntLit, "1_2", K::RemoveDigitSeps, "12"},
      {GoTokenKind::DecIntLit, "123", std::nullopt, kNone},
      {GoTokenKind::DecIntLit, "1__0", std::nullopt, kNone},
      {GoTokenKind::OctIntLit, "0755", K::AddOctalLetterPrefix, "0o755"},
      {GoTokenKind::OctIntLit, "0_755", K::AddOctalLetterPrefix, "0o_755"},
      {GoTokenKind::OctIntLit, "00", K::AddOctalLetterPrefix, "0o0"},
      {GoTokenKind::OctIntLit, "0o755", K::RemoveOctalLetterPrefix, "0755"},
      {GoTokenKind::OctIntLit, "0O755", K::RemoveOctalLetterPrefix, "0755"},
      {GoTokenKind::OctIntLit, "0o_7", K::RemoveOctalLetterPrefix, "0_7"},
      {GoTokenKind::OctIntLit, "08", std::nullopt, kNone},
      {GoTokenKind::DecIntLit, "0_123", K::AddOctalLetterPrefix, "0o_123"},
      {GoTokenKind::HexIntLit, "0x1F", std::nullopt, kNone},
      {GoTokenKind::BinIntLit, "0b101", std::nullopt, kNone},
  };
  for (const auto& r : rows) {
    auto offered = go_lit_forms::int_lit_change_for(r.tok, r.text);
    EXPECT_EQ(offered, r.offered) << r.text;
    if (offered) {
      EXPECT_EQ(go_lit_forms::change_int_lit_text(r.text, *offered), r.to) << r.text;
    }
  }
  // Adding separators to a literal that has some rebuilds them.
  EXPECT_EQ(go_lit_forms::change_int_lit_text("12_34", IntLitChange::AddDigitSeps), "1_234");
  EXPECT_EQ(go_lit_forms::change_int_lit_text("1000", IntLitChange::RemoveDigitSeps), "1000");
  EXPECT_EQ(go_lit_forms::change_int_lit_text("0755", IntLitChange::RemoveOctalLetterPrefix),
            kNone);
}

TEST(LitForms, Merge) {
  struct MergeRow {
    const char* a;
    const char* b;
    Opt text;
    std::uint32_t seam;
  };
  const MergeRow rows[] = {
      {R"("ab")", R"("cd")", R"("abcd")", 3},
      {"`a\"`", R"("\n")", R"("a\"\n")", 4},  // the raw part is escaped
      {"`a\\`", R"("b")", R"("a\\b")", 4},
      {"`x\n`", "`y`", "`x\ny`", 3},  // two raw literals stay raw
      {R"("a")", R"("\q")", kNone, 0},
  };
  for (const auto& r : rows) {
    auto m = go_lit_forms::merge_str_lits(r.a, r.b);
    if (!r.text) {
      EXPECT_FALSE(m) << r.a << r.b;
      continue;
    }
    ASSERT_TRUE(m) << r.a << r.b;
    EXPECT_EQ(m->text, *r.text);
    EXPECT_EQ(m->seam, r.seam) << m->text;
  }
}

}  // namespace
}  // namespace lit_forms_tests
}  // namespace qelvish::go_code_cmds
