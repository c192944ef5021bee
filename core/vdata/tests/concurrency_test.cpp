// Readers on several threads read pinned snapshots while the writer inserts, removes and
// collects; each must see exactly the data of its version.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/vdata/hash_map.hpp"
#include "core/vdata/hash_mmap.hpp"
#include "core/vdata/owner_idx.hpp"

namespace qelvish::vdata {
namespace {

constexpr int kKeys = 48;
constexpr int kOwners = 6;
constexpr int kNames = 10;

using Map = VHashMap<int, std::uint64_t>;
using MMap = VHashMMap<int, int>;
using Names = absl::flat_hash_set<std::string>;
using Idx = VOwnerIdx<std::string, Names, Shared<std::string>>;

// What every structure holds at one version.
struct Model {
  std::map<int, std::uint64_t> map;
  std::map<int, std::set<int>> mmap;
  std::map<std::string, std::set<std::string>> owners;  // owner -> names
};

// A state the writer published for readers: views pinned at one version and its model.
struct Published {
  Map::View map;
  MMap::View mmap;
  Idx::View idx;
  std::shared_ptr<const Model> model;
};

std::string name(int i) {
  return "n" + std::to_string(i);
}
std::string owner(int i) {
  return "p" + std::to_string(i);
}

// Checks one pinned state against its model; returns a description of the first mismatch.
std::optional<std::string> check(const Published& p) {
  const Model& m = *p.model;
  for (int k = 0; k < kKeys; ++k) {
    auto got = p.map.get(k);
    auto it = m.map.find(k);
    std::optional<std::uint64_t> want =
        it == m.map.end() ? std::nullopt : std::optional(it->second);
    if (got != want)
      return "map key " + std::to_string(k) + " at " + std::to_string(p.map.version());
    auto vec = p.mmap.get_vec(k);
    std::set<int> got_set(vec.begin(), vec.end());
    auto mit = m.mmap.find(k);
    if (got_set != (mit == m.mmap.end() ? std::set<int>{} : mit->second) ||
        got_set.size() != vec.size())
      return "mmap key " + std::to_string(k);
  }
  for (int n = 0; n < kNames; ++n) {
    std::set<std::string> got, want;
    for (const auto& o : p.idx.owners_with_key(name(n))) got.insert(*o);
    for (const auto& [o, names] : m.owners)
      if (names.count(name(n))) want.insert(o);
    if (got != want) return "index name " + name(n);
  }
  auto keys = p.map.keys();
  if (keys.size() != m.map.size()) return "map keys";
  return std::nullopt;
}

// Thousands of collections would flood the output at INFO.
class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override { log::get("qelvish_vdata::core")->set_level(log::Level::warn); }
  void TearDown() override { log::get("qelvish_vdata::core")->set_level(log::Level::info); }
};

TEST_F(Concurrency, PinnedReadersSeeExactlyTheirVersion) {
  VData vd;
  Map map(vd.reader());
  MMap mmap(vd.reader());
  Idx idx(vd.reader());

  std::mutex mu;
  std::optional<Published> latest;
  std::atomic<bool> done{false};
  std::atomic<int> checks{0};
  std::mutex err_mu;
  std::string first_error;
  auto fail = [&](std::string e) {
    std::lock_guard lk(err_mu);
    if (first_error.empty()) first_error = std::move(e);
  };

  auto publish = [&](std::shared_ptr<const Model> model) {
    VSnapshot s = vd.snapshot();
    Published p{map.view(s), mmap.view(s), idx.view(s), std::move(model)};
    std::lock_guard lk(mu);
    latest = std::move(p);
  };

  Model model;
  publish(std::make_shared<Model>(model));

  // Pinned readers: take the latest published state, hold it across several writer rounds and
  // check it over and over.
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      try {
        while (!done.load()) {
          std::optional<Published> mine;
          {
            std::lock_guard lk(mu);
            mine = latest;
          }
          for (int i = 0; i < 3 + t; ++i) {
            if (auto e = check(*mine)) return fail(*e);
            checks.fetch_add(1);
          }
        }
      } catch (const core::FatalError& e) {
        fail(std::string("fatal: ") + e.what());
      }
    });
  }
  // A reader that takes its own snapshots of the current version while the writer is busy: it
  // may see part of the running update, but never a write stamped after its version, and its
  // version is never collected under it.
  readers.emplace_back([&] {
    try {
      while (!done.load()) {
        auto v = map.reader().snapshot();
        for (int k = 0; k < kKeys; ++k) {
          auto x = Map::get(*map.contents(), k, v.version());
          if (x && (*x >> 16) > v.version()) return fail("own snapshot saw a later write");
        }
      }
    } catch (const core::FatalError& e) {
      fail(std::string("fatal (own snapshot): ") + e.what());
    }
  });

  std::mt19937 rng(12345);
  int collections = 0;
  for (int round = 0; round < 400 && first_error.empty(); ++round) {
    {
      auto w = vd.begin_write();
      for (int op = 0; op < 6; ++op) {
        int k = static_cast<int>(rng() % kKeys);
        if (rng() % 3 == 0) {
          map.remove(k);
          model.map.erase(k);
        } else {
          std::uint64_t val = (w.version() << 16) | static_cast<std::uint64_t>(k);
          map.insert(k, val);
          model.map[k] = val;
        }
        int v = static_cast<int>(rng() % 5);
        if (rng() % 2 == 0) {
          mmap.insert(k, v);
          model.mmap[k].insert(v);
        } else {
          mmap.remove(k, v);
          if (auto it = model.mmap.find(k); it != model.mmap.end()) {
            it->second.erase(v);
            if (it->second.empty()) model.mmap.erase(it);
          }
        }
      }
      int o = static_cast<int>(rng() % kOwners);
      if (rng() % 4 == 0) {
        idx.remove_owner(owner(o));
        model.owners.erase(owner(o));
      } else {
        Names names;
        std::set<std::string> mnames;
        for (int n = 0; n < kNames; ++n)
          if (rng() % 3 == 0) names.insert(name(n)), mnames.insert(name(n));
        idx.set_owner(Shared<std::string>::make(owner(o)), std::move(names));
        model.owners[owner(o)] = std::move(mnames);
      }
    }
    publish(std::make_shared<Model>(model));
    if (round % 3 == 0) {
      if (auto b = vd.gc()) {
        ++collections;
        map.gc(*b);
        mmap.gc(*b);
        idx.gc(*b);
      }
    }
    if (round % 50 == 0) std::this_thread::yield();
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(first_error, "");
  EXPECT_GT(checks.load(), 0);
  EXPECT_GT(collections, 0);

  // With every reader gone, one collection leaves only what the current version holds.
  {
    std::lock_guard lk(mu);
    latest.reset();
  }
  auto b = vd.gc();
  ASSERT_TRUE(b.has_value());
  map.gc(*b);
  mmap.gc(*b);
  idx.gc(*b);
  EXPECT_TRUE(map.gc_queue().empty());
  EXPECT_EQ(map.tracked_keys(), model.map.size());
  EXPECT_EQ(mmap.tracked_keys(), model.mmap.size());
  EXPECT_EQ(idx.by_owner().tracked_keys(), model.owners.size());
  Published now{map.view(), mmap.view(), idx.view(), std::make_shared<Model>(model)};
  EXPECT_EQ(check(now), std::nullopt);
}

