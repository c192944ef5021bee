// Point reads of a VHashMap at a pinned version, from one and from several threads.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/vdata/hash_map.hpp"

namespace qelvish::vdata {
namespace {

constexpr std::uint64_t kKeys = 1 << 16;

// A map whose keys were written at three versions, pinned at the middle one, so every read
// searches a history of several entries.
template <class K, class Locks>
struct Fixture {
  using Map = VHashMap<K, std::uint64_t, VHash, VEq, Locks>;
  VData vd;
  Map map{vd.reader()};
  std::vector<K> keys;
  typename Map::View pinned;

  explicit Fixture(K (*make)(std::uint64_t)) {
    for (std::uint64_t i = 0; i < kKeys; ++i) keys.push_back(make(i));
    for (int round = 0; round < 3; ++round) {
      auto w = vd.begin_write();
      for (std::uint64_t i = 0; i < kKeys; ++i) map.insert(keys[i], i * 10 + static_cast<std::uint64_t>(round));
      if (round == 1) {
        w.end();
        pinned = map.view();
      }
    }
  }
};

std::uint64_t int_key(std::uint64_t i) { return i * 0x9E3779B97F4A7C15ull; }
std::string url_key(std::uint64_t i) { return "file:///home/user/src/project/pkg" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".go"; }

template <class K, K (*Make)(std::uint64_t), class Locks>
void BM_PinnedGet(benchmark::State& state) {
  static Fixture<K, Locks>* fx = new Fixture<K, Locks>(Make);  // shared by every thread, never freed
  auto view = fx->pinned;  // each thread holds its own copy of the pinned view
  std::mt19937_64 rng(static_cast<std::uint64_t>(state.thread_index()) + 1);
  std::uint64_t found = 0;
  for (auto _ : state) {
    const K& k = fx->keys[rng() & (kKeys - 1)];
    auto v = view.get(k);
    found += v.has_value();
    benchmark::DoNotOptimize(v);
  }
  if (found != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("missing key");
  state.SetItemsProcessed(state.iterations());
}

// The maps' own shard locks, then one std::shared_mutex per shard for comparison.
BENCHMARK(BM_PinnedGet<std::uint64_t, int_key, SlotShardLocks>)->Name("VHashMap/pinned_get/u64")->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PinnedGet<std::string, url_key, SlotShardLocks>)->Name("VHashMap/pinned_get/url")->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PinnedGet<std::uint64_t, int_key, MutexShardLocks>)->Name("VHashMap/pinned_get_shared_mutex/u64")->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_PinnedGet<std::string, url_key, MutexShardLocks>)->Name("VHashMap/pinned_get_shared_mutex/url")->ThreadRange(1, 8)->UseRealTime();

}  // namespace
}  // namespace qelvish::vdata

BENCHMARK_MAIN();
