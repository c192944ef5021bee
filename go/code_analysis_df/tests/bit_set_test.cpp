#include "go/code_analysis_df/common/bit_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace qelvish::df {
namespace {

// Sets up to 128 members keep their words inline, wider ones on the heap; copies, moves and
// comparisons must see the same members either way.
TEST(BitSet, CopiesMovesAndComparisonsInlineAndOnTheHeap) {
  struct Case {
    std::size_t width;
    std::vector<std::size_t> bits;
  };
  const std::vector<Case> cases = {
      {3, {0, 2}}, {128, {0, 63, 64, 127}}, {129, {128}}, {1000, {1, 500, 999}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    BitSet s(c.width);
    for (std::size_t b : c.bits) s.set(b);
    BitSet copy = s;
    EXPECT_EQ(copy, s);
    BitSet moved = std::move(copy);
    EXPECT_EQ(moved, s);
    for (std::size_t i = 0; i < c.width; ++i)
      EXPECT_EQ(moved.test(i), std::count(c.bits.begin(), c.bits.end(), i) == 1) << i;
    BitSet assigned(300);
    assigned.set(299);
    assigned = s;
    EXPECT_EQ(assigned, s);
    copy = std::move(assigned);  // a moved-from set takes a new value
    EXPECT_EQ(copy, s);
    BitSet other = s;
    other.set(c.width);  // one more member, one wider
    EXPECT_NE(other, s);
  }
}

TEST(BitSet, GrowsPastItsWidthKeepingMembers) {
  BitSet s(10);
  s.set(3);
  s.set(200);
  EXPECT_EQ(s.width(), 201u);
  EXPECT_TRUE(s.test(3));
  EXPECT_TRUE(s.test(200));
  EXPECT_FALSE(s.test(199));
  EXPECT_FALSE(s.test(5000));

  BitSet wide(300);
  wide.set(299);
  BitSet narrow(5);
  narrow.set(1);
  narrow.unite(wide);
  EXPECT_EQ(narrow.width(), 300u);
  EXPECT_TRUE(narrow.test(1));
  EXPECT_TRUE(narrow.test(299));
  narrow.subtract(wide);
  EXPECT_FALSE(narrow.test(299));
  EXPECT_TRUE(narrow.any());
  narrow.reset(1);
  EXPECT_FALSE(narrow.any());
  EXPECT_NE(BitSet(64), BitSet(65));  // sets of different widths are never equal
}

}  // namespace
}  // namespace qelvish::df
