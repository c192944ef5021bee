// Implement interface over the Go toolchain's `cmd` workspace (GOROOT/src/cmd, synchronised
// once): the candidate list the chooser shows for a document of cmd/go/internal/load, and the
// stubs job for its type PackageError with io.ReadWriteCloser and with sort.Interface. Each
// benchmark reports the p50 and the slowest run in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "go/lang_server/handlers/overlays/impl_intfc.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using namespace qelvish::go_ls::handlers::overlays;

namespace {

// `docs_vd` is declared before `docs` because members are initialised in declaration order and
// `docs` is built from a reader of it; swapping the two would read a null pointer.
struct World {
  std::unique_ptr<go_proj::testing::ProjFixture> fx;
  go_proj::GoProjSnapshot snap;
  std::unique_ptr<vdata::VData> docs_vd = std::make_unique<vdata::VData>();
  lang_server::DocVersions docs{docs_vd->reader()};
  std::optional<DocCtx> doc;
};

// Built on the first call and shared by the benchmarks, which call it before their timing loop, so
// opening and synchronising the workspace is not in the measured times. The object is never
// deleted, so no teardown runs at exit. A failed step aborts, as no figure would mean anything
// without the document.
World& world() {
  static World* w = [] {
    auto* w = new World();
    w->fx = go_proj::testing::ProjFixture::open_folder(test_support::goroot() + "/src/cmd");
    if (!w->fx->sync()) std::abort();
    w->snap = w->fx->snapshot();
    auto pack = w->fx->pack(w->fx->pid("go/internal/load"));
    if (!pack) std::abort();
    for (const auto& f : pack->files())
      if (f.url().as_str().ends_with("/go/internal/load/pkg.go"))
        w->doc = get_doc_ctx(w->snap, w->docs.view(), f.url());
    // Reached with no document when the package has no load/pkg.go or when `get_doc_ctx` does not
    // find it in the snapshot.
    if (!w->doc) std::abort();
    return w;
  }();
  return *w;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Sorts the caller's samples in place. With 20 samples the p50 is the element at index 10, the
// eleventh smallest, with no averaging of the two middle ones.
void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  // `ms.back()` and the index below need at least one sample.
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}

void BM_Candidates(benchmark::State& state) {
  World& w = world();
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    n = intfc_candidates(w.snap, w.doc->pack.pid()).size();
    ms.push_back(ms_since(t));
  }
  report(state, ms);
  state.counters["candidates"] = double(n);
}
// The fixed count gives `report` the same 20 samples on each run, instead of letting the library
// choose a number by elapsed time.
BENCHMARK(BM_Candidates)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Stubs(benchmark::State& state, ImplIntfcChoice choice) {
  World& w = world();
  std::vector<double> ms;
  bool written = false;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    ImplIntfcOutcome out = compute_impl_intfc(w.snap, *w.doc, "PackageError", choice);
    // Taken before the outcome is looked at, so the check below is not timed.
    ms.push_back(ms_since(t));
    written = out.change.has_value();
    if (!written) state.SkipWithError(out.message.c_str());
  }
  report(state, ms);
}
BENCHMARK_CAPTURE(BM_Stubs, io_ReadWriteCloser, ImplIntfcChoice{"ReadWriteCloser", "io"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_Stubs, sort_Interface, ImplIntfcChoice{"Interface", "sort"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
