// The handlers' protocol helpers: text edits from a diff, positions, count labels.

#include <gtest/gtest.h>

#include <string>

#include "go/lang_server/handlers/common.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;

namespace {

TEST(TextEdits, WholeLineRuns) {
  struct Case {
    std::string old_text, new_text;
    std::vector<lsp::TextEdit> want;
  };
  auto edit = [](uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1, std::string t) {
    return lsp::TextEdit{lsp::Range{{l0, c0}, {l1, c1}}, std::move(t)};
  };
  const std::vector<Case> cases = {
      {"a\nb\nc\n", "a\nb\nc\n", {}},
      {"a\nb\nc\n", "a\nB\nc\n", {edit(1, 0, 2, 0, "B\n")}},
      {"a\nb\nc\n", "a\nc\n", {edit(1, 0, 2, 0, "")}},
      {"a\nb\n", "a\nx\nb\n", {edit(1, 0, 1, 0, "x\n")}},
      // The last line has no break: the edit ends at the end of the text, not past it.
      {"a\nb", "a\nc", {edit(1, 0, 1, 1, "c")}},
      {"a\nb\nc\nd\n", "A\nb\nc\nD\n", {edit(0, 0, 1, 0, "A\n"), edit(3, 0, 4, 0, "D\n")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_edits_from_diff(c.old_text, c.new_text), c.want) << c.old_text << c.new_text;
}

TEST(Positions, InvalidPositionsHaveNoOffset) {
  const std::string text = "ab\n\xF0\x9F\x98\x80x\n";
  const pos_conv::LineIndex lines(text);
  EXPECT_EQ(pos_to_offset(lines, {0, 2}), 2u);
  EXPECT_EQ(pos_to_offset(lines, {1, 2}), 7u);
  EXPECT_FALSE(pos_to_offset(lines, {0, 3}));  // past the end of its line
  EXPECT_FALSE(pos_to_offset(lines, {1, 1}));  // inside a surrogate pair
  EXPECT_FALSE(pos_to_offset(lines, {9, 0}));  // past the last line
}

TEST(CountLabel, Nouns) {
  EXPECT_EQ(fmt_count_label(0, "ref"), "no refs");
  EXPECT_EQ(fmt_count_label(1, "ref"), "1 ref");
  EXPECT_EQ(fmt_count_label(12, "ref"), "12 refs");
  EXPECT_EQ(fmt_count_label(2, "impl"), "2 impls");
}

}  // namespace
