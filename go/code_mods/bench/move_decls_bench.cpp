// Moving a widely used declaration to another package over the Go toolchain's `cmd` module:
// the compiler's link context variable (base.Ctxt, named in more than 50 files) moves into
// cmd/internal/obj, so every referring file gets the new qualifier and its imports updated.
// Counters: the files the move changes, the move's time in milliseconds (per iteration), the
// resident memory before the moves and the resident peak during them (the peak is reset after
// loading the workspace, where the kernel allows it).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include <tbb/global_control.h>

#include "go/code_mods/move_decls.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using namespace qelvish::go_code_mods;

void BM_MoveWidelyUsedDeclCmd(benchmark::State& state) {
  static tbb::global_control stacks(tbb::global_control::thread_stack_size, 64u << 20);
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  static std::unique_ptr<go_proj::testing::ProjFixture> ws;
  if (!ws) {
    ws = go_proj::testing::ProjFixture::open_folder(root + "/src/cmd");
    if (!ws->sync()) return state.SkipWithError("module synchronisation failed");
  }
  const go_proj::GoProjSnapshot snap = ws->snapshot();
  const ExtRefTarget decl{ExtRefTarget::Kind::Var,
                          GoPackId{"cmd/compile/internal/base", GoPackKind::Prod},
                          "Ctxt",
                          {},
                          false};
  // The project knows files by their canonical paths: take the target from the package.
  auto obj = ws->pack(GoPackId{"cmd/internal/obj", GoPackKind::Prod});
  if (!obj) return state.SkipWithError("no package cmd/internal/obj");
  std::optional<url::Url> target;
  for (const go_lang::GoFile& f : obj->files())
    if (f.url().as_str().ends_with("/link.go")) target = f.url();
  if (!target) return state.SkipWithError("no link.go in cmd/internal/obj");
  const double rss_before = test_support::proc_status_mib("VmRSS");
  const double load_peak = test_support::proc_status_mib("VmHWM");
  // Resets the resident peak (VmHWM) to the current size.
  std::ofstream("/proc/self/clear_refs") << "5";
  std::size_t files = 0;
  for (auto _ : state) {
    auto moved = move_decls(snap, {decl}, *target);
    if (!moved) return state.SkipWithError(moved.error().message.c_str());
    files = 0;
    for (const auto& [pid, pack] : moved->packs)
      for (const go_lang::StGoFile& f : pack.files())
        if (f.ast().model().modified()) ++files;
    benchmark::DoNotOptimize(moved);
  }
  {
    // The part of the time the reference search takes.
    const auto t0 = std::chrono::steady_clock::now();
    auto found = find_moved_refs(snap, {decl});
    if (!found) return state.SkipWithError(found.error().message.c_str());
    const std::size_t refs = found->size();
    state.counters["search_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.counters["refs"] = static_cast<double>(refs);
  }
  state.counters["files_changed"] = static_cast<double>(files);
  state.counters["rss_before_mib"] = rss_before;
  state.counters["load_peak_mib"] = load_peak;
  state.counters["peak_rss_mib"] = test_support::proc_status_mib("VmHWM");
}
BENCHMARK(BM_MoveWidelyUsedDeclCmd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
