// Formatting through the real server binary over every Go file of the Go toolchain's `cmd`
// module (testdata and vendor left out): for each file didOpen, textDocument/formatting,
// didClose, one file after the other, as an editor's "format on open" burst does. Beside it,
// `gofmt -l` over the same files (one process, the files as arguments). Counters: the whole
// round in seconds, gofmt's, their ratio, the p50/p90/max of one formatting answer (from the
// request to the answer, the open before it included), and the server's resident memory when
// idle after the first synchronisation, its high-water mark, the most sampled during the burst
// (every 50 files) and 5 s after it. ZORVANTIC_BENCH_SERVER names another server binary to run
// (for side-by-side figures).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

std::vector<std::filesystem::path> cmd_go_files(const std::string& goroot) {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path root = goroot + "/src/cmd";
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "testdata" || name == "vendor")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && name.ends_with(".go")) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_FormatOpenCloseCmd(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::vector<std::filesystem::path> files = cmd_go_files(root);
  std::vector<double> ms;
  double lsp_s = 0, gofmt_s = 0, idle_rss = 0, peak_rss = 0, burst_rss = 0, after_rss = 0;
  for (auto _ : state) {
    // gofmt -l over the same files, in batches that fit a command line.
    const auto g0 = Clock::now();
    for (std::size_t i = 0; i < files.size(); i += 500) {
      std::string cmd = "gofmt -l";
      for (std::size_t j = i; j < std::min(files.size(), i + 500); ++j)
        cmd += " '" + files[j].string() + "'";
      cmd += " > /dev/null";
      if (std::system(cmd.c_str()) != 0) return state.SkipWithError("gofmt failed");
    }
    gofmt_s = seconds_since(g0);

    test::LspClient cl(
        {.binary = bench_support::bench_server_binary(), .env = {{"FULL_LSP", "1"}}});
    cl.initialize(test::LspClient::initialize_params({"file://" + root + "/src/cmd"}));
    cl.initialized();
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    idle_rss = test_support::proc_status_mib("VmRSS", cl.pid());
    const auto t0 = Clock::now();
    for (const std::filesystem::path& f : files) {
      const std::string uri = "file://" + f.string();
      const auto r0 = Clock::now();
      cl.notify("textDocument/didOpen", Json{{"textDocument",
                                              {{"uri", uri},
                                               {"languageId", "go"},
                                               {"version", 1},
                                               {"text", bench_support::read_file(f)}}}});
      cl.call("textDocument/formatting",
              Json{{"textDocument", {{"uri", uri}}},
                   {"options", {{"tabSize", 8}, {"insertSpaces", false}}}},
              std::chrono::minutes(1));
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
      cl.notify("textDocument/didClose", Json{{"textDocument", {{"uri", uri}}}});
      if (ms.size() % 50 == 0)
        burst_rss = std::max(burst_rss, test_support::proc_status_mib("VmRSS", cl.pid()));
    }
    lsp_s = seconds_since(t0);
    peak_rss = test_support::proc_status_mib("VmHWM", cl.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    after_rss = test_support::proc_status_mib("VmRSS", cl.pid());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["files"] = double(files.size());
  state.counters["lsp_s"] = lsp_s;
  state.counters["gofmt_l_s"] = gofmt_s;
  state.counters["ratio"] = gofmt_s > 0 ? lsp_s / gofmt_s : 0;
  state.counters["fmt_p50_ms"] = ms[ms.size() / 2];
  state.counters["fmt_p90_ms"] = ms[ms.size() * 9 / 10];
  state.counters["fmt_max_ms"] = ms.back();
  state.counters["idle_rss_mib"] = idle_rss;
  state.counters["peak_rss_mib"] = peak_rss;
  state.counters["burst_rss_mib"] = burst_rss;
  state.counters["after_5s_rss_mib"] = after_rss;
}
BENCHMARK(BM_FormatOpenCloseCmd)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
