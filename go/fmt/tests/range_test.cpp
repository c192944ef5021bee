#include <gtest/gtest.h>

#include "go/fmt/tests/fmt_fixture.hpp"

namespace qelvish::go_fmt::testing {
namespace {

const std::string kFile =
    "package p\n"
    "\n"
    "func f() {\n"
    "x:=1\n"
    "  if  x>0 {\n"
    "y :=  2\n"
    "}\n"
    "zzz:=3 // c\n"
    "w:=4  // d\n"
    "}\n"
    "\n"
    "const (\n"
    "a = 1\n"
    "bbbb  =  2 // b\n"
    ")\n";

struct Case {
  const char* name;
  std::string needle;  // the range formatted: the first occurrence of this text
  int delta_start;     // moves the range's start (and the end, for an empty range)
  bool empty;          // a cursor at the needle's start + delta
  std::string expected;
};

TEST(RangeCover, WholeStatementsAndDeclarations) {
  const Case cases[] = {
      {"exactly a statement's text", "x:=1", 0, false,
       "package p\n\nfunc f() {\n\tx := 1\n  if  x>0 {\ny :=  2\n}\nzzz:=3 // c\nw:=4  // d\n}\n"
       "\nconst (\na = 1\nbbbb  =  2 // b\n)\n"},
      {"a cursor inside a nested statement", "y :=  2", 2, true,
       "package p\n\nfunc f() {\nx:=1\n  if  x>0 {\n\t\ty := 2\n}\nzzz:=3 // c\nw:=4  // d\n}\n"
       "\nconst (\na = 1\nbbbb  =  2 // b\n)\n"},
      {"part of a statement over several lines", "x>0", 0, false,
       "package p\n\nfunc f() {\nx:=1\n\tif x > 0 {\n\t\ty := 2\n\t}\nzzz:=3 // c\nw:=4  // d\n}\n"
       "\nconst (\na = 1\nbbbb  =  2 // b\n)\n"},
      // The trailing comment comes along; the comment of the line below, in its column, gets
      // its alignment spaces again (the line counts as indented by its level).
      {"one statement with its comment", "zzz:=3", 0, false,
       "package p\n\nfunc f() {\nx:=1\n  if  x>0 {\ny :=  2\n}\n\tzzz := 3 // c\nw:=4     // d\n}\n"
       "\nconst (\na = 1\nbbbb  =  2 // b\n)\n"},
      {"from the middle of one statement to the middle of the next", "3 // c\nw:", 0, false,
       "package p\n\nfunc f() {\nx:=1\n  if  x>0 {\ny :=  2\n}\n\tzzz := 3 // c\n\tw := 4   // d\n}"
       "\n\nconst (\na = 1\nbbbb  =  2 // b\n)\n"},
      // A spec of a group: aligned with the other specs, which keep their text but for the
      // alignment spaces after their names.
      {"a spec of a group", "a = 1", 0, false,
       "package p\n\nfunc f() {\nx:=1\n  if  x>0 {\ny :=  2\n}\nzzz:=3 // c\nw:=4  // d\n}\n"
       "\nconst (\n\ta    = 1\nbbbb =  2 // b\n)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t at = kFile.find(c.needle) + c.delta_start;
    const std::size_t end = c.empty ? at : kFile.find(c.needle) + c.needle.size();
    EXPECT_EQ(format_range(kFile, std::uint32_t(at), std::uint32_t(end)), c.expected);
  }
}

// Lines outside the cover keep their text, but for the alignment spaces before a cell in a column
// that a covered line belongs to.
TEST(RangeCover, LinesOutsideTheCoverKeepAllButAlignment) {
  const std::string text = "package p\n\nfunc f() {\n  a:=1 // x\n b :=   2 // yy\n c:=3\n}\n";
  const std::string out = format_needle(text, "b :=");
  EXPECT_EQ(out, "package p\n\nfunc f() {\n  a:=1   // x\n\tb := 2 // yy\n c:=3\n}\n");
}

// A range from a doc comment into a function's body covers the whole function: the space before
// its body stays, as in `if` and `else` headers that a range enters in the middle.
TEST(RangeCover, EnclosingNodesAreCoveredWhole) {
  const struct {
    std::string text, from, to, expected;
  } rows[] = {
      {"package p\n\n// doc\nfunc f() error {\n\tx:=1\n\treturn nil\n}\n", "// doc", "x:=1",
       "package p\n\n// doc\nfunc f() error {\n\tx := 1\n\treturn nil\n}\n"},
      {"package p\n\nfunc f() {\n\tif x {\n\t\ta:=1\n\t} else {\n\t\tb:=2\n\t}\n\tc:=3\n}\n",
       "b:=2", "c:=3",
       "package p\n\nfunc f() {\n\tif x {\n\t\ta := 1\n\t} else {\n\t\tb := 2\n\t}\n\tc := 3\n}\n"},
  };
  for (const auto& r : rows) {
    const std::size_t a = r.text.find(r.from), b = r.text.find(r.to) + r.to.size();
    EXPECT_EQ(format_range(r.text, std::uint32_t(a), std::uint32_t(b)), r.expected) << r.text;
  }
}

// Build constraint lines are written when the range holds the comments and the lines they stand
// on: a range over the whole file, or over the leading comments and the package clause. A range
// elsewhere leaves them, and a range over one constraint comment alone leaves it too, as the
// line break after it lies outside.
TEST(RangeCover, BuildLinesOnlyInARangeThatHoldsThem) {
  const std::string text = "// Copyright\n\n// +build linux\n\npackage p\n\nfunc f() {\nx:=1\n}\n";
  const std::string fixed =
      "// Copyright\n\n//go:build linux\n// +build linux\n\npackage p\n\nfunc f() {\n\tx := 1\n}\n";
  const struct {
    const char* name;
    std::string from, to, expected;
  } rows[] = {
      {"the whole file", "// Copyright", "}\n", fixed},
      {"the header and the package clause", "// Copyright", "package p",
       "// Copyright\n\n//go:build linux\n// +build linux\n\npackage p\n\nfunc f() {\nx:=1\n}\n"},
      {"a statement", "x:=1", "x:=1",
       "// Copyright\n\n// +build linux\n\npackage p\n\nfunc f() {\n\tx := 1\n}\n"},
      {"the constraint comment", "// +build", "linux", text},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::size_t a = text.find(r.from), b = text.find(r.to, a) + r.to.size();
    EXPECT_EQ(format_range(text, std::uint32_t(a), std::uint32_t(b)), r.expected);
  }
}

// A changed token widens or narrows its line; the columns of the lines around it follow, up to
// the empty lines, as Go's formatter aligns them. Each row retexts the token at `from`.
TEST(AlignedNeighbours, ColumnsFollowAChangedLine) {
  struct Row {
    const char* name;
    std::string text, from, to, expected;
  } rows[] = {
      {"a trailing comment column widens",
       "package p\n\nfunc f() {\n\ta := 1   // x\n\tbb := 2  // y\n\n\tc := 3 // z\n}\n",
       "a :=", "aaaaaa",
       "package p\n\nfunc f() {\n\taaaaaa := 1 // x\n\tbb := 2     // y\n\n\tc := 3 // z\n}\n"},
      {"a trailing comment column narrows",
       "package p\n\nvar (\n\tlong = 1 // x\n\tb    = 2 // y\n)\n", "long", "a",
       "package p\n\nvar (\n\ta = 1 // x\n\tb = 2 // y\n)\n"},
      {"key columns of a composite literal", "package p\n\nvar v = T{\n\ta:  1,\n\tbb: 2,\n}\n",
       "bb", "b", "package p\n\nvar v = T{\n\ta: 1,\n\tb: 2,\n}\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const core::StNode root = parse_st(r.text);
    const std::uint32_t at = std::uint32_t(r.text.find(r.from));
    std::vector<core::StNode> toks = root.tokens_at_offset(at);
    ASSERT_FALSE(toks.empty());
    const core::StNode tok = toks.back();
    tok.set_token_text(r.to);
    const core::StNode changed[] = {tok};
    ASSERT_TRUE(format_node(root, with_aligned_neighbours(root, changed)));
    EXPECT_EQ(root.text(), r.expected);
  }
}

}  // namespace
}  // namespace qelvish::go_fmt::testing
