// Global reference search over the Go toolchain's `cmd` module: 60 exported package-level
// declarations taken in a fixed way from the navigation indexes of a few widely used packages
// (every k-th function, type and variable by name), each searched once per iteration. Counters:
// the median and 95th percentile of one search in milliseconds, the references found, and the
// process's resident memory after the searches.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <tbb/global_control.h>

#include "go/proj/find/refs.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using namespace qelvish::go_proj;
using namespace qelvish::go_proj::find;

using test_support::goroot;

// The order matters: packages are sampled in turn until 60 targets are held, so reordering or
// replacing one changes which declarations are timed and makes the figures incomparable with
// earlier runs.
const char* const kPacks[] = {
    "cmd/internal/obj",           "cmd/internal/src",        "cmd/internal/objabi",
    "cmd/compile/internal/types", "cmd/compile/internal/ir", "cmd/go/internal/base",
};

// A declaration to search for, with the package that declares it, which `find_refs` takes as its
// starting package.
struct Target {
  RefTarget t;
  go_lang::GoPack pack;
};

// Puts each package's exported functions, types and variables in one list, in that order, and
// samples it at an even stride. A package without a navigation index or loaded data is passed
// over; the caller notices the shortage by the count.
std::vector<Target> pick_targets(const GoProjSnapshot& s) {
  std::vector<Target> out;
  const std::size_t per_pack = 10;
  for (const char* path : kPacks) {
    const GoPackId pid{path, GoPackKind::Prod};
    auto nav = s.idxs->nav_idx.get(pid);
    auto pd = s.packs.get(pid);
    if (!nav || !*nav || !pd || !pd->pack) continue;
    const PackIdOwned po{path, GoPackKind::Prod};
    std::vector<RefTarget> all;
    for (const auto& e : (*nav)->funcs)
      if (!is_unexported_name(*e.name)) all.push_back(RefTarget::Func{po, *e.name});
    for (const auto& e : (*nav)->types)
      if (!is_unexported_name(*e.name))
        all.push_back(RefTarget::Ty{*e.name, TyRefTarget::QName{po, *e.name}});
    for (const auto& e : (*nav)->vars)
      if (!is_unexported_name(*e.name))
        all.push_back(RefTarget::Var{*e.name, VarRefTarget::QName{po, *e.name}});
    // The division rounds down, so a package can give more than ten: 57 names make a step of 5 and
    // picks at 0, 5, ... 55, twelve in all. The cap of 60 then leaves fewer for the packages after
    // it.
    const std::size_t step = std::max<std::size_t>(1, all.size() / per_pack);
    for (std::size_t i = 0; i < all.size() && out.size() < 60; i += step)
      out.push_back({all[i], *pd->pack});
  }
  return out;
}

void BM_FindRefsGlobalCmd(benchmark::State& state) {
  // Static, so the 64 MiB worker stacks stay in force for the rest of the process; set before the
  // project is loaded.
  static tbb::global_control stacks(tbb::global_control::thread_stack_size, 64u << 20);
  const std::string root = goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  static std::unique_ptr<go_proj::testing::ProjFixture> ws;
  if (!ws) {
    ws = go_proj::testing::ProjFixture::open_folder(root + "/src/cmd");
    if (!ws->sync()) return state.SkipWithError("module synchronisation failed");
  }
  const GoProjSnapshot s = ws->snapshot();
  const std::vector<Target> targets = pick_targets(s);
  if (targets.size() < 60) return state.SkipWithError("fewer than 60 declarations found");
  std::vector<double> ms;
  std::size_t refs = 0;
  for (auto _ : state) {
    for (const Target& t : targets) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = find_refs(s, t.pack, view(t.t));
      // The clock is read before the vector can grow, so only the search is timed. A search
      // without a result still counts as a sample.
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (r) refs += r->size();
    }
  }
  // The indexes below need sorted samples. Three passes over 60 targets give 180, so the median is
  // at index 90 and the 95th percentile at 171.
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.back();
  state.counters["refs"] = static_cast<double>(refs) / static_cast<double>(state.iterations());
  state.counters["rss_mib"] = test_support::proc_status_mib("VmRSS");
}
BENCHMARK(BM_FindRefsGlobalCmd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
