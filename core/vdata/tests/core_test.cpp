/*
 * Drives a VData through new versions, write scopes, snapshots and collections, and checks which
 * versions stay live after each step. Each VData here is new and starts at version 0, so the
 * expected numbers follow from counting the calls that start a version. gc() is expected to return
 * the oldest version that must stay readable, or nullopt when there is nothing older to give up.
 * Maps built on vd.reader() show the same rules from the side of the data: what a pinned view may
 * see, and when a write is refused.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vdata/core.hpp"
#include "core/vdata/hash_map.hpp"
#include "core/vdata/tests/test_util.hpp"

namespace qelvish::vdata {
namespace {

using testing::LogCapture;
using testing::write_at;

TEST(Version, DebugText) {
  EXPECT_EQ(version_debug(7), "Version(7)");
  EXPECT_EQ(versions_debug({3, 4}), "[Version(3), Version(4)]");
  EXPECT_EQ(versions_debug({}), "[]");
}

TEST(VData, NewIsAtZeroAndCollectsNothing) {
  LogCapture logs;
  VData vd;
  EXPECT_EQ(vd.version(), 0u);
  EXPECT_EQ(vd.reader().version(), 0u);
  EXPECT_EQ(vd.gc(), std::nullopt);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(VData, GcWithoutSnapshotsRemovesEverythingOlderAndLogsIt) {
  LogCapture logs;
  VData vd;
  vd.new_version();
  vd.new_version();
  // Two new versions take the counter from 0 to 2. With no snapshot alive, 0 and 1 go, and the
  // result is the version that is kept.
  EXPECT_EQ(vd.gc(), std::optional<Version>(2));
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{"debug GC: vers to remove: [Version(0), Version(1)]"});
  EXPECT_EQ(vd.live_versions(), std::vector<Version>{2});
  // Only the current version is left: nothing more to collect, nothing logged.
  EXPECT_EQ(vd.gc(), std::nullopt);
  EXPECT_EQ(logs.lines().size(), 1u);
}

TEST(VData, PinnedVersionBoundsTheCollection) {
  LogCapture logs;
  VData vd;
  vd.new_version();
  std::optional<VSnapshot> snap = vd.snapshot();
  EXPECT_EQ(snap->version(), 1u);
  vd.new_version();
  vd.new_version();
  // The current version is 3, but the pin at 1 sets the bound, so only 0 goes; 2 stays although
  // nobody reads at it.
  EXPECT_EQ(vd.gc(), std::optional<Version>(1));
  EXPECT_EQ(vd.live_versions(), (std::vector<Version>{1, 2, 3}));
  snap.reset();
  EXPECT_EQ(vd.gc(), std::optional<Version>(3));
  EXPECT_EQ(logs.lines(),
            (std::vector<std::string>{"debug GC: vers to remove: [Version(0)]",
                                      "debug GC: vers to remove: [Version(1), Version(2)]"}));
}

// Each case puts two pins on version 0 and drops them one at a time. The version may go only after
// the second drop, however the second pin was made.
TEST(VData, EveryCopyOfASnapshotPinsItsVersion) {
  struct Case {
    const char* name;
    bool copy;  // second pin is a copy of the first, else a second snapshot
    bool move_assign;
  } cases[] = {{"two snapshots", false, false},
               {"copy", true, false},
               {"copy then move-assign", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VData vd;
    std::optional<VSnapshot> a = vd.snapshot();
    std::optional<VSnapshot> b = c.copy ? VSnapshot(*a) : vd.snapshot();
    if (c.move_assign) {
      // Takes the pin out of b and puts it back. A pin lost on the way would let the first gc()
      // below collect version 0, and one added would keep it alive after b.reset().
      VSnapshot moved;
      moved = std::move(*b);
      b.emplace(std::move(moved));
    }
    // Version 0 must stop being the current one first, since a current version is kept with or
    // without a pin.
    vd.new_version();
    a.reset();
    EXPECT_EQ(vd.gc(), std::nullopt);
    EXPECT_EQ(vd.live_versions(), (std::vector<Version>{0, 1}));
    b.reset();
    EXPECT_EQ(vd.gc(), std::optional<Version>(1));
  }
}

TEST(VData, UnpinnedVersionNewerThanAPinnedOneStays) {
  VData vd;
  VSnapshot s0 = vd.snapshot();
  vd.new_version();
  vd.new_version();
  VSnapshot s2 = vd.snapshot();
  vd.new_version();
  // Version 1 has no reader, but it is newer than the pin at 0, and versions are given up only
  // from the old end.
  EXPECT_EQ(vd.gc(), std::nullopt);
  EXPECT_EQ(vd.live_versions(), (std::vector<Version>{0, 1, 2, 3}));
  { VSnapshot gone = std::move(s0); }
  EXPECT_EQ(vd.gc(), std::optional<Version>(2));
  EXPECT_EQ(vd.live_versions(), (std::vector<Version>{2, 3}));
}

TEST(VData, SnapshotOfCurrentVersionDoesNotHoldOlderOnes) {
  VData vd;
  vd.new_version();
  vd.new_version();
  VSnapshot cur = vd.snapshot();
  // The pin is on 2, which is kept anyway as the current version, so it does not lower the bound.
  EXPECT_EQ(vd.gc(), std::optional<Version>(2));
  EXPECT_EQ(cur.version(), 2u);
}

TEST(VData, WriteScopesStartAVersionAndDoNotNest) {
  VData vd;
  VHashMap<int, int> m(vd.reader());
  EXPECT_FALSE(vd.reader().writing());
  {
    auto w = vd.begin_write();
    EXPECT_EQ(w.version(), 1u);
    EXPECT_EQ(vd.version(), 1u);
    EXPECT_TRUE(vd.reader().writing());
    // The refused call must leave the outer scope open, as the insert after it still needs one.
    EXPECT_FATAL((void)vd.begin_write(), "vdata: a write scope is already open");
    m.insert(1, 10);
  }
  EXPECT_FALSE(vd.reader().writing());
  auto w2 = vd.begin_write();
  EXPECT_EQ(w2.version(), 2u);
  // The open scope passes to the new object, so writing() must stay true until moved.end().
  VWriteScope moved(std::move(w2));
  EXPECT_TRUE(vd.reader().writing());
  moved.end();
  EXPECT_FALSE(vd.reader().writing());
}

// Writers must open a scope (which starts a new version) before they write, so a snapshot taken
// before the write can never see it: writing first and starting the version afterwards is
// refused.
TEST(VData, WritesOutsideAScopeAreRefused) {
  VData vd;
  VHashMap<std::string, int> m(vd.reader());
  EXPECT_FATAL(m.insert("a", 1),
               "vdata: VHashMap::insert outside a write scope (open one with VData::begin_write)");
  EXPECT_FATAL(m.remove("a"),
               "vdata: VHashMap::remove outside a write scope (open one with VData::begin_write)");
  vd.new_version();  // a bare new version does not open a scope either
  EXPECT_FATAL(m.insert("a", 1),
               "vdata: VHashMap::insert outside a write scope (open one with VData::begin_write)");
  // A refusal comes before any change to the map, so the failed calls leave neither a key nor a
  // queue entry.
  EXPECT_EQ(m.tracked_keys(), 0u);
  EXPECT_TRUE(m.gc_queue().empty());
}

// The open-document store's sequence: a request pins the state, then a document version is
// recorded. The pinned view must keep answering the old value.
TEST(VData, PinnedSnapshotNeverSeesLaterWrites) {
  VData vd;
  VHashMap<std::string, int> docs(vd.reader());
  {
    auto w = vd.begin_write();
    docs.insert("file:///a.go", 1);
  }
  // The view is pinned at version 1. The loop then writes at 2, 3 and 4 and reads through the view
  // while each scope is still open.
  auto pinned = docs.view();
  for (int ver = 2; ver <= 4; ++ver) {
    auto w = vd.begin_write();
    docs.insert("file:///a.go", ver);
    docs.insert("file:///b.go", ver);
    EXPECT_EQ(pinned.get("file:///a.go"), std::optional<int>(1));
    EXPECT_EQ(pinned.get("file:///b.go"), std::nullopt);
  }
  {
    auto w = vd.begin_write();
    docs.remove("file:///a.go");
  }
  EXPECT_EQ(pinned.get("file:///a.go"), std::optional<int>(1));
  EXPECT_EQ(pinned.keys(), std::vector<std::string>{"file:///a.go"});
  EXPECT_EQ(docs.view().get("file:///b.go"), std::optional<int>(4));
}

TEST(VData, ViewOfAnotherVDataSnapshotIsRefused) {
  VData a, b;
  VHashMap<int, int> m(a.reader());
  // Both VData are at version 0, so comparing numbers could not tell their snapshots apart; the
  // view has to check which VData the snapshot belongs to.
  EXPECT_FATAL((void)m.view(b.snapshot()), "vdata: snapshot of another VData");
  EXPECT_FATAL((void)m.view(VSnapshot()), "vdata: read through an empty snapshot");
  EXPECT_EQ(m.view(a.snapshot()).version(), 0u);
}

}  // namespace
}  // namespace qelvish::vdata
