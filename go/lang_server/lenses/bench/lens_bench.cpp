// Code lenses and inlay hints over the Go toolchain's `cmd` workspace (GOROOT/src/cmd,
// synchronised once): every lens of cmd/go/internal/load/pkg.go and of the largest file,
// cmd/compile/internal/ssa/rewriteAMD64.go, with every lens setting on, and the reference-count
// hints of the whole of pkg.go and ssagen/ssa.go, of 200-line windows of pkg.go, and of the
// first screenfuls an editor asks for in link/internal/ld/lib.go, a package nothing counted; for
// implement interface, the candidate list the chooser shows for pkg.go and the stubs job for its
// type PackageError with io.ReadWriteCloser and with sort.Interface. Each benchmark reports the p50
// and the slowest request in milliseconds, the resident memory after it ran and the peak so far.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/lsp/raw.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/inlay_hints.hpp"
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using namespace qelvish::go_ls::lenses;

namespace {

struct World {
  std::unique_ptr<go_proj::testing::ProjFixture> fx;
  go_proj::GoProjSnapshot snap;
  std::unique_ptr<vdata::VData> docs_vd = std::make_unique<vdata::VData>();
  lang_server::DocVersions docs{docs_vd->reader()};
  std::pair<lsp::Sender<lsp::detail::DispatchEvent>, lsp::Receiver<lsp::detail::DispatchEvent>> ch =
      lsp::make_channel<lsp::detail::DispatchEvent>();
  lsp::Client client = lsp::Client::for_tests(ch.first);
};

World& world() {
  static World* w = [] {
    // ZORVANTIC_LOG and ZORVANTIC_LOG_FILE as for the server: at debug, spans time each step.
    log::init_from_env();
    auto* w = new World();
    w->fx = go_proj::testing::ProjFixture::open_folder(test_support::goroot() + "/src/cmd");
    if (!w->fx->sync()) std::abort();
    w->snap = w->fx->snapshot();
    return w;
  }();
  return *w;
}

go_config::GoLsConfig all_lenses() {
  go_config::GoLsConfig c;
  c.code_lens_run_debug = c.code_lens_debug_table_test = c.code_lens_refs = true;
  c.code_lens_impls = c.code_lens_methods = c.code_lens_pack_imports = true;
  c.code_lens_show_unused = true;
  return c;
}

std::string uri_of(const std::string& rel) {
  World& w = world();
  auto f = w.fx->file(rel);
  if (!f) {
    auto d = rel.substr(0, rel.rfind('/'));
    auto pack = w.fx->pack(w.fx->pid(d));
    if (pack)
      for (const auto& file : pack->files())
        if (file.url().as_str().ends_with(rel)) return std::string(file.url().as_str());
    std::abort();
  }
  return std::string(f->second.url().as_str());
}

void report(benchmark::State& state, std::vector<double>& ms, std::size_t items) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
  state.counters["items"] = double(items);
  state.counters["rss_mb"] = test_support::proc_status_mib("VmRSS");
  state.counters["peak_rss_mb"] = test_support::proc_status_mib("VmHWM");
  // Telemetry of the requests piles up in the channel; drop it.
  while (world().ch.second.try_recv()) {
  }
}

template <typename F>
double time_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The document as the server holds it once the editor opened it: parsed.
void open_doc(const std::string& uri) {
  World& w = world();
  auto doc = handlers::get_doc_ctx(w.snap, w.docs.view(), uri);
  if (!doc) std::abort();
  benchmark::DoNotOptimize(doc->file.ast());
}

lsp::InlayHintResult hints_in(const std::string& uri, lsp::Range range) {
  World& w = world();
  go_config::GoLsConfig cfg;
  cfg.inlay_refs = true;
  auto r = provide_inlay_hints(w.client, {{uri}, range}, w.snap, w.docs.view(), cfg);
  if (!r) std::abort();
  return std::move(*r);
}

// Reference counts as inlay hints over a whole open file (the range from the first to past the
// last line), registered before the other benchmarks so that the first request counts afresh:
// `cold_ms` is that request; the repeats (p50_ms) read the counts the first one shared.
void hints_of(benchmark::State& state, const std::string& rel) {
  const std::string uri = uri_of(rel);
  open_doc(uri);
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state)
    for (int i = 0; i < 6; ++i)
      ms.push_back(time_ms([&] {
        auto r = hints_in(uri, {{0, 0}, {100000, 0}});
        if (r) n = r->size();
        benchmark::DoNotOptimize(r);
      }));
  const double cold = ms.front();
  report(state, ms, n);
  state.counters["cold_ms"] = cold;
}

