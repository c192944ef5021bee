// Huge files in the project, below the server: a package whose `big.go` holds one function of N
// lines beside 524,288 declarations (about 50 MB) in the same package or, with decls_apart, in a
// package of their own that big.go imports, written by the benchmark into a temp folder. big.go's
// tree is held, as an open document's is. Each round types a line into the function's body, brings
// the project up to date (the server's per-edit sync) and then checks the function in a fresh
// package checker, as a definition in that body does.
//
// Counters: the first synchronisation's time and peak memory; per round the slowest sync and
// check and the peak memory over the rounds (the process's VmHWM, reset before the rounds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_HugePackageEdits(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  const bool apart = state.range(1) != 0;
  test::HugeModule m = test::make_huge_module(lines, 524288, apart);
  for (auto _ : state) {
    go_proj::testing::ProjFixture fx("example.com/huge");
    fx.write("big.go", m.big);
    fx.write(m.decls_path, m.decls);
    auto t0 = Clock::now();
    if (!fx.sync()) return state.SkipWithError("no synchronisation");
    state.counters["first_sync_ms"] = ms_since(t0);
    state.counters["first_sync_peak_mib"] = test_support::proc_status_mib("VmHWM");
    std::ofstream("/proc/self/clear_refs") << "5";

    std::string text = m.big;
    double sync_max = 0, check_max = 0;
    std::size_t stubs_built = 0;
    std::size_t at = text.find("\tv = v + ", text.size() / 2);
    for (int round = 0; round < 5; ++round) {
      // The open document's tree is held.
      if (auto f = fx.file("big.go")) (void)f->second.ast();
      text.insert(at, "\tv = v + 1\n");
      fx.write("big.go", text);
      t0 = Clock::now();
      fx.sync();
      sync_max = std::max(sync_max, ms_since(t0));
      stubs_built += fx.proj().stubs_built;
      t0 = Clock::now();
      auto id = fx.id_at("big.go", "v = v + 1");
      if (!id) return state.SkipWithError("no identifier after the edit");
      const go_proj::GoProjSnapshot snap = fx.snapshot();
      go_query::PackChecker pc = go_query::build_pack_checker(snap, *fx.pack(fx.pid("")));
      go_query::check_enclosing_top_decl(*pc.cx, *id);
      check_max = std::max(check_max, ms_since(t0));
      at += 11 + 14 * 1000;
    }
    state.counters["edit_sync_max_ms"] = sync_max;
    // Stubs the edits rebuilt: none when only function bodies changed.
    state.counters["edit_stubs_built"] = static_cast<double>(stubs_built);
    state.counters["check_max_ms"] = check_max;
    state.counters["edit_peak_mib"] = test_support::proc_status_mib("VmHWM");
  }
}
BENCHMARK(BM_HugePackageEdits)
    ->ArgNames({"lines", "decls_apart"})
    ->ArgsProduct({{100000, 600000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