// Snapshots taken and dropped on many threads while the state thread starts versions and
// collects: no version a live snapshot reads at is ever given up.
TEST_F(Concurrency, SnapshotsRaceNewVersionAndGc) {
  VData vd;
  Map map(vd.reader());
  std::atomic<bool> done{false};
  std::atomic<bool> bad{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&] {
      try {
        while (!done.load()) {
          VSnapshot s = map.reader().snapshot();
          VSnapshot copy = s;
          // Every key exists from version 1 on; reading at the pinned version must not trip the
          // lower-bound check.
          for (int k = 0; k < 4; ++k) (void)Map::get(*map.contents(), k, copy.version());
        }
      } catch (const core::FatalError&) {
        bad = true;
      }
    });
  }
  for (int i = 0; i < 3000; ++i) {
    {
      auto w = vd.begin_write();
      map.insert(i % 4, static_cast<std::uint64_t>(i));
    }
    if (auto b = vd.gc()) map.gc(*b);
  }
  done = true;
  for (auto& t : ts) t.join();
  EXPECT_FALSE(bad.load());
}

// The shard locks alone: more reader threads than reader slots (so slots are shared) against a
// writer that keeps two fields of every entry equal; a reader must never see them differ, and a
// broken lock would also show as a data race under ThreadSanitizer.
TEST_F(Concurrency, ShardLocksExcludeWritersFromReaders) {
  ShardedMap<int, std::pair<std::uint64_t, std::uint64_t>> m;
  constexpr int kEntries = 16;  // few entries: readers and the writer meet on the same shards
  for (int k = 0; k < kEntries; ++k) m.write(k, [&](auto& t, auto) { t[k] = {0, 0}; });
  std::atomic<bool> done{false};
  std::atomic<bool> torn{false};
  std::vector<std::thread> ts;
  const size_t n_readers = reader_slot_count() + 3;
  for (size_t t = 0; t < n_readers; ++t) {
    ts.emplace_back([&, t] {
      int k = static_cast<int>(t) % kEntries;
      while (!done.load(std::memory_order_relaxed)) {
        m.read(k, [&](const std::pair<std::uint64_t, std::uint64_t>* p) {
          if (!p || p->first != p->second) torn = true;
        });
        k = (k + 1) % kEntries;
      }
    });
  }
  for (std::uint64_t i = 1; i <= 20000; ++i) {
    int k = static_cast<int>(i % kEntries);
    m.write(k, [&](auto&, auto it) {
      it->second.first = i;
      it->second.second = i;
    });
  }
  done = true;
  for (auto& t : ts) t.join();
  EXPECT_FALSE(torn.load());
}

}  // namespace
}  // namespace qelvish::vdata
