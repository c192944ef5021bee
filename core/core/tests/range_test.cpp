#include <gtest/gtest.h>

#include "core/core/model/range/range.hpp"
#include "core/core/tests/fatal_matchers.hpp"
#include "core/core/tests/layers.hpp"

using namespace qelvish::core;
using namespace qelvish::core::testlang;

TEST(TextRange, MakeAndRelations) {
  EXPECT_EQ(TextRange::make(5, 5), (TextRange{5, 0}));
  EXPECT_EQ(TextRange::make(2, 7), (TextRange{2, 5}));
  EXPECT_FATAL((void)TextRange::make(7, 3), "3 should be >= 7");
  const TextRange r{2, 5};
  EXPECT_TRUE(r.covers({2, 0}));
  EXPECT_TRUE(r.covers({7, 0}));
  EXPECT_TRUE(r.covers({3, 4}));
  EXPECT_FALSE(r.covers({1, 2}));
  EXPECT_FALSE(r.covers({6, 2}));
  EXPECT_EQ(overlap(r, {7, 3}), (TextRange{7, 0}));
  EXPECT_EQ(overlap(r, {8, 3}), std::nullopt);
  EXPECT_EQ(overlap(r, {0, 4}), (TextRange{2, 2}));
}

TEST(TrimSelection, ShrinksToRealTokens) {
  const std::string_view text = "a;  // c\n  f(x) + g ;\n";
  RawNode root = *RawNode::root_of(share_tree(parse_tree(text)));
  const auto off = [&](std::string_view s) { return uint32_t(text.find(s)); };
  struct Case {
    TextRange sel, want;
  } cases[] = {
      {{3, 0}, {3, 0}},  // empty stays
      // Real tokens at both ends (";" and "f"): unchanged.
      {TextRange::make(off(";"), off("f(") + 1), TextRange::make(off(";"), off("f(") + 1)},
      // Whitespace and a comment only: the empty range at the start.
      {TextRange::make(off("  //"), off("  f") + 1), {off("  //"), 0}},
      // From inside the leading whitespace to the end of g: f .. g.
      {TextRange::make(off("\n  f") + 1, off(" ;\n")), TextRange::make(off("f(x)"), off(" ;\n"))},
      // Trailing trivia on the right are dropped too.
      {TextRange::make(off("x"), off(" ;\n") + 1), TextRange::make(off("x"), off(" ;\n"))},
      // Inside one token.
      {{off("x"), 1}, {off("x"), 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_selection(root, c.sel), c.want) << c.sel.start << "+" << c.sel.len;
}

TEST(CoveringNodes, TokenThenAncestorsThatCover) {
  RawNode root = *RawNode::root_of(share_tree(parse_tree("f(ab+c);")));
  // Range "ab+c": tokens at its start are "(" and "ab".
  std::vector<std::string> got;
  for (RawNode n : covering_nodes(root, {2, 4})) got.push_back(n.text_string());
  EXPECT_EQ(got, (std::vector<std::string>{"(ab+c)", "f(ab+c)", "f(ab+c);", "f(ab+c);", "ab+c",
                                           "(ab+c)", "f(ab+c)", "f(ab+c);", "f(ab+c);"}));
}

template <typename N>
class RangeSiblings : public ::testing::Test {};
using Layers = ::testing::Types<RawNode, RawRef, StNode>;
TYPED_TEST_SUITE(RangeSiblings, Layers);

TYPED_TEST(RangeSiblings, SpansWholeSubtrees) {
  using N = TypeParam;
  // Three statements (the first two lack their ";"): Stmt(p(a b)) Ws Stmt(q) Ws Stmt(r(c d) ;)
  N root = root_node<N>(parse_tree("p(a b) q r(c d);"));
  N stmt = *root.first_child();
  N a = find_node(root, NodeKind::token_of(Id), "a");
  N d = find_node(root, NodeKind::token_of(Id), "d");
  std::vector<std::string> got;
  for (const N& n : range_siblings(a, d)) got.push_back(n.text_string());
  // a's following siblings, then the root's children between the statements, then r's side.
  EXPECT_EQ(got,
            (std::vector<std::string>{"a", " ", "b", ")", " ", "q", " ", "r", "(", "c", " ", "d"}));
  std::string joined;
  for (auto& s : got) joined += s;
  EXPECT_EQ(joined, "a b) q r(c d");

  N q = find_node(root, NodeKind::token_of(Id), "q");
  N stmt_q = *q.parent();
  N ws = *stmt_q.prev_sibling();
  EXPECT_EQ(range_siblings(ws, stmt_q), (std::vector<N>{ws, stmt_q}));
  EXPECT_EQ(range_siblings(q, q), (std::vector<N>{q}));
  EXPECT_FATAL((void)range_siblings(d, a), "from should be before to");
  EXPECT_FATAL((void)range_siblings(stmt, a), "From and to can't be ancestors of each other");
  N other = root_node<N>(parse_tree("a;"));
  EXPECT_FATAL((void)range_siblings(a, *other.first_leaf().next_sibling()),
               "from and to should be in the same root node");
}
