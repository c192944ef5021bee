/*
 * Checks the line diff in two ways: against edits written out by hand, and by applying the edits
 * to the old text and comparing the outcome with the new one. The second check needs no expected
 * edits, so it also runs on random texts, where the byte-trimming diff_texts must agree with
 * diff_lines over all the lines. The helpers for splitting, trimming and unique lines have small
 * tests of their own.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/diff/diff.hpp"
#include "core/diff/unique_lines.hpp"

namespace qelvish::diff {
// GoogleTest finds this through the namespace of LineEdit, so it has to stay outside the unnamed
// namespace below. PrintToString quotes the lines and makes their breaks visible in failure
// messages.
void PrintTo(const LineEdit& e, std::ostream* os) {
  *os << "{[" << e.start << ", " << e.end << ") lines:";
  for (const auto& l : e.lines) *os << " " << testing::PrintToString(l);
  *os << "}";
}

namespace {

using S = std::vector<std::string>;

// Applies edits (line numbers of the old text) to the old text.
std::string apply_edits(std::string_view old_text, const std::vector<LineEdit>& edits) {
  auto lines = split_lines(old_text);
  std::string out;
  std::size_t at = 0;
  for (const auto& e : edits) {
    // `at` is the first old line not yet copied or replaced, so this fails when edits overlap or
    // are out of order.
    EXPECT_LE(at, e.start);
    EXPECT_LE(e.start, e.end);
    for (; at < e.start; ++at) out += lines[at];
    for (const auto& l : e.lines) out += l;
    at = e.end;
  }
  for (; at < lines.size(); ++at) out += lines[at];
  return out;
}

TEST(SplitLines, KeepsBreaks) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), V{""});
  EXPECT_EQ(split_lines("a\nb"), (V{"a\n", "b"}));
  EXPECT_EQ(split_lines("a\r\n\r\r\n"), (V{"a\r\n", "\r", "\r\n", ""}));
  EXPECT_EQ(split_lines("\n\r"), (V{"\n", "\r", ""}));
}

TEST(DiffTexts, Cases) {
  // Expected edits read as lines, start, end. An empty text still has one empty line, so "from
  // empty" replaces [0, 1) and does not insert at 0. In "duplicate removed" the first "x\n" is cut
  // off as bytes and counted as base 1, which makes the deletion [1, 2).
  struct {
    const char* name;
    std::string old_text, new_text;
    std::vector<LineEdit> edits;
  } cases[] = {
      {"equal", "a\nb\n", "a\nb\n", {}},
      {"both empty", "", "", {}},
      {"one changed line", "a\nb\n", "a\nc\n", {{S{"c\n"}, 1, 2}}},
      {"from empty", "", "x", {{S{"x"}, 0, 1}}},
      {"to empty", "x", "", {{S{""}, 0, 1}}},
      {"moved line", "a\nb\nc\n", "c\na\nb\n", {{S{"c\n"}, 0, 0}, {S{}, 2, 3}}},
      {"duplicate removed", "x\nx\n", "x\n", {{S{}, 1, 2}}},
      {"break added at end", "x", "x\n", {{S{"x\n", ""}, 0, 1}}},
      {"line breaks changed", "a\nb\n", "a\r\nb\r\n", {{S{"a\r\n", "b\r\n"}, 0, 2}}},
      {"anchors split the edits",
       "x\nA\ny\nB\nz\n",
       "x2\nA\ny2\nB\nz2\n",
       {{S{"x2\n"}, 0, 1}, {S{"y2\n"}, 2, 3}, {S{"z2\n"}, 4, 5}}},
      // Between two anchors the whole stretch is one edit, trimmed only at its ends.
      {"no recursion between anchors",
       "A\np\nq\nq\nr\nB\n",
       "A\np2\nq\nq\nr2\nB\n",
       {{S{"p2\n", "q\n", "q\n", "r2\n"}, 1, 5}}},
      {"no unique lines", "k\nk\nm\nm\n", "m\nm\nk\nk\n", {{S{"m\n", "m\n", "k\n", "k\n"}, 0, 4}}},
  };
  for (const auto& c : cases) {
    auto edits = diff_texts(c.old_text, c.new_text);
    EXPECT_EQ(edits, c.edits) << c.name;
    EXPECT_EQ(apply_edits(c.old_text, edits), c.new_text) << c.name;
  }
}

// The edits rebuild the new text, and cutting the equal ends off as bytes gives the same edits as
// the line diff of the whole texts.
TEST(DiffTexts, EditsRebuildTheNewTextOnRandomInput) {
  // Some pieces have no LF, so neighbours can join: "\r" before "\n" becomes one CR LF break, and
  // "x" before "a\n" becomes the line "xa\n".
  const char* pool[] = {"a\n",          "b\n", "c\n", "d\r\n", "e\r",
                        "func f() {\n", "}\n", "\n",  "x",     "\r"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  auto make = [&] {
    std::string t;
    int n = static_cast<int>(rng() % 25);
    for (int i = 0; i < n; ++i) t += pool[rng() % std::size(pool)];
    return t;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string a = make(), b = rng() % 4 == 0 ? a : make();
    if (rng() % 2 == 0) {
      // Mostly the same text: a shared beginning and end around the random middles.
      const std::string head = make(), tail = make();
      a = head + a + tail;
      b = head + b + tail;
    }
    auto edits = diff_texts(a, b);
    ASSERT_EQ(apply_edits(a, edits), b) << "old:\n" << a << "\nnew:\n" << b;
    EXPECT_EQ(edits, diff_lines(split_lines(a), split_lines(b))) << "old:\n"
                                                                 << a << "\nnew:\n"
                                                                 << b;
    if (a == b) {
      EXPECT_TRUE(edits.empty());
    }
    // An edit that neither removes nor adds a line would still rebuild the text, so it is ruled
    // out separately.
    for (const auto& e : edits) {
      EXPECT_TRUE(e.start != e.end || !e.lines.empty());
    }
  }
}

TEST(DiffParts, Helpers) {
  std::vector<std::string_view> a{"x", "y", "x"}, b{"x", "x"};
  EXPECT_EQ(common_prefix_suffix(a, b), (std::pair<std::size_t, std::size_t>{1, 1}));
  // The prefix is taken first, so the two never overlap.
  std::vector<std::string_view> c{"x", "x"}, d{"x"};
  EXPECT_EQ(common_prefix_suffix(c, d), (std::pair<std::size_t, std::size_t>{1, 0}));
  auto u = unique_lines(a);
  EXPECT_EQ(u.size(), 1u);
  EXPECT_TRUE(u.contains("y"));
  std::vector<std::string_view> none;
  EXPECT_FALSE(region_edit(3, none, none));
  // One line is trimmed at each end, so start is 3 + 1 and end is 3 + 3 - 1.
  EXPECT_EQ(*region_edit(3, a, b), (LineEdit{S{}, 4, 5}));
}

}  // namespace
}  // namespace qelvish::diff
