// Moving a widely used file to a new package over the Go toolchain's `cmd` module: the
// compiler's link.go (the link context base.Ctxt and its helpers, named in more than 50 files)
// moves into a new folder, so the moved file is adapted and every referring file gets the new
// qualifier and its imports updated. Counters: the files the move changes, the resident memory
// before the moves and the resident peak during them (the peak is reset after loading the
// workspace, where the kernel allows it).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <tbb/global_control.h>

#include "go/code_mods/move_files.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using namespace qelvish::go_code_mods;

void BM_MoveWidelyUsedFileCmd(benchmark::State& state) {
  static tbb::global_control stacks(tbb::global_control::thread_stack_size, 64u << 20);
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  static std::unique_ptr<go_proj::testing::ProjFixture> ws;
  if (!ws) {
    // The project knows the files by their resolved paths (GOROOT may be a link).
    ws = go_proj::testing::ProjFixture::open_folder(
        std::filesystem::canonical(root + "/src/cmd").string());
    if (!ws->sync()) return state.SkipWithError("module synchronisation failed");
  }
  const go_proj::GoProjSnapshot snap = ws->snapshot();
  const std::vector<std::pair<url::Url, url::Url>> moves{
      {ws->url("compile/internal/base/link.go"), ws->url("compile/internal/linkctx/link.go")}};
  const double rss_before = test_support::proc_status_mib("VmRSS");
  // Resets the resident peak (VmHWM) to the current size.
  std::ofstream("/proc/self/clear_refs") << "5";
  std::size_t files = 0;
  for (auto _ : state) {
    auto moved = move_files(snap, moves, "cmd/compile/internal/linkctx");
    if (!moved) return state.SkipWithError(moved.error().message.c_str());
    files = moved->files.size();
    for (const auto& [pid, pack] : moved->packs)
      for (const go_lang::StGoFile& f : pack.files())
        if (f.ast().model().modified()) ++files;
    benchmark::DoNotOptimize(moved);
  }
  state.counters["files_changed"] = static_cast<double>(files);
  state.counters["rss_before_mib"] = rss_before;
  state.counters["peak_rss_mib"] = test_support::proc_status_mib("VmHWM");
}
BENCHMARK(BM_MoveWidelyUsedFileCmd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
