// Navigation handlers over the Go toolchain's `cmd` workspace (GOROOT/src/cmd, synchronised
// once): go to definition and references at 60 fixed identifier uses (up to 10 per package, in
// the list order of kPackDirs: the first file of the package by name, every identifier
// expression or selected name in function bodies, evenly spaced, kept when it names a
// declaration), and workspace symbols for 3-letter queries. Each benchmark reports the p50 and
// p95 of one request in milliseconds and the resident memory after it ran.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/lsp/raw.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/definition.hpp"
#include "go/lang_server/handlers/references.hpp"
#include "go/lang_server/handlers/ws_symbols.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/query/nodes_at.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;

namespace {

// The order decides what is measured: each directory gives up to 10 places and the walk stops once
// 60 are held. When the first six give 10 each, "asm/internal/asm" is never loaded; it fills in
// when an earlier one falls short. Reordering the list makes the figures incomparable with earlier
// runs.
const std::vector<std::string> kPackDirs = {"go/internal/load",     "compile/internal/types2",
                                            "link/internal/ld",     "internal/obj",
                                            "compile/internal/ssa", "vet",
                                            "asm/internal/asm"};

// Kept as URI and position, the form in which a client sends a request, so the handlers' own
// lookup of document and offset is part of the measured time.
struct Place {
  std::string uri;
  lsp::Position pos;
};

// `docs` is built from a reader of `docs_vd`, so `docs_vd` has to stay declared before it. The
// client keeps only the first half of its channel.
struct World {
  std::unique_ptr<go_proj::testing::ProjFixture> fx;
  go_proj::GoProjSnapshot snap;
  std::vector<Place> places;
  std::unique_ptr<vdata::VData> docs_vd = std::make_unique<vdata::VData>();
  lang_server::DocVersions docs{docs_vd->reader()};
  lsp::Client client =
      lsp::Client::for_tests(lsp::make_channel<lsp::detail::DispatchEvent>().first);
};

// NAV_BENCH_VERBOSE=1 prints each request's time.
bool verbose() {
  // Read once per process. Only the presence of the variable counts, so setting it to 0 also turns
  // the output on.
  static const bool v = std::getenv("NAV_BENCH_VERBOSE") != nullptr;
  return v;
}

// Runs the whole selection of places on the first call, outside the timed sections, and keeps the
// result until the process ends. A failed sync aborts.
World& world() {
  static World* w = [] {
    auto* w = new World();
    w->fx = go_proj::testing::ProjFixture::open_folder(test_support::goroot() + "/src/cmd");
    if (!w->fx->sync()) std::abort();
    w->snap = w->fx->snapshot();
    if (verbose())
      std::fprintf(stderr, "after sync: rss %ld MiB, peak %ld MiB\n",
                   long(test_support::proc_status_mib("VmRSS")),
                   long(test_support::proc_status_mib("VmHWM")));
    for (const std::string& dir : kPackDirs) {
      if (w->places.size() >= 60) break;
      auto pack = w->fx->pack(w->fx->pid(dir));
      // A directory without a package or files is passed over rather than fatal; the "positions"
      // counter then shows how many places were really used.
      if (!pack || pack->files().empty()) continue;
      const go_lang::GoFile& file = pack->files().front();
      go_query::PackChecker pc = go_query::build_pack_checker(w->snap, *pack);
      std::vector<core::RawNode> ids;
      for (const core::RawNode& n : file.ast().descendants()) {
        if (!go_ty::syn::is_tok(n, go_lang::GoTokenKind::Id)) continue;
        // The parent tells a use from other identifier tokens, such as the name in a declaration,
        // which has another kind of parent.
        auto p = n.parent();
        if (!p || !(go_ty::syn::is(*p, go_lang::GoNodeKind::IdExpr) ||
                    go_ty::syn::is(*p, go_lang::GoNodeKind::SelExpr)))
          continue;
        auto decl = go_query::enclosing_top_decl(n);
        // Drops uses outside functions, for example in the initialiser of a package-level
        // variable.
        if (!decl || !go_ty::syn::is(*decl, go_lang::GoNodeKind::FnDecl)) continue;
        ids.push_back(n);
      }
      const pos_conv::LineIndex lines(file.text());
      int taken = 0;
      // With 237 identifiers the step is 23, so indexes 0, 23, 46 and so on up to 230 are tried,
      // and the eleventh serves only if an earlier one was rejected. With fewer than 10
      // identifiers the division gives 0; the lower bound of 1 keeps the loop moving forward.
      const std::size_t step = std::max<std::size_t>(1, ids.size() / 10);
      for (std::size_t i = 0; i < ids.size() && taken < 10; i += step) {
        // Both checks are needed: the identifier must name a target, and that target must be found
        // in the snapshot. A rejected one uses up its step but not one of the ten places.
        auto t = ref_target_at(*pc.cx, ids[i]);
        if (!t || !go_proj::find::find_target(w->snap, *t)) continue;
        const pos_conv::Pos p = lines.offset_to_pos(ids[i].offset());
        w->places.push_back({std::string(file.url().as_str()), {p.line, p.character}});
        ++taken;
      }
    }
    if (verbose())
      std::fprintf(stderr, "positions picked: rss %ld MiB, peak %ld MiB\n",
                   long(test_support::proc_status_mib("VmRSS")),
                   long(test_support::proc_status_mib("VmHWM")));
    return w;
  }();
  return *w;
}

// Sorts the samples in place and takes percentiles by index. For the 20 samples of the symbol
// benchmark, p50 is index 10 and p95 is index 19, which is also the slowest; for 60 samples they
// are indexes 30 and 57.
void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["positions"] = double(world().places.size());
  state.counters["rss_mb"] = test_support::proc_status_mib("VmRSS");
  // The peak belongs to the whole process, so it includes the setup and the benchmarks that ran
  // before this one.
  state.counters["peak_rss_mb"] = test_support::proc_status_mib("VmHWM");
}

