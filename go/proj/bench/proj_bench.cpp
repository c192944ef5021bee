// The project synchronisation over real workspaces of the Go toolchain: the `cmd` module
// (vendored dependencies, imports the standard library) and the standard library's own `std`
// module. First synchronisation: watch the folder, list and register the modules, and update the
// project until every stub and index is built. Re-synchronisation: one file of a widely imported
// package edited as an open document, then the project update.
//
// Counters: the process's resident memory (VmRSS) after the first synchronisation with the
// project alive, its peak (VmHWM), the number of packages with a stub, and the time of the
// module synchronisation within the first one.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <tbb/global_control.h>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using namespace qelvish::go_proj;

using test_support::goroot;

// The server state of one workspace.
struct Workspace {
  fs::FsSyncMulti m;
  std::size_t slot;
  fs::FsClient fsc;
  vdata::VData vd;
  GoProj proj;

  Workspace() : slot(m.add_client()), fsc(m, slot), proj(vd.reader()) {}

  // Seconds spent in each step of the last updates, summed.
  double stubs_s = 0, file_idx_s = 0, stub_idx_s = 0, total_s = 0;
  bool with_steps = true;
  bool with_file_idx = true;

  template <class F>
  static auto timed(double& acc, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    struct Add {
      double& acc;
      std::chrono::steady_clock::time_point t0;
      ~Add() {
        acc += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
    } add{acc, t0};
    return f();
  }

  void update() {
    m.flush();
    ProjUpdateSteps steps;
    if (with_steps) {
      steps.update_stubs = [this](GoProj& p, const PackSetChanges& c) {
        return timed(stubs_s, [&] { return update_stubs(p, c); });
      };
      steps.update_file_indexes = [this](GoProj& p, const PackSetChanges& c) {
        timed(file_idx_s, [&] { update_file_indexes(p, c); });
      };
      steps.update_stub_indexes = [this](GoProj& p, const PackIdSet& ch, const PackIdSet& d) {
        timed(stub_idx_s, [&] { update_stub_indexes(p, ch, d); });
      };
      if (!with_file_idx) steps.update_file_indexes = nullptr;
    } else {
      steps = ProjUpdateSteps{nullptr, nullptr, nullptr};
    }
    {
      auto w = vd.begin_write();
      timed(total_s, [&] { update_proj(proj, fsc, steps); });
    }
    // Versions no snapshot holds are collected, as the synchronisation does after each pass.
    if (auto b = vd.gc()) proj.gc(*b);
  }

  // Returns the seconds spent in the module synchronisation, or none when it failed.
  std::optional<double> first_sync(const std::string& folder) {
    const auto t0 = std::chrono::steady_clock::now();
    fsc.watch(fs::testing::file_url(folder));
    ModSyncResult r = sync_mods(folder, proj.sync, fsc, false, ModTool::go());
    const auto t1 = std::chrono::steady_clock::now();
    if (r.sync_error) return std::nullopt;
    update();
    return std::chrono::duration<double>(t1 - t0).count();
  }
};

// Worker threads of the server get 64 MiB stacks.
tbb::global_control& stacks() {
  static tbb::global_control g(tbb::global_control::thread_stack_size, 64u << 20);
  return g;
}

// Argument 0: the whole update; 1: the package set alone (no stubs, no indexes); 2: without the
// file indexes.
void first_sync_bench(benchmark::State& state, const std::string& sub) {
  stacks();
  const std::string folder = goroot() + "/src" + sub;
  if (goroot().empty()) return state.SkipWithError("no Go toolchain");
  double mod_s = 0;
  std::size_t stubs = 0;
  double rss = 0, rss_trimmed = 0;
  double pack_s = 0, stubs_s = 0, file_idx_s = 0, stub_idx_s = 0;
  for (auto _ : state) {
    auto ws = std::make_unique<Workspace>();
    ws->with_steps = state.range(0) != 1;
    ws->with_file_idx = state.range(0) != 2;
    auto s = ws->first_sync(folder);
    if (!s) return state.SkipWithError("module synchronisation failed");
    state.PauseTiming();
    mod_s = *s;
    stubs_s = ws->stubs_s;
    file_idx_s = ws->file_idx_s;
    stub_idx_s = ws->stub_idx_s;
    pack_s = ws->total_s - stubs_s - file_idx_s - stub_idx_s;
    stubs = ws->proj.snapshot().stubs.keys().size();
    rss = test_support::proc_status_mib("VmRSS");
    malloc_trim(0);
    rss_trimmed = test_support::proc_status_mib("VmRSS");
    ws.reset();
    state.ResumeTiming();
  }
  state.counters["mod_sync_ms"] = mod_s * 1000;
  state.counters["pack_set_ms"] = pack_s * 1000;
  state.counters["stubs_ms"] = stubs_s * 1000;
  state.counters["file_idx_ms"] = file_idx_s * 1000;
  state.counters["stub_idx_ms"] = stub_idx_s * 1000;
  state.counters["stubs"] = static_cast<double>(stubs);
  state.counters["rss_mib"] = rss;
  state.counters["rss_trimmed_mib"] = rss_trimmed;
  state.counters["hwm_mib"] = test_support::proc_status_mib("VmHWM");
}

void BM_FirstSyncCmd(benchmark::State& state) {
  first_sync_bench(state, "/cmd");
}
BENCHMARK(BM_FirstSyncCmd)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_FirstSyncStd(benchmark::State& state) {
  first_sync_bench(state, "");
}
BENCHMARK(BM_FirstSyncStd)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One file edited in turn between two texts, the second with `added` at its end: a comment (the
// stub prints the same), an unexported function (the package's stub changes, but not in what
// importers of other paths reach) or an exported one (its importers are rebuilt).
void resync_bench(benchmark::State& state, const char* added) {
  stacks();
  if (goroot().empty()) return state.SkipWithError("no Go toolchain");
  static std::unique_ptr<Workspace> ws;
  if (!ws) {
    ws = std::make_unique<Workspace>();
    if (!ws->first_sync(goroot() + "/src/cmd")) {
      ws.reset();
      return state.SkipWithError("module synchronisation failed");
    }
  }
  // The project knows the file by its canonical path (GOROOT may be reached through a link).
  std::error_code ec;
  const std::string path =
      std::filesystem::canonical(goroot() + "/src/cmd/internal/obj/link.go", ec).string();
  if (ec) return state.SkipWithError("no cmd/internal/obj/link.go");
  const Url file = fs::testing::file_url(path);
  const fs::Text base = ws->fsc.load_disk_text(file);
  if (!base) return state.SkipWithError("no cmd/internal/obj/link.go");
  const auto edited = std::make_shared<const std::string>(*base + added);
  ws->m.fs().add_doc(file, base);
  bool on = false;
  for (auto _ : state) {
    on = !on;
    if (ws->m.fs().change_doc(file, on ? edited : base)) ws->m.fs().add_file_change(file);
    ws->update();
  }
  if (ws->m.fs().rm_doc(file)) ws->m.fs().add_file_change(file);
  ws->update();
  state.counters["rss_mib"] = test_support::proc_status_mib("VmRSS");
  malloc_trim(0);
  state.counters["rss_trimmed_mib"] = test_support::proc_status_mib("VmRSS");
}

void BM_ResyncCmdComment(benchmark::State& state) {
  resync_bench(state, "\n// edited\n");
}
BENCHMARK(BM_ResyncCmdComment)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResyncCmdUnexported(benchmark::State& state) {
  resync_bench(state, "\nfunc benchAdded() int { return 1 }\n");
}
BENCHMARK(BM_ResyncCmdUnexported)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResyncCmdExported(benchmark::State& state) {
  resync_bench(state, "\nfunc BenchAdded() int { return 1 }\n");
}
BENCHMARK(BM_ResyncCmdExported)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
