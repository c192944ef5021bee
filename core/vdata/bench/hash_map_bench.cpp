// Point reads of a VHashMap at a pinned version, from one and from several threads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/core/base/log.hpp"
#include "core/vdata/hash_map.hpp"

namespace qelvish::vdata {
namespace {

// Keep the per-collection INFO line out of the measurements.
const bool quiet = [] {
  log::get("qelvish_vdata::core")->set_level(log::Level::warn);
  return true;
}();

// A map whose keys were written at three versions, pinned at the middle one, so every read
// searches a history of several entries.
template <class K, class Locks>
struct Fixture {
  using Map = VHashMap<K, std::uint64_t, VHash, VEq, Locks>;
  VData vd;
  Map map{vd.reader()};
  std::vector<K> keys;
  typename Map::View pinned;

  Fixture(K (*make)(std::uint64_t), std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) keys.push_back(make(i));
    for (int round = 0; round < 3; ++round) {
      auto w = vd.begin_write();
      for (std::uint64_t i = 0; i < n; ++i)
        map.insert(keys[i], i * 10 + static_cast<std::uint64_t>(round));
      if (round == 1) {
        w.end();
        pinned = map.view();
      }
    }
  }
};

std::uint64_t int_key(std::uint64_t i) {
  return i * 0x9E3779B97F4A7C15ull;
}
std::string url_key(std::uint64_t i) {
  return "file:///home/user/src/project/pkg" + std::to_string(i % 97) + "/file" +
         std::to_string(i) + ".go";
}

template <class K, K (*Make)(std::uint64_t), class Locks>
void BM_PinnedGet(benchmark::State& state) {
  // One map per size, shared by every thread and never freed.
  static std::mutex mu;
  static std::map<std::uint64_t, Fixture<K, Locks>*> fixtures;
  const std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
  Fixture<K, Locks>* fx;
  {
    std::lock_guard lk(mu);
    auto& slot = fixtures[n];
    if (!slot) slot = new Fixture<K, Locks>(Make, n);
    fx = slot;
  }
  auto view = fx->pinned;  // each thread holds its own copy of the pinned view
  std::mt19937_64 rng(static_cast<std::uint64_t>(state.thread_index()) + 1);
  std::uint64_t found = 0;
  for (auto _ : state) {
    const K& k = fx->keys[rng() & (n - 1)];
    auto v = view.get(k);
    found += v.has_value();
    benchmark::DoNotOptimize(v);
  }
  if (found != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("missing key");
  state.SetItemsProcessed(state.iterations());
}

// The maps' own shard locks, then one std::shared_mutex per shard for comparison.
// The state thread's side: one update writing every key of a map at a new version, then the
// collection that prunes the previous one.
template <class Locks>
void BM_UpdateAndCollect(benchmark::State& state) {
  const std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
  VData vd;
  VHashMap<std::uint64_t, std::uint64_t, VHash, VEq, Locks> map(vd.reader());
  std::uint64_t round = 0;
  for (auto _ : state) {
    {
      auto w = vd.begin_write();
      for (std::uint64_t i = 0; i < n; ++i) map.insert(int_key(i), i + round);
    }
    if (auto b = vd.gc()) map.gc(*b);
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_UpdateAndCollect<SlotShardLocks>)->Name("VHashMap/update_and_collect")->Arg(4096);
BENCHMARK(BM_UpdateAndCollect<MutexShardLocks>)
    ->Name("VHashMap/update_and_collect_shared_mutex")
    ->Arg(4096);

// Key counts: a project's packages (4096) and a large file map (65536); both powers of two.
BENCHMARK(BM_PinnedGet<std::uint64_t, int_key, SlotShardLocks>)
    ->Name("VHashMap/pinned_get/u64")
    ->Arg(4096)
    ->Arg(65536)
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(BM_PinnedGet<std::string, url_key, SlotShardLocks>)
    ->Name("VHashMap/pinned_get/url")
    ->Arg(4096)
    ->Arg(65536)
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(BM_PinnedGet<std::uint64_t, int_key, MutexShardLocks>)
    ->Name("VHashMap/pinned_get_shared_mutex/u64")
    ->Arg(4096)
    ->Arg(65536)
    ->ThreadRange(1, 8)
    ->UseRealTime();
BENCHMARK(BM_PinnedGet<std::string, url_key, MutexShardLocks>)
    ->Name("VHashMap/pinned_get_shared_mutex/url")
    ->Arg(4096)
    ->Arg(65536)
    ->ThreadRange(1, 8)
    ->UseRealTime();

}  // namespace
}  // namespace qelvish::vdata

BENCHMARK_MAIN();