template <typename F>
double time_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Calls the handler directly, without the server's dispatch or its request pool.
void BM_GotoDef(benchmark::State& state) {
  World& w = world();
  std::vector<double> ms;
  for (auto _ : state)
    for (const Place& p : w.places)
      ms.push_back(time_ms([&] {
        auto r = goto_def(w.client, {{p.uri}, p.pos}, w.snap, w.docs.view());
        // Keeps the compiler from dropping the unused result. `r` dies inside the lambda, so
        // freeing it is timed too.
        benchmark::DoNotOptimize(r);
      }));
  report(state, ms);
}
// One iteration already visits each place once, so the percentiles are spread over places and not
// over repeats of one request.
BENCHMARK(BM_GotoDef)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_References(benchmark::State& state) {
  World& w = world();
  std::vector<double> ms;
  for (auto _ : state)
    for (const Place& p : w.places) {
      // Declared outside the timed lambda so the verbose line can print it; it stays 0 when the
      // handler gives an error or no result.
      std::size_t found = 0;
      ms.push_back(time_ms([&] {
        auto r = provide_refs(w.client, {{p.uri}, p.pos, {true}}, w.snap, w.docs.view());
        if (r && *r) found = (*r)->size();
        benchmark::DoNotOptimize(r);
      }));
      // Printed after the sample was taken, so the output does not slow the figures. Positions are
      // zero-based in the protocol, hence the added 1 for line and column.
      if (verbose())
        std::fprintf(stderr, "%8.2f ms  peak %ld MiB  %zu found  %s:%d:%d\n", ms.back(),
                     long(test_support::proc_status_mib("VmHWM")), found, p.uri.c_str(),
                     p.pos.line + 1, p.pos.character + 1);
    }
  report(state, ms);
}
BENCHMARK(BM_References)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WsSymbols(benchmark::State& state) {
  World& w = world();
  std::vector<double> ms;
  for (auto _ : state)
    for (const char* q : {"New", "Err", "pos", "Sym", "ctx"})
      ms.push_back(time_ms([&] {
        auto r = provide_ws_symbols(w.client, {q}, w.snap);
        benchmark::DoNotOptimize(r);
      }));
  report(state, ms);
}
// Five queries in four iterations give 20 samples. The later iterations repeat the same queries on
// the same snapshot.
BENCHMARK(BM_WsSymbols)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
