/*
 * Checks VHashMMap, which holds a set of values per key and records for each key and value pair at
 * which versions it was present. Tests write in scopes at known versions, then compare the values
 * read at a version, the presence marks of single pairs and the length of the gc queue.
 * Collections are called with chosen bounds to show what is pruned: old marks first, then values
 * that are absent at the bound, then keys left with no value.
 */
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/vdata/hash_mmap.hpp"
#include "core/vdata/tests/test_util.hpp"

namespace qelvish::vdata {
namespace hash_mmap_tests {
namespace {

using testing::sorted;
using testing::write_at;
using MM = VHashMMap<std::string, std::string>;

std::vector<std::string> at(const MM& m, std::string_view k, Version v) {
  return sorted(MM::get_vec(*m.contents(), k, v));
}

// Lists the marks of one pair, true for present and false for removed. A pair that was never
// recorded, or was dropped by a collection, arrives as null and gives an empty list.
std::vector<std::pair<Version, bool>> hist(const MM& m, std::string_view k, std::string_view val) {
  return m.with_history(k, val, [](const History<Unit>* h) {
    std::vector<std::pair<Version, bool>> out;
    if (h)
      for (size_t i = 0; i < h->size(); ++i)
        out.emplace_back(h->entry(i).version, h->entry(i).value.has_value());
    return out;
  });
}

using S = std::vector<std::string>;
using Marks = std::vector<std::pair<Version, bool>>;

TEST(VHashMMap, PresencePerVersion) {
  VData vd;
  MM m(vd.reader());
  {
    auto w = write_at(vd, 3);
    m.insert("k", "v");
    m.insert("k", "w");
  }
  {
    auto w = write_at(vd, 5);
    m.remove("k", "v");
  }
  // Version 2 is older than the first write. With no collection run yet, such a read is allowed
  // and finds nothing.
  EXPECT_EQ(at(m, "k", 2), S{});
  EXPECT_EQ(at(m, "k", 3), (S{"v", "w"}));
  EXPECT_EQ(at(m, "k", 4), (S{"v", "w"}));
  EXPECT_EQ(at(m, "k", 5), S{"w"});
  EXPECT_EQ(at(m, "other", 5), S{});
  EXPECT_TRUE(MM::contains_at(*m.contents(), "k", "v", 4));
  EXPECT_FALSE(MM::contains_at(*m.contents(), "k", "v", 5));
  EXPECT_FALSE(MM::contains_at(*m.contents(), "k", "x", 5));
  EXPECT_FALSE(MM::contains_at(*m.contents(), "nokey", "v", 5));
}

TEST(VHashMMap, SameVersionWrites) {
  VData vd;
  MM m(vd.reader());
  {
    auto w = write_at(vd, 2);
    m.insert("k", "present");
  }
  auto w = write_at(vd, 4);
  // Remove then insert a present pair: present, one entry at this version.
  m.remove("k", "present");
  m.insert("k", "present");
  // Writes at one version replace each other, so the remove leaves no mark of its own. The pair
  // still gains a mark at 4 although it was present since 2.
  EXPECT_EQ(hist(m, "k", "present"), (Marks{{2, true}, {4, true}}));
  // Insert then remove a new pair: absent, one absent entry.
  m.insert("k", "new");
  m.remove("k", "new");
  EXPECT_EQ(hist(m, "k", "new"), (Marks{{4, false}}));
  EXPECT_EQ(m.get_vec_current("k"), S{"present"});
  // Removing what is absent leaves no trace.
  size_t queued = m.gc_queue().size();
  m.remove("k", "new");
  m.remove("k", "never");
  m.remove("nokey", "x");
  EXPECT_EQ(m.gc_queue().size(), queued);
  EXPECT_EQ(hist(m, "k", "never"), Marks{});
  // Only "k" counts: the remove on "nokey" must not create the key.
  EXPECT_EQ(m.tracked_keys(), 1u);
  w.end();

  m.gc(4);
  // At bound 4 the only mark of "new" is an absent one, so the value goes. "present" loses its
  // mark at 2, which no read from 4 on needs.
  EXPECT_EQ(hist(m, "k", "new"), Marks{});
  EXPECT_EQ(hist(m, "k", "present"), (Marks{{4, true}}));
  EXPECT_TRUE(m.gc_queue().empty());
}

TEST(VHashMMap, GcDropsEmptiedValuesThenKeys) {
  VData vd;
  MM m(vd.reader());
  {
    auto w = write_at(vd, 3);
    m.insert("one", "a");
    m.insert("two", "a");
    m.insert("two", "b");
  }
  m.gc(2);  // below every queued version
  // The queue has one entry per inserted pair, so "two" is in it twice.
  EXPECT_EQ(m.gc_queue().size(), 3u);
  EXPECT_EQ(hist(m, "one", "a"), (Marks{{3, true}}));

  m.gc(5);  // after a single insert at 3, the entry moves to 5
  EXPECT_EQ(hist(m, "one", "a"), (Marks{{5, true}}));
  EXPECT_EQ(at(m, "one", 5), S{"a"});

  {
    auto w = write_at(vd, 6);
    m.remove("one", "a");
    m.remove("two", "a");
  }
  m.gc(6);
  EXPECT_EQ(m.tracked_keys(), 1u);  // "one" lost its only value
  // "a" is dropped from "two", but the key stays because "b" is still present.
  EXPECT_EQ(at(m, "two", 6), S{"b"});
  EXPECT_EQ(hist(m, "two", "a"), Marks{});
  EXPECT_EQ(hist(m, "two", "b"), (Marks{{5, true}}));  // not written since the last prune
  // The earlier collection at 5 already ruled out version 4, so this read is refused even though
  // "two" still exists.
  EXPECT_FATAL(MM::get_vec(*m.contents(), "two", 4), "assertion failed: v >= self.lower_bound");
}

TEST(VHashMMap, PinnedViewKeepsItsValues) {
  VData vd;
  VHashMMap<std::string, Shared<std::string>> m(vd.reader());
  {
    auto w = vd.begin_write();
    m.insert("k", Shared<std::string>::make("p1"));
  }
  auto pinned = m.view();
  {
    auto w = vd.begin_write();
    m.remove("k", std::string("p1"));  // found by content
    m.insert("k", Shared<std::string>::make("p2"));
  }
  // The view is at version 1 and the swap of p1 for p2 happens at 2, so each view must show
  // exactly one value.
  auto got = pinned.get_vec("k");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(*got[0], "p1");
  EXPECT_TRUE(pinned.contains_at("k", std::string("p1")));
  EXPECT_FALSE(pinned.contains_at("k", std::string("p2")));
  auto now = m.view().get_vec("k");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(*now[0], "p2");
}

}  // namespace
}  // namespace hash_mmap_tests
}  // namespace qelvish::vdata
