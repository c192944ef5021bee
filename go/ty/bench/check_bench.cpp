// The type checker over the standard library's production files (the packages `go list std`
// names, dependencies first), the trees parsed beforehand:
// - BM_StubsInImportOrder: the stubs of every package, built in import order on the TBB pool
//   (packages whose imports are done run in parallel), with state.range(0) threads, and the
//   longest import chain by the time its packages took (the bound of any schedule);
// - BM_CheckAll: on one thread, with every stub built beforehand, each package's checker (its
//   stub build) and the types of every declaration and every expression of every function body;
// - BM_GoTypesReference: go/types on the same packages (the helper's own timing, parsing timed
//   apart), as counters, for comparison.
// Throughput is in source bytes per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "go/ty/check/check_memos.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"

namespace {

using namespace qelvish;
using go_ty::testing::ListedPack;
using Checker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

struct Corpus {
  std::vector<ListedPack> packs;
  std::int64_t bytes = 0;
  // Every stub, built once, for the checks.
  std::unique_ptr<go_ty::testing::SlotProvider> stubs;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    auto packs = go_ty::testing::go_list_packs("std");
    if (!packs) return c;
    c.packs = std::move(*packs);
    for (const auto& p : c.packs) {
      c.bytes += static_cast<std::int64_t>(p.bytes);
      for (const auto& f : p.pack.files()) (void)f.ast();
    }
    c.stubs = std::make_unique<go_ty::testing::SlotProvider>(c.packs);
    for (std::size_t i = 0; i < c.packs.size(); ++i)
      c.stubs->publish(i, go_ty::build_frozen_stub(c.packs[i].pack, *c.stubs));
    return c;
  }();
  return c;
}

void BM_StubsInImportOrder(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Corpus& c = corpus();
  if (c.packs.empty()) return state.SkipWithError("no Go toolchain");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(state.range(0)));
  double wall = 0, cpu = 0, critical = 0;
  std::vector<double> took(c.packs.size());
  for (auto _ : state) {
    go_ty::testing::SlotProvider prov(c.packs);
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    go_ty::testing::for_each_in_import_order(c.packs, [&](std::size_t i) {
      const auto s = Clock::now();
      prov.publish(i, go_ty::build_frozen_stub(c.packs[i].pack, prov));
      took[i] = std::chrono::duration<double>(Clock::now() - s).count();
    });
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    cpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    // The longest chain of imports, by the time each package took: no schedule beats it.
    std::vector<double> done(c.packs.size());
    double longest = 0;
    for (std::size_t i = 0; i < c.packs.size(); ++i) {
      double start = 0;
      for (std::size_t d : c.packs[i].deps) start = std::max(start, done[d]);
      done[i] = start + took[i];
      longest = std::max(longest, done[i]);
    }
    critical += longest;
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["packages"] = static_cast<double>(c.packs.size());
  state.counters["cores_used"] = wall > 0 ? cpu / wall : 0;
  state.counters["critical_path_ms"] =
      critical * 1e3 / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void check_all(Checker& cx) {
  for (const auto& f : cx.pack.files()) {
    if (!cx.pack.counts(f)) continue;
    const core::RawNode root = f.ast();
    for (auto d = root.first_child(); d; d = d->next_sibling())
      cx.check_decl_on_demand(core::RawRef(*d));
  }
}

void BM_CheckAll(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.packs.empty()) return state.SkipWithError("no Go toolchain");
  std::size_t typed = 0;
  for (auto _ : state) {
    typed = 0;
    for (const auto& p : c.packs) {
      auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(p.pack, *c.stubs,
                                                                                  false);
      check_all(*cx);
      typed += cx->memos->node_tys.size();
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["typed_nodes"] = static_cast<double>(typed);
  state.counters["source_MB"] = static_cast<double>(c.bytes) / 1e6;
}

// go/types on the same packages, timed by the helper; parsing is reported apart.
void BM_GoTypesReference(benchmark::State& state) {
  if (test_support::goroot().empty()) return state.SkipWithError("no Go toolchain");
  double parse_ms = 0, check_ms = 0, bytes = 0;
  for (auto _ : state) {
    const std::string cmd = std::string("cd / && GO111MODULE=off GOFLAGS= go run '") +
                            QELVISH_SOURCE_DIR +
                            "/go/ty/tests/testdata/check_types/main.go' -time $(go list std) 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    long long pk = 0, files = 0, b = 0;
    if (std::sscanf(out.c_str(), "packages %lld files %lld bytes %lld parse_ms %lf check_ms %lf",
                    &pk, &files, &b, &parse_ms, &check_ms) != 5)
      return state.SkipWithError(("unexpected helper output: " + out).c_str());
    bytes = static_cast<double>(b);
  }
  state.counters["go_parse_ms"] = parse_ms;
  state.counters["go_check_ms"] = check_ms;
  state.counters["go_check_MB_per_s"] = check_ms > 0 ? bytes / 1e6 / (check_ms / 1e3) : 0;
}

BENCHMARK(BM_StubsInImportOrder)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GoTypesReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
