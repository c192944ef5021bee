/*
 * Tests the line list that holds a document's text: splitting and joining, turning editor
 * positions into byte offsets, and applying edits. Tables cover the edge cases one by one, then a
 * long pseudo-random edit stream runs against a plain string. Edits are judged twice, by the
 * joined text and by the exact split, since a wrong split can still join to the right text.
 */
#include <gtest/gtest.h>

#include "core/lang_server/doc_lines.hpp"

namespace qelvish::lang_server {
namespace {

Lines L(std::initializer_list<const char*> ls) {
  return Lines(ls.begin(), ls.end());
}

TEST(DocLines, ToLinesKeepsBreaks) {
  // There is one more line than there are breaks, so text ending in a break has an empty last
  // line. In the last case the first CR stands alone, CR LF is one break and LF another: three
  // breaks, four lines.
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", L({""})},
      {"a\r\nb\rc\n", L({"a\r\n", "b\r", "c\n", ""})},
      {"a\nb", L({"a\n", "b"})},
      {"a\r\n", L({"a\r\n", ""})},
      {"\r\r\n\n", L({"\r", "\r\n", "\n", ""})},
  };
  for (auto& c : cases) {
    EXPECT_EQ(to_lines(c.text), c.lines) << c.text;
    EXPECT_EQ(join_lines(c.lines), c.text);
  }
}

TEST(DocLines, PositionsCountUtf16AndClamp) {
  // "😀" is 4 bytes and 2 UTF-16 units; "é" 2 bytes and 1 unit.
  Lines lines = L({"\xF0\x9F\x98\x80x\r\n", "\xC3\xA9z\n", "end"});
  struct Case {
    uint32_t line, ch;
    LineOffset want;
    PosFix fix;
  } cases[] = {
      {0, 0, {0, 0}, PosFix::None},         {0, 2, {0, 4}, PosFix::None},
      {0, 3, {0, 5}, PosFix::None},         {0, 1, {0, 0}, PosFix::InsidePair},
      {0, 4, {0, 5}, PosFix::PastLineEnd},  // past content: before the CR LF
      {0, 99, {0, 5}, PosFix::PastLineEnd}, {1, 1, {1, 2}, PosFix::None},
      {2, 3, {2, 3}, PosFix::None},         {2, 4, {2, 3}, PosFix::PastLineEnd},
      {7, 0, {2, 3}, PosFix::PastLastLine},
  };
  for (auto& c : cases) {
    // Left unset on purpose of the check below: the call must write it in every case, None
    // included.
    PosFix fix;
    EXPECT_EQ(position_to_line_offset(lines, c.line, c.ch, &fix), c.want) << c.line << ":" << c.ch;
    EXPECT_EQ(fix, c.fix) << c.line << ":" << c.ch;
  }
}

// Every edit must leave exactly the lines that to_lines gives for the editor's text.
TEST(DocLines, ChangesMatchTheEditorText) {
  struct Case {
    const char* name;
    std::string before;
    std::optional<TextRange> range;
    std::string text;
    std::string after;
  } cases[] = {
      {"full replace", "abc\n", std::nullopt, "x\r\ny", "x\r\ny"},
      {"insert with newline", "ab", TextRange{0, 1, 0, 1}, "x\ny", "ax\nyb"},
      {"delete across lines", "ab\ncd", TextRange{0, 1, 1, 1}, "", "ad"},
      {"replace across three lines", "one\ntwo\nthree\n", TextRange{0, 1, 2, 2}, "X", "oXree\n"},
      {"insert at end", "ab\n", TextRange{1, 0, 1, 0}, "tail", "ab\ntail"},
      {"non-BMP",
       "\xF0\x9F\x98\x80"
       "b\n",
       TextRange{0, 2, 0, 3}, "\xF0\x9F\x8E\x89", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\n"},
      {"lone CR then LF makes CR LF", "a\rb\n", TextRange{1, 0, 1, 1}, "", "a\r\n"},
      {"text ending in CR before LF", "ab\ncd", TextRange{0, 2, 0, 2}, "x\r", "abx\r\ncd"},
      {"CR LF text", "x\r\ny\r\n", TextRange{0, 1, 1, 0}, "1\r\n2\r\n", "x1\r\n2\r\ny\r\n"},
      {"past line end clamps", "ab\ncd\n", TextRange{0, 9, 0, 9}, "!", "ab!\ncd\n"},
      {"past last line clamps", "ab\ncd", TextRange{5, 0, 6, 0}, "!", "ab\ncd!"},
      {"reversed range", "abcd", TextRange{0, 3, 0, 1}, "", "ad"},
      {"whole line delete", "a\nb\nc\n", TextRange{1, 0, 2, 0}, "", "a\nc\n"},
  };
  for (auto& c : cases) {
    Lines lines = to_lines(c.before);
    apply_change(lines, c.range, c.text);
    EXPECT_EQ(join_lines(lines), c.after) << c.name;
    // Catches breaks that should have merged. Deleting "b" from "a\r", "b\n" leaves "a\r", "\n",
    // which joins correctly but must be the single line "a\r\n" plus the empty last one.
    EXPECT_EQ(lines, to_lines(c.after)) << c.name;
  }
}

// A random edit stream against a plain string model: the line list never drifts.
TEST(DocLines, RandomEditsAgreeWithAStringModel) {
  std::string model = "package main\r\n\nfunc main() {\r}\n";
  Lines lines = to_lines(model);
  // A fixed seed and wrapping unsigned arithmetic give the same edits on each run, so a failing
  // step number can be reproduced.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    // The low bits of such a generator repeat with short periods, so they are shifted out. n must
    // not be zero.
    return (seed >> 8) % n;
  };
  const char* pieces[] = {"", "x", "\n", "\r", "\r\n", "é", "\xF0\x9F\x98\x80", "ab\ncd", "\r\r\n"};
  for (int step = 0; step < 3000; ++step) {
    // Pick two byte positions on character starts, in the model.
    auto pick = [&] {
      // The extra 1 makes the end of the text a possible pick, and the only one when the model is
      // empty. The loop then steps over UTF-8 continuation bytes.
      size_t p = rnd(static_cast<uint32_t>(model.size() + 1));
      while (p < model.size() && (static_cast<unsigned char>(model[p]) & 0xC0) == 0x80) ++p;
      // Not between CR and LF: the editor never puts a position there.
      if (p > 0 && p < model.size() && model[p - 1] == '\r' && model[p] == '\n') --p;
      return p;
    };
    size_t a = pick(), b = pick();
    if (a > b) std::swap(a, b);
    // Model positions to protocol positions.
    auto to_pos = [&](size_t off) {
      Lines ls = to_lines(model.substr(0, off));
      uint32_t units = 0;
      std::string_view l = ls.back();
      for (size_t i = 0; i < l.size();) {
        unsigned char c = l[i];
        // The lead byte gives the sequence length; four-byte characters count as two UTF-16 units,
        // all others as one.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += n == 4 ? 2 : 1;
        i += n;
      }
      return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(ls.size() - 1), units);
    };
    // Both positions are taken from the model before the edit, while it still equals the line
    // list.
    auto [sl, sc] = to_pos(a);
    auto [el, ec] = to_pos(b);
    // The bound must equal the number of entries in pieces.
    std::string text = pieces[rnd(9)];
    apply_change(lines, TextRange{sl, sc, el, ec}, text);
    model = model.substr(0, a) + text + model.substr(b);
    // Stops at the first mismatch, because later steps would build on lines that already differ.
    ASSERT_EQ(join_lines(lines), model) << "step " << step;
    ASSERT_EQ(lines, to_lines(model)) << "step " << step;
  }
}

}  // namespace
}  // namespace qelvish::lang_server
