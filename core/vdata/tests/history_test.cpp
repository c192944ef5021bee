/*
 * Checks `History`, the versioned record of one value, through pushes, reads at a version and
 * prunes. The helpers flatten a history into plain pairs or strings, so that a whole state can be
 * compared in one expectation. Fixed sequences pin down the exact entries and the assertions for
 * versions out of range, a table covers the positions a prune bound can take, and a long run
 * compares reads with an unpruned log of the same writes.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/vdata/history.hpp"
#include "core/vdata/tests/test_util.hpp"

namespace qelvish::vdata {
namespace {

using H = History<std::string>;

// The entries of a history as (version, value or "-").
std::vector<std::pair<Version, std::string>> entries(const H& h) {
  std::vector<std::pair<Version, std::string>> out;
  for (size_t i = 0; i < h.size(); ++i)
    out.emplace_back(h.entry(i).version, h.entry(i).value.value_or("-"));
  return out;
}

// Null from `get` covers both a removal and a version before the first write, so the two look the
// same here; `entries` tells them apart.
std::string at(const H& h, Version v) {
  const std::string* x = h.get(v);
  return x ? *x : "-";
}

using E = std::vector<std::pair<Version, std::string>>;

TEST(History, Empty) {
  H h;
  for (Version v : {0u, 1u, 100u}) EXPECT_EQ(h.get(v), nullptr);
  EXPECT_EQ(h.last_v(), 0u);
  EXPECT_TRUE(h.is_empty());
}

// The sequence of writes, reads and prunes a history goes through in a map.
TEST(History, WritesReadsAndPrunes) {
  H h;
  h.push(3, "a");
  h.push(5, "b");
  for (auto [v, want] : std::vector<std::pair<Version, std::string>>{
           {0, "-"}, {2, "-"}, {3, "a"}, {4, "a"}, {5, "b"}, {99, "b"}})
    EXPECT_EQ(at(h, v), want) << v;

  h.push(5, "c");  // same version: replaces
  EXPECT_EQ(entries(h), (E{{3, "a"}, {5, "c"}}));
  // A version below the last one is refused, and the entries must be as they were before the
  // attempt.
  EXPECT_FATAL(h.push(4, "x"), "assertion failed: v >= self.last_v()");
  EXPECT_EQ(entries(h), (E{{3, "a"}, {5, "c"}}));

  h.push(7, std::nullopt);
  EXPECT_EQ(at(h, 6), "c");
  EXPECT_EQ(at(h, 7), "-");
  EXPECT_EQ(at(h, 8), "-");

  // No entry sits at 6, so the value in force there, "c" from version 5, is carried up to 6.
  // Version 5 then falls below the bound and may no longer be read.
  h.gc(6);
  EXPECT_EQ(entries(h), (E{{6, "c"}, {7, "-"}}));
  EXPECT_EQ(h.lower_bound(), 6u);
  EXPECT_EQ(at(h, 6), "c");
  EXPECT_EQ(at(h, 7), "-");
  EXPECT_FATAL(h.get(5), "assertion failed: v >= self.lower_bound");

  // The removal at 7 is in force at the bound and needs no entry, which leaves the history empty.
  // `last_v` still answers 7, so a push at 6 stays refused while one at 7 is accepted.
  h.gc(7);
  EXPECT_TRUE(h.is_empty());
  EXPECT_EQ(h.lower_bound(), 7u);
  EXPECT_EQ(h.last_v(), 7u);
  EXPECT_FATAL(h.push(6, "y"), "assertion failed: v >= self.last_v()");
  h.push(7, "z");
  EXPECT_EQ(entries(h), (E{{7, "z"}}));
}

TEST(History, PruneCases) {
  struct Case {
    const char* name;
    E before;
    Version bound;
    E after;
  } cases[] = {
      {"bound below every entry", {{3, "a"}}, 2, {{3, "a"}}},
      {"leading removal lifted then dropped", {{3, "-"}, {5, "a"}}, 4, {{5, "a"}}},
      {"value in force moves to the bound",
       {{1, "a"}, {2, "b"}, {4, "c"}},
       3,
       {{3, "b"}, {4, "c"}}},
      {"bound at an entry", {{1, "a"}, {2, "b"}}, 2, {{2, "b"}}},
      {"bound past the last write", {{1, "a"}, {2, "b"}}, 9, {{9, "b"}}},
      {"removal in force at the bound", {{1, "a"}, {2, "-"}}, 5, {}},
      {"empty", {}, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H h;
    for (const auto& [v, x] : c.before)
      h.push(v, x == "-" ? std::nullopt : std::optional<std::string>(x));
    // Every answer at or above the bound must survive the prune.
    std::vector<std::string> want;
    // Answers are taken before the prune, from the bound to five versions past it, as older
    // versions become unreadable afterwards.
    for (Version v = c.bound; v < c.bound + 6; ++v) want.push_back(at(h, v));
    h.gc(c.bound);
    EXPECT_EQ(entries(h), c.after);
    EXPECT_EQ(h.lower_bound(), c.bound);
    for (Version v = c.bound; v < c.bound + 6; ++v) EXPECT_EQ(at(h, v), want[v - c.bound]) << v;
  }
}

// Many writes with interleaved prunes wrap the ring buffer and grow it; every read must match
// a plain model.
TEST(History, RingWrapsAndGrowsAgainstModel) {
  H h;
  std::vector<std::pair<Version, std::optional<std::string>>> model;  // full log of writes
  auto model_at = [&](Version v) -> std::string {
    std::string r = "-";
    // The log is in ascending version order, so the last write at or below `v` wins, and a removal
    // resets the answer to "-".
    for (const auto& [w, x] : model)
      if (w <= v) r = x.value_or("-");
    return r;
  };
  Version lb = 0;
  for (Version v = 1; v < 200; ++v) {
    std::optional<std::string> x;
    if (v % 7 != 3) x = std::to_string(v);
    h.push(v, x);
    model.emplace_back(v, x);
    if (v % 5 == 0) {
      // The bound trails the newest write by up to two versions: 3 at v=5, 9 at v=10, 15 at v=15.
      // It never moves back.
      lb = v - (v % 3);  // keep a few entries alive
      h.gc(lb);
    }
    for (Version r = lb; r <= v + 1; ++r)
      ASSERT_EQ(at(h, r), model_at(r)) << "v=" << v << " r=" << r;
  }
  // The last prune is at v=195 with bound 195, so the versions left to hold are 195 to 199.
  EXPECT_LE(h.size(), 8u);  // prunes keep it short
}

}  // namespace
}  // namespace qelvish::vdata
