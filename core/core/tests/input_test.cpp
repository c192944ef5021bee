/*
 * Tests the UTF-8 helpers and the input cursor that steps through text one character at a time.
 * The cursor holds the current character as a slice of the text, so its position must lie on a
 * character boundary. Broken sequences are fatal when decoded, but they can still be validated and
 * quoted without an error.
 */
#include <gtest/gtest.h>

#include "core/core/input/input.hpp"
#include "core/core/input/utf8.hpp"
#include "core/core/tests/fatal_matchers.hpp"

using namespace qelvish::core;

TEST(Utf8, FirstCharByLeadByte) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"abc", "a"},
      {"\xC3\xA9tude", "\xC3\xA9"},                 // é
      {"\xE2\x82\xAC!", "\xE2\x82\xAC"},            // €
      {"\xF0\x9F\x98\x80xyz", "\xF0\x9F\x98\x80"},  // emoji, 4 bytes only
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::first_char(c.in), c.want) << c.in;
}

TEST(Utf8, FirstCharBrokenInput) {
  // 0x82 is a continuation byte and cannot begin a character; 0xF8 is no valid lead byte either.
  EXPECT_FATAL(utf8::first_char("\x82x"), "Bad byte: 130");
  EXPECT_FATAL(utf8::first_char("\xF8"), "Bad byte: 248");
  EXPECT_THROW(utf8::first_char(""), FatalError);
  EXPECT_THROW(utf8::first_char("\xE2\x82"), FatalError);  // truncated
}

TEST(Utf8, SliceToChar) {
  EXPECT_EQ(utf8_slice_to_char("a"), U'a');
  EXPECT_EQ(utf8_slice_to_char("\xC3\xA9"), U'\u00E9');
  EXPECT_EQ(utf8_slice_to_char("\xE2\x82\xAC"), U'\u20AC');
  EXPECT_EQ(utf8_slice_to_char("\xF0\x9F\x98\x80"), U'\U0001F600');
  EXPECT_FATAL(utf8_slice_to_char("\x90"), "utf8_slice_to_char: bad byte: 144");
  EXPECT_THROW(utf8_slice_to_char("\xED\xA0\x80"), FatalError);      // surrogate
  EXPECT_THROW(utf8_slice_to_char("\xF4\x90\x80\x80"), FatalError);  // > 0x10FFFF
  EXPECT_THROW(utf8_slice_to_char("\xC3"), FatalError);              // missing byte
}

TEST(Input, CursorLoadsCharacters) {
  std::string_view text =
      "a\xC3\xA9"
      "b";
  Input in(text);
  EXPECT_EQ(in.cur, "a");
  in.pos += in.cur.size();
  // Changing pos by hand leaves cur stale until load_cur runs, whereas set_pos does both steps.
  in.load_cur();
  EXPECT_EQ(in.cur, "\xC3\xA9");
  in.set_pos(3);
  EXPECT_EQ(in.cur, "b");
  in.set_pos(4);
  EXPECT_TRUE(in.cur.empty());
  EXPECT_TRUE(in.at_end());
  // Past the end the cursor holds an empty character and does not fail.
  in.set_pos(10);
  EXPECT_TRUE(in.cur.empty());
  // The two bytes of é are at 1 and 2, so position 2 lands on its continuation byte 0xA9, which is
  // 169.
  EXPECT_FATAL(in.set_pos(2), "Bad byte: 169");
}

TEST(Utf8Validity, SequencesAndQuoting) {
  struct Case {
    std::string_view text;
    bool valid;
    std::string_view quoted;  // with invalid bytes escaped
  } cases[] = {
      {"", true, R"("")"},
      {"a\"b\\c\n\t", true, R"("a\"b\\c\n\t")"},
      {"\x01\x7f", true, R"("\u{1}\u{7f}")"},
      {"é😀", true, "\"é😀\""},
      {"\xff", false, R"("\xFF")"},
      {"a\xc3", false, R"("a\xC3")"},                        // truncated
      {"\xc0\xaf", false, R"("\xC0\xAF")"},                  // overlong
      {"\xed\xa0\x80", false, R"("\xED\xA0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", false, R"("\xF4\x90\x80\x80")"},  // past U+10FFFF
      {"x\xe2\x82\xacy", true, "\"x€y\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qelvish::core::utf8::is_valid(c.text), c.valid) << c.quoted;
    std::string out;
    qelvish::core::utf8::append_quoted(out, c.text, true);
    EXPECT_EQ(out, c.quoted);
  }
  std::string raw;
  // With the flag off, the invalid byte is copied unchanged between the quotes, so the output is
  // itself not valid UTF-8.
  qelvish::core::utf8::append_quoted(raw, "\xff", false);
  EXPECT_EQ(raw, "\"\xff\"");
}
