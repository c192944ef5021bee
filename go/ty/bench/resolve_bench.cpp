// Resolving the Go toolchain's sources (outside testdata): every package, package level and every
// function body, with the trees already parsed and the imported packages' stubs empty or absent.
// Throughput in source bytes per second on one thread and on the TBB pool over packages; the
// parallel run reports how many cores it actually got (process CPU time / wall time), which bounds
// the speed-up on a shared machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "go/ty/tests/resolve_diff_adapter.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"

namespace {

using namespace qelvish;
using go_ty::testing::CorpusPack;

struct Corpus {
  std::vector<CorpusPack> packs;
  std::vector<std::size_t> order;  // largest package first, so the pool's tail stays short
  std::unique_ptr<go_ty::testing::FakeProvider> provider;
  std::int64_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    c.packs = go_ty::testing::goroot_packs();
    go_ty::testing::parse_all(c.packs);
    c.provider = std::make_unique<go_ty::testing::FakeProvider>(c.packs);
    c.bytes = static_cast<std::int64_t>(go_ty::testing::total_bytes(c.packs));
    for (std::size_t i = 0; i < c.packs.size(); ++i) c.order.push_back(i);
    std::sort(c.order.begin(), c.order.end(),
              [&](std::size_t a, std::size_t b) { return c.packs[a].bytes > c.packs[b].bytes; });
    return c;
  }();
  return c;
}

// Minor page faults of the process so far: memory the allocator took fresh from the system.
long minor_faults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void resolve_one(const Corpus& c, std::size_t i) {
  auto r = go_ty::testing::resolve_with_bodies(c.packs[i].pack, *c.provider);
  benchmark::DoNotOptimize(r.recorded());
}

void BM_ResolveAll(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.packs.empty()) return state.SkipWithError("no Go toolchain");
  // One thread: the body pass of a large package would otherwise spread over the pool.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
  const long faults = minor_faults();
  for (auto _ : state)
    for (std::size_t i = 0; i < c.packs.size(); ++i) resolve_one(c, i);
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["packages"] = static_cast<double>(c.packs.size());
  // Page faults per MB of source: how much of the result memory is fresh from the system.
  state.counters["faults_per_MB"] = static_cast<double>(minor_faults() - faults) /
                                    static_cast<double>(state.iterations()) /
                                    (static_cast<double>(c.bytes) / 1e6);
}

// state.range(0) threads of the TBB pool, one task per package.
void BM_ResolveAllParallel(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Corpus& c = corpus();
  if (c.packs.empty()) return state.SkipWithError("no Go toolchain");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(state.range(0)));
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    tbb::parallel_for(std::size_t(0), c.order.size(), std::size_t(1),
                      [&](std::size_t k) { resolve_one(c, c.order[k]); });
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    cpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["cores_used"] = wall > 0 ? cpu / wall : 0;
}

// The largest package alone (the compiler's SSA back end) on state.range(0) threads: its function
// bodies are the only work that can spread over the pool.
void BM_ResolveLargest(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.packs.empty()) return state.SkipWithError("no Go toolchain");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(state.range(0)));
  const std::size_t i = c.order.front();
  const std::clock_t c0 = std::clock();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) resolve_one(c, i);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(c.packs[i].bytes));
  state.counters["cores_used"] = wall > 0 ? cpu / wall : 0;
}

BENCHMARK(BM_ResolveLargest)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResolveAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResolveAllParallel)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
