// The file indexes of every package of the Go toolchain's sources (outside testdata), with the
// trees parsed beforehand so that parsing is measured apart. Throughput in source bytes per
// second, on one thread, per index kind, and on the TBB pool over packages.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <tbb/global_control.h>

#include "go/proj/idxs/intfcs.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"

namespace {

using namespace qelvish;
using go_ty::testing::CorpusPack;

struct Corpus {
  std::vector<CorpusPack> packs;
  std::int64_t bytes = 0;
};

// Unparsed packages; each benchmark run parses its own copies when it needs trees.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    c.packs = go_ty::testing::goroot_packs();
    c.bytes = static_cast<std::int64_t>(go_ty::testing::total_bytes(c.packs));
    return c;
  }();
  return c;
}

// Copies sharing the trees of `packs`, parsed once.
const std::vector<go_lang::GoPack>& parsed() {
  static const std::vector<go_lang::GoPack> p = [] {
    std::vector<go_lang::GoPack> out;
    for (const auto& cp : corpus().packs) out.push_back(cp.pack.convert_to_shared());
    for (const auto& pack : out)
      for (const auto& f : pack.files()) (void)f.ast();
    return out;
  }();
  return p;
}

void BM_Parse(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.packs.empty()) return state.SkipWithError("no Go toolchain");
  for (auto _ : state)
    for (const auto& cp : c.packs)
      for (const auto& f : cp.pack.files()) {
        // A fresh record per run, so that every run parses.
        auto copy = go_lang::GoFile::make(f.url(), f.source_text());
        benchmark::DoNotOptimize(copy.ast());
      }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}

template <typename Build>
void run_each(benchmark::State& state, Build build) {
  if (corpus().packs.empty()) return state.SkipWithError("no Go toolchain");
  const auto& packs = parsed();
  for (auto _ : state)
    for (const auto& p : packs) benchmark::DoNotOptimize(build(p));
  state.SetBytesProcessed(state.iterations() * corpus().bytes);
}

void BM_FileIdxs(benchmark::State& state) {
  run_each(state, [](const go_lang::GoPack& p) { return go_proj::build_pack_idxs(p, true); });
}
void BM_NavIdx(benchmark::State& state) {
  run_each(state, [](const go_lang::GoPack& p) { return go_proj::NavIdx::build(p); });
}
void BM_DocIdx(benchmark::State& state) {
  run_each(state, [](const go_lang::GoPack& p) { return go_proj::DocIdx::build(p); });
}
void BM_DeprIdx(benchmark::State& state) {
  run_each(state, [](const go_lang::GoPack& p) { return go_proj::DeprIdx::build(p); });
}
void BM_IdentIdx(benchmark::State& state) {
  run_each(state, [](const go_lang::GoPack& p) { return go_proj::IdentIdx::build(p); });
}
void BM_ImportAndIntfcsIdx(benchmark::State& state) {
  run_each(state, [](const go_lang::GoPack& p) {
    return std::pair(go_proj::ImportIdx::build(p), go_proj::IntfcsIdx::build(p));
  });
}

// state.range(0) threads of the TBB pool, one task per package, as the project update runs it.
void BM_FileIdxsParallel(benchmark::State& state) {
  if (corpus().packs.empty()) return state.SkipWithError("no Go toolchain");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(state.range(0)));
  std::vector<go_proj::PackIdxJob> jobs;
  for (const auto& p : parsed()) jobs.push_back({p, true});
  for (auto _ : state) benchmark::DoNotOptimize(go_proj::build_pack_idx_records(jobs));
  state.SetBytesProcessed(state.iterations() * corpus().bytes);
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileIdxs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NavIdx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocIdx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeprIdx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdentIdx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportAndIntfcsIdx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileIdxsParallel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
