// Huge files in the project, below the server: a package whose `big.go` holds one function of N
// lines beside 524,288 declarations (about 50 MB) in the same package or, with decls_apart, in a
// package of their own that big.go imports, written by the benchmark into a temp folder. big.go's
// tree is held, as an open document's is. Each round types a line into the function's body, brings
// the project up to date (the server's per-edit sync, which lets go of idle checkers' snapshots)
// and then names the local under a use in the package's pooled checker, as a definition in that
// body does: the function's body is resolved, not type-checked. With kept 0 every definition
// gets a checker made afresh instead, for comparison.
//
// Counters: the first synchronisation's time and peak memory; per round the slowest sync and
// definition and the peak memory over the rounds (the process's VmHWM, reset before the rounds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;

void BM_HugePackageEdits(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  const bool apart = state.range(1) != 0;
  const bool kept = state.range(2) != 0;
  test::HugeModule m = test::make_huge_module(lines, 524288, apart);
  for (auto _ : state) {
    go_proj::testing::ProjFixture fx("example.com/huge");
    fx.write("big.go", m.big);
    fx.write(m.decls_path, m.decls);
    auto t0 = Clock::now();
    if (!fx.sync()) return state.SkipWithError("no synchronisation");
    state.counters["first_sync_ms"] = ms_since(t0);
    state.counters["first_sync_peak_mib"] = test_support::proc_status_mib("VmHWM");
    // The local under the first use of `needle`, named as a definition there names it: in the
    // pooled checker, or (kept 0) in a checker made afresh, as every request after an edit got
    // one before kept checkers were moved over to body edits.
    auto definition = [&](std::string_view needle) {
      auto id = fx.id_at("big.go", needle);
      if (!id) return false;
      const go_proj::GoProjSnapshot snap = fx.snapshot();
      const go_lang::GoPack pack = *fx.pack(fx.pid(""));
      auto pc =
          kept ? go_query::cached_pack_checker(snap, pack)
               : std::make_shared<go_query::PackChecker>(go_query::build_pack_checker(snap, pack));
      auto decl = go_query::enclosing_top_decl(*id);
      if (!decl) return false;
      pc->cx->resolve_decl_once(core::RawRef(*decl));
      return pc->cx->resolution.decl_ref_of_node(core::RawRef(*id)).has_value();
    };
    t0 = Clock::now();
    if (!definition("v = v + ")) return state.SkipWithError("the local is not named");
    state.counters["first_def_ms"] = ms_since(t0);
    std::ofstream("/proc/self/clear_refs") << "5";

    std::string text = m.big;
    double sync_max = 0, def_max = 0;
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
      go_query::drop_stale_checkers(fx.snapshot());
      t0 = Clock::now();
      if (!definition("v = v + 1")) return state.SkipWithError("the local is not named");
      def_max = std::max(def_max, ms_since(t0));
      at += 11 + 14 * 1000;
    }
    state.counters["edit_sync_max_ms"] = sync_max;
    // Stubs the edits rebuilt: none when only function bodies changed.
    state.counters["edit_stubs_built"] = static_cast<double>(stubs_built);
    state.counters["def_max_ms"] = def_max;
    state.counters["edit_peak_mib"] = test_support::proc_status_mib("VmHWM");
  }
}
BENCHMARK(BM_HugePackageEdits)
    ->ArgNames({"lines", "decls_apart", "kept"})
    ->ArgsProduct({{100000, 600000, 1000000}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
