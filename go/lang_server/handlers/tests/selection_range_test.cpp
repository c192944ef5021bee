// Selection ranges over a small package: chains from the position outwards with equal
// neighbours once, token choice at boundaries, several positions, and positions and documents
// the project does not have.

#include <gtest/gtest.h>

#include "go/lang_server/handlers/selection_range.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;

namespace selection_range_tests {
using namespace qelvish::go_ls::testing;

namespace {

const char* kSrc =
    "package p\n"
    "\n"
    "func f(a, b int) int {\n"
    "\tx := a + b\n"
    "\treturn x\n"
    "}\n";

// The chain as "l:c-l:c" texts, innermost first.
std::vector<std::string> chain(const lsp::SelectionRange& r) {
  std::vector<std::string> out;
  for (const lsp::SelectionRange* s = &r; s; s = s->parent ? &**s->parent : nullptr)
    out.push_back(std::to_string(s->range.start.line) + ":" +
                  std::to_string(s->range.start.character) + "-" +
                  std::to_string(s->range.end.line) + ":" + std::to_string(s->range.end.character));
  return out;
}

class SelRange : public ::testing::Test {
 protected:
  void SetUp() override { fx.add("example.com/p", {{"a.go", kSrc}}); }

  lsp::SelectionRangeResult ask(std::vector<lsp::Position> ps,
                                std::string uri = file_uri("example.com/p", "a.go")) {
    lsp::SelectionRangeParams params{{uri}, std::move(ps)};
    auto r = handlers::provide_selection_range(tel.client(), params, fx.snap(), fx.docs());
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }

  MemProj fx;
  Telemetry tel;
};

TEST_F(SelRange, OperandChainOutwardsEachRangeOnce) {
  // Inside "a" of "a + b": the identifier (the IdExpr around it has the same range), the binary
  // expression, its list, the assignment, the block, the declaration, the file.
  auto r = ask({{3, 7}});
  ASSERT_TRUE(r && r->size() == 1);
  EXPECT_EQ(chain((*r)[0]), (std::vector<std::string>{"3:7-3:7", "3:6-3:7", "3:6-3:11", "3:1-3:11",
                                                      "2:21-5:1", "2:0-5:1", "0:0-6:0"}));
  EXPECT_EQ(tel.events(), std::vector<std::string>{"feature.selection.range: null"});
}

TEST_F(SelRange, BoundaryTakesTheTokenThatEndsThere) {
  // Right after "x" of "return x": the identifier x, not the newline after it.
  auto r = ask({{4, 9}, {3, 0}});
  ASSERT_TRUE(r && r->size() == 2);
  auto a = chain((*r)[0]);
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a[1], "4:8-4:9");
  // At the start of a line the token that ends there is the line break before it.
  auto b = chain((*r)[1]);
  EXPECT_EQ(b[0], "3:0-3:0");
  EXPECT_EQ(b.back(), "0:0-6:0");
}

TEST_F(SelRange, CursorBeforeATokenStartsFromTheNameOrTokenThere) {
  // Between two tokens the chain starts from the identifier, as definition finds it, and
  // otherwise from the token that is not white space.
  struct Row {
    lsp::Position at;
    const char* leaf;
    const char* what;
  };
  const Row rows[] = {
      {{4, 8}, "4:8-4:9", "return |x: the name after a blank"},
      {{2, 7}, "2:7-2:8", "f(|a: the name after a parenthesis"},
      {{3, 10}, "3:10-3:11", "a + |b"},
      {{3, 8}, "3:8-3:9", "a |+ b: the operator, not the blank"},
      {{4, 1}, "4:1-4:7", "\\t|return: the keyword, not the tab"},
  };
  for (const Row& row : rows) {
    auto r = ask({row.at});
    ASSERT_TRUE(r && r->size() == 1) << row.what;
    auto c = chain((*r)[0]);
    ASSERT_GE(c.size(), 2u) << row.what;
    EXPECT_EQ(c[1], row.leaf) << row.what;
  }
}

TEST_F(SelRange, EmptyListStillReports) {
  auto r = ask({});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(tel.events().size(), 1u);
}

TEST_F(SelRange, BadInputAnswersNull) {
  struct Case {
    const char* what;
    std::vector<lsp::Position> ps;
    std::string uri;
  };
  const std::string good = file_uri("example.com/p", "a.go");
  const std::vector<Case> cases = {
      {"line past the end", {{40, 0}}, good},
      {"character past its line", {{0, 30}}, good},
      {"one bad position among good ones", {{0, 1}, {9, 9}}, good},
      {"unknown document", {{0, 1}}, file_uri("example.com/p", "zz.go")},
      {"not a URL", {{0, 1}}, "::not a url"},
      {"other scheme", {{0, 1}}, "untitled:Untitled-1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ask(c.ps, c.uri)) << c.what;
    EXPECT_TRUE(tel.events().empty()) << c.what;
  }
}

TEST(MkSelRange, SkipsEqualNeighboursOnly) {
  const lsp::Range a{{0, 1}, {0, 1}}, b{{0, 0}, {0, 3}}, c{{0, 0}, {1, 0}};
  const std::vector<lsp::Range> rs = {a, b, b, c, c};
  EXPECT_EQ(chain(handlers::mk_sel_range(rs)),
            (std::vector<std::string>{"0:1-0:1", "0:0-0:3", "0:0-1:0"}));
  const std::vector<lsp::Range> same = {b, b};
  EXPECT_EQ(chain(handlers::mk_sel_range(same)).size(), 1u);
}

// A chain deeper than editors decode keeps its innermost and outermost levels.
TEST(MkSelRange, DeepChainsKeepBothEnds) {
  std::vector<lsp::Range> rs;
  for (std::uint32_t i = 0; i < 1000; ++i) rs.push_back({{0, 1000 - i}, {0, 1001 + i}});
  const std::vector<std::string> got = chain(handlers::mk_sel_range(rs));
  ASSERT_EQ(got.size(), handlers::kMaxSelLevels);
  EXPECT_EQ(got.front(), "0:1000-0:1001");
  EXPECT_EQ(got[handlers::kMaxSelLevels / 2 - 1], "0:873-0:1128");
  EXPECT_EQ(got[handlers::kMaxSelLevels / 2], "0:128-0:1873");
  EXPECT_EQ(got.back(), "0:1-0:2000");
}

}  // namespace
}  // namespace selection_range_tests
