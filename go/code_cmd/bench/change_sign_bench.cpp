// Change signature over the Go toolchain's `cmd` workspace (GOROOT/src/cmd, synchronised once):
// base.Fatalf of cmd/compile/internal/base, a variadic function called about 500 times from 25
// packages, gains a first parameter. Reports the time of the change itself and of turning the
// edited copies into text edits, the packages copied, and the resident memory after it and at
// its peak.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "go/code_cmd/file_edits.hpp"
#include "go/code_mods/change_sign.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

using namespace qelvish;

namespace {

struct World {
  std::unique_ptr<go_proj::testing::ProjFixture> fx;
  go_proj::GoProjSnapshot snap;
};

World& world() {
  static World* w = [] {
    auto* w = new World();
    w->fx = go_proj::testing::ProjFixture::open_folder(test_support::goroot() + "/src/cmd");
    if (!w->fx->sync()) std::abort();
    w->snap = w->fx->snapshot();
    return w;
  }();
  return *w;
}

void BM_ChangeSignFatalf(benchmark::State& state) {
  World& w = world();
  const go_proj::find::ExtRefTarget target{go_proj::find::ExtRefTarget::Kind::Func,
                                           w.fx->pid("compile/internal/base"), "Fatalf", "", false};
  const std::vector<go_code_mods::SignParam> params = {
      go_code_mods::SignParam::new_param("zqsig int"), go_code_mods::SignParam::old(0),
      go_code_mods::SignParam::old(1)};
  double change_ms = 0, edits_ms = 0;
  std::size_t packs = 0, files = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto res = go_code_mods::change_sign(w.snap, target, params);
    const auto t1 = std::chrono::steady_clock::now();
    if (!res) {
      state.SkipWithError(res.error().message.c_str());
      return;
    }
    const auto collected = go_code_cmd::collect_file_edits(*res, w.snap);
    if (!collected) {
      state.SkipWithError(collected.error().message.c_str());
      return;
    }
    const go_code_cmd::FileEdits& edits = *collected;
    const auto t2 = std::chrono::steady_clock::now();
    change_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    edits_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    packs = res->size();
    files = 0;
    for (const auto& [url, e] : edits) files += e.empty() ? 0 : 1;
    benchmark::DoNotOptimize(edits);
  }
  state.counters["change_ms"] = change_ms;
  state.counters["edits_ms"] = edits_ms;
  state.counters["packs"] = double(packs);
  state.counters["files_edited"] = double(files);
  state.counters["rss_mb"] = test_support::proc_status_mib("VmRSS");
  state.counters["peak_rss_mb"] = test_support::proc_status_mib("VmHWM");
}
BENCHMARK(BM_ChangeSignFatalf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