void BM_InlayHintsWholeLoadPkg(benchmark::State& state) {
  hints_of(state, "go/internal/load/pkg.go");
}
BENCHMARK(BM_InlayHintsWholeLoadPkg)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InlayHintsWholeSsagenSsa(benchmark::State& state) {
  hints_of(state, "compile/internal/ssagen/ssa.go");
}
BENCHMARK(BM_InlayHintsWholeSsagenSsa)->Unit(benchmark::kMillisecond)->Iterations(1);

// What an editor asks for after opening a file of a package nothing counted yet: the first
// screenful (60 lines), then the screenfuls as the user scrolls down. `first_ms` is the first
// request; max_ms the slowest of the 20.
// Hints of the windows of `step` lines from the top down to line `end`, one request each:
// the time of each request, and the hints of all of them counted into `n`.
std::vector<double> hints_by_windows(benchmark::State& state, const std::string& uri,
                                     std::uint32_t end, std::uint32_t step, std::size_t& n) {
  std::vector<double> ms;
  for (auto _ : state)
    for (std::uint32_t start = 0; start < end; start += step)
      ms.push_back(time_ms([&] {
        auto r = hints_in(uri, {{start, 0}, {start + step, 0}});
        if (r) n += r->size();
        benchmark::DoNotOptimize(r);
      }));
  return ms;
}

void BM_InlayHintsFirstScreens(benchmark::State& state) {
  const std::string uri = uri_of("link/internal/ld/lib.go");
  open_doc(uri);
  std::size_t n = 0;
  std::vector<double> ms = hints_by_windows(state, uri, 1200, 60, n);
  const double first = ms.front();
  report(state, ms, n);
  state.counters["first_ms"] = first;
}
BENCHMARK(BM_InlayHintsFirstScreens)->Unit(benchmark::kMillisecond)->Iterations(1);

void lenses_of(benchmark::State& state, const std::string& rel, int times) {
  World& w = world();
  const std::string uri = uri_of(rel);
  const go_config::GoLsConfig cfg = all_lenses();
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state)
    for (int i = 0; i < times; ++i)
      ms.push_back(time_ms([&] {
        auto r =
            provide_code_lens(w.client, lsp::CodeLensParams{{uri}}, w.snap, w.docs.view(), cfg);
        if (r && *r) n = (*r)->size();
        benchmark::DoNotOptimize(r);
      }));
  report(state, ms, n);
}

void BM_LensesLoadPkg(benchmark::State& state) {
  lenses_of(state, "go/internal/load/pkg.go", 9);
}
BENCHMARK(BM_LensesLoadPkg)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LensesRewriteAMD64(benchmark::State& state) {
  lenses_of(state, "compile/internal/ssa/rewriteAMD64.go", 5);
}
BENCHMARK(BM_LensesRewriteAMD64)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InlayHintsWindow(benchmark::State& state) {
  const std::string uri = uri_of("go/internal/load/pkg.go");
  std::size_t n = 0;
  std::vector<double> ms = hints_by_windows(state, uri, 3400, 200, n);
  report(state, ms, n);
}
BENCHMARK(BM_InlayHintsWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

handlers::DocCtx load_pkg_doc() {
  World& w = world();
  auto doc = handlers::get_doc_ctx(w.snap, w.docs.view(), uri_of("go/internal/load/pkg.go"));
  if (!doc) std::abort();
  return *doc;
}

void BM_ImplIntfcCandidates(benchmark::State& state) {
  World& w = world();
  const handlers::DocCtx doc = load_pkg_doc();
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state)
    for (int i = 0; i < 20; ++i)
      ms.push_back(time_ms([&] { n = overlays::intfc_candidates(w.snap, doc.pack.pid()).size(); }));
  report(state, ms, n);
}
BENCHMARK(BM_ImplIntfcCandidates)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImplIntfcStubs(benchmark::State& state, overlays::ImplIntfcChoice choice) {
  World& w = world();
  const handlers::DocCtx doc = load_pkg_doc();
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state)
    for (int i = 0; i < 20; ++i)
      ms.push_back(time_ms([&] {
        auto out = overlays::compute_impl_intfc(w.snap, doc, "PackageError", choice);
        if (!out.change) state.SkipWithError(out.message.c_str());
        n = out.change ? out.change->edits.size() : 0;
      }));
  report(state, ms, n);
}
BENCHMARK_CAPTURE(BM_ImplIntfcStubs, io_ReadWriteCloser,
                  overlays::ImplIntfcChoice{"ReadWriteCloser", "io"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ImplIntfcStubs, sort_Interface, overlays::ImplIntfcChoice{"Interface", "sort"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
