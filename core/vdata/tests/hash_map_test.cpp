/*
 * Checks VHashMap both by what it answers at a version and by what it stores: a history of
 * versioned values for each key, and a queue of the writes that a later gc(bound) has to work
 * through. Writes go through a scope opened at a known version, so histories and queues can be
 * compared as exact lists. Reads go through a pinned view, or through the static get on the
 * contents when a test wants a version that no view holds. Most collections are called with a
 * chosen bound, and one test takes the bound from VData::gc as real use does.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/vdata/hash_map.hpp"
#include "core/vdata/tests/test_util.hpp"

namespace qelvish::vdata {
namespace {

using testing::sorted;
using testing::write_at;
using Map = VHashMap<std::string, std::string>;

// Copies the queue in its own order, duplicates included, so a test can compare it whole.
std::vector<std::pair<std::string, Version>> queue(const Map& m) {
  return {m.gc_queue().begin(), m.gc_queue().end()};
}

// Lists the history of k, with "-" for a removal, so no test may use "-" as a value. A key without
// a history arrives as a null pointer and gives an empty list. The entries are copied inside the
// callback, so no pointer to the history leaves it.
std::vector<std::pair<Version, std::string>> hist(const Map& m, std::string_view k) {
  return m.with_history(k, [](const History<std::string>* h) {
    std::vector<std::pair<Version, std::string>> out;
    if (h)
      for (size_t i = 0; i < h->size(); ++i)
        out.emplace_back(h->entry(i).version, h->entry(i).value.value_or("-"));
    return out;
  });
}

using Q = std::vector<std::pair<std::string, Version>>;
using E = std::vector<std::pair<Version, std::string>>;

TEST(VHashMap, InsertIsVisibleFromItsVersionOn) {
  VData vd;
  Map m(vd.reader());
  // An empty scope brings the version to 4, so the view taken next predates the insert, which
  // lands at 5.
  auto v4 = write_at(vd, 4);
  v4.end();
  auto at4 = m.view();
  {
    auto w = vd.begin_write();
    m.insert("k", "a");
  }
  EXPECT_EQ(at4.get("k"), std::nullopt);
  EXPECT_EQ(m.view().get("k"), std::optional<std::string>("a"));
  // Version 9 has not been started. A read takes the newest entry at or below the version asked
  // for, here the one at 5.
  EXPECT_EQ(Map::get(*m.contents(), std::string_view("k"), 9), std::optional<std::string>("a"));
  EXPECT_EQ(queue(m), (Q{{"k", 5}}));

  vd.new_version();  // 6: nothing written at it
  {
    auto w = write_at(vd, 7);
    m.insert("k", "b");
    m.insert("k", "c");  // same version: replaces, queued again
  }
  EXPECT_EQ(hist(m, "k"), (E{{5, "a"}, {7, "c"}}));
  EXPECT_EQ(queue(m), (Q{{"k", 5}, {"k", 7}, {"k", 7}}));
  EXPECT_EQ(at4.get("k"), std::nullopt);
  EXPECT_EQ(Map::get(*m.contents(), std::string_view("k"), 6), std::optional<std::string>("a"));
}

TEST(VHashMap, RemoveOnlyRecordsWhenThereIsAValue) {
  VData vd;
  Map m(vd.reader());
  auto w = write_at(vd, 5);
  m.remove("absent");
  EXPECT_TRUE(m.gc_queue().empty());
  EXPECT_EQ(m.tracked_keys(), 0u);

  m.insert("k", "a");
  m.remove("k");  // same version: the history is the single removal
  EXPECT_EQ(hist(m, "k"), (E{{5, "-"}}));
  EXPECT_FALSE(m.contains("k"));
  m.remove("k");  // already absent: nothing more
  // One entry comes from the insert and one from the first remove; the second remove found no
  // value and queued nothing.
  EXPECT_EQ(queue(m), (Q{{"k", 5}, {"k", 5}}));
  w.end();
  EXPECT_EQ(m.view().get("k"), std::nullopt);
}

TEST(VHashMap, GcPrunesToTheBoundThenDropsRemovedKeys) {
  VData vd;
  Map m(vd.reader());
  {
    auto w = write_at(vd, 5);
    m.insert("k", "a");
    m.insert("stay", "s");
  }
  {
    auto w = write_at(vd, 7);
    m.remove("k");
  }
  m.gc(4);  // below every queued version
  EXPECT_EQ(hist(m, "k"), (E{{5, "a"}, {7, "-"}}));
  EXPECT_EQ(queue(m).size(), 3u);

  m.gc(6);
  // Pruning to 6 keeps the value in force at 6 and restamps it: "a" from 5 becomes an entry at 6.
  // The removal at 7 is above the bound and stays.
  EXPECT_EQ(hist(m, "k"), (E{{6, "a"}, {7, "-"}}));
  EXPECT_EQ(hist(m, "stay"), (E{{6, "s"}}));
  // The two entries queued at 5 are used up; the one at 7 waits for a bound that reaches it.
  EXPECT_EQ(queue(m), (Q{{"k", 7}}));
  EXPECT_EQ(Map::get(*m.contents(), std::string_view("k"), 6), std::optional<std::string>("a"));

  m.gc(7);
  // At bound 7 the removal is all that "k" has left, so the key itself goes and only "stay" is
  // tracked.
  EXPECT_EQ(m.tracked_keys(), 1u);
  EXPECT_TRUE(m.gc_queue().empty());
  EXPECT_EQ(Map::get(*m.contents(), std::string_view("k"), 7), std::nullopt);
  EXPECT_EQ(Map::get(*m.contents(), std::string_view("stay"), 7), std::optional<std::string>("s"));
  // Reading below the collected bound is a fatal error and not an absent answer, so an outdated
  // version cannot pass for a missing key.
  EXPECT_FATAL(Map::get(*m.contents(), std::string_view("stay"), 5),
               "assertion failed: v >= self.lower_bound");

  // A later write followed by a prune to it leaves one entry.
  {
    auto w = vd.begin_write();
    m.insert("stay", "t");
  }
  m.gc(8);
  EXPECT_EQ(hist(m, "stay"), (E{{8, "t"}}));
}

// The collection driven by VData::gc: a key written at 3 and 5 and read by a snapshot pinned
// at 4 keeps its value for 4 until that snapshot ends.
TEST(VHashMap, CollectionFollowsLiveSnapshots) {
  VData vd;
  Map m(vd.reader());
  {
    auto w = write_at(vd, 3);
    m.insert("k", "three");
  }
  vd.new_version();
  std::optional<Map::View> at4 = m.view();
  {
    auto w = vd.begin_write();
    m.insert("k", "five");
  }
  auto b = vd.gc();
  ASSERT_EQ(b, std::optional<Version>(4));
  m.gc(*b);
  // Nothing was written at 4, yet the bound is 4: the value from 3 moves up to it, where the
  // pinned view still finds it.
  EXPECT_EQ(hist(m, "k"), (E{{4, "three"}, {5, "five"}}));
  EXPECT_EQ(at4->get("k"), std::optional<std::string>("three"));
  at4.reset();
  b = vd.gc();
  ASSERT_EQ(b, std::optional<Version>(5));
  m.gc(*b);
  EXPECT_EQ(hist(m, "k"), (E{{5, "five"}}));
  EXPECT_TRUE(m.gc_queue().empty());
}

TEST(VHashMap, KeysAndValuesAtAVersion) {
  VData vd;
  VHashMap<int, int> m(vd.reader());
  {
    auto w = vd.begin_write();
    for (int i = 0; i < 100; ++i) m.insert(i, i * 10);
  }
  auto v1 = m.view();
  {
    auto w = vd.begin_write();
    for (int i = 0; i < 100; i += 2) m.remove(i);
    m.insert(1000, 1);
  }
  auto v2 = m.view();
  std::vector<int> all, odd, odd_vals;
  for (int i = 0; i < 100; ++i) all.push_back(i);
  for (int i = 1; i < 100; i += 2) odd.push_back(i), odd_vals.push_back(i * 10);
  odd.push_back(1000);
  // The value 1 of key 1000 is smaller than all the others, which start at 10, so it goes to the
  // front while its key goes to the back. The expected lists must be in order because the actual
  // ones are sorted before comparing.
  odd_vals.insert(odd_vals.begin(), 1);
  EXPECT_EQ(sorted(v1.keys()), all);
  EXPECT_EQ(sorted(v2.keys()), odd);
  EXPECT_EQ(sorted(v2.values()), odd_vals);
  EXPECT_TRUE(v2.contains(1000));
  EXPECT_FALSE(v1.contains(1000));
}

// Pinned reads keep the contents alive after the map is gone.
TEST(VHashMap, ViewOutlivesTheMap) {
  VData vd;
  // The optional lets the test destroy the map while vd and the view live on.
  std::optional<VHashMap<std::string, std::shared_ptr<const std::string>>> m(std::in_place,
                                                                             vd.reader());
  {
    auto w = vd.begin_write();
    m->insert("k", std::make_shared<const std::string>("value"));
  }
  auto view = m->view();
  m.reset();
  auto got = view.get("k");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, "value");
}

// Keys held through a shared handle are found by their content.
TEST(VHashMap, SharedKeysCompareByContent) {
  VData vd;
  VHashMap<Shared<std::string>, int> m(vd.reader());
  auto w = vd.begin_write();
  m.insert(Shared<std::string>::make("pkg"), 1);
  // This is a second handle with equal text, so comparing addresses would miss the key.
  EXPECT_TRUE(m.contains(Shared<std::string>::make("pkg")));
  EXPECT_TRUE(m.contains(std::string("pkg")));
  m.remove(std::string("pkg"));
  EXPECT_FALSE(m.contains(Shared<std::string>::make("pkg")));
}

}  // namespace
}  // namespace qelvish::vdata
