// The open-file check of a large workspace through the real server binary: with the Go
// toolchain's `cmd` module as the workspace and every inspection on, the time from `initialize`
// to the first diagnostics of go/internal/load/pkg.go (opened right after `initialized`), the
// server's resident memory then, and the time from a one-character edit of that file to its
// re-published diagnostics. ZORVANTIC_BENCH_SERVER names another server binary to run (for
// side-by-side figures).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "go/config/config.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

using test_support::goroot;

// Every client flag on.
Json all_flags() {
  Json c = Json::object();
  for (std::string_view ptr : go_config::kClientFlagPointers)
    c[Json::json_pointer(std::string(ptr))] = true;
  return c;
}

void BM_FirstDiagnosticsOfCmd(benchmark::State& state) {
  const std::string root = goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::string folder = "file://" + root + "/src/cmd";
  const std::string uri = folder + "/go/internal/load/pkg.go";
  std::ifstream f(root + "/src/cmd/go/internal/load/pkg.go");
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  std::vector<double> edits;
  double first_s = 0, ram = 0;
  for (auto _ : state) {
    test::LspClient cl({.binary = bench_support::bench_server_binary(),
                        .env = {{"FULL_LSP", "1"}},
                        .config = all_flags()});
    const auto t0 = Clock::now();
    cl.initialize(test::LspClient::initialize_params({folder}));
    cl.initialized();
    cl.notify("textDocument/didOpen",
              Json({{"textDocument",
                     {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
    auto for_version = [&](int v) {
      return [&uri, v](const Json& p) {
        // A server that publishes no version is taken at its word for the current one.
        return p.value("uri", "") == uri && p.value("version", v) == v;
      };
    };
    if (!cl.notification("textDocument/publishDiagnostics", for_version(1),
                         std::chrono::minutes(5)))
      return state.SkipWithError("no diagnostics");
    first_s = std::chrono::duration<double>(Clock::now() - t0).count();
    ram = test_support::proc_status_mib("VmRSS", cl.pid());
    state.PauseTiming();
    // One-character edits: a blank appended to the first line, then taken away.
    for (int v = 2; v < 22; ++v) {
      const std::string edited =
          v % 2 ? text : text.substr(0, text.find('\n')) + " " + text.substr(text.find('\n'));
      const auto e0 = Clock::now();
      cl.notify("textDocument/didChange",
                Json({{"textDocument", {{"uri", uri}, {"version", v}}},
                      {"contentChanges", Json::array({{{"text", edited}}})}}));
      if (!cl.notification("textDocument/publishDiagnostics", for_version(v),
                           std::chrono::seconds(60)))
        return state.SkipWithError("no diagnostics after an edit");
      edits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - e0).count());
    }
    state.ResumeTiming();
  }
  std::sort(edits.begin(), edits.end());
  state.counters["first_diags_s"] = first_s;
  state.counters["rss_mib"] = ram;
  state.counters["edit_median_ms"] = edits.empty() ? 0 : edits[edits.size() / 2];
}
BENCHMARK(BM_FirstDiagnosticsOfCmd)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
