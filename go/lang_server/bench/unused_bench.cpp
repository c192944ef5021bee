// The unused-declaration analyses through the real server binary on the Go toolchain's `cmd`
// module: the file scope over cmd/internal/objabi/flag.go (a file whose package nearly all of
// `cmd` imports) and the workspace scope, each timed from the command to its answer, beside
// their goals (2 s and 15 s on two cores), with the server's resident peak. The editor declares
// window.workDoneProgress, so the progress reports are part of the figure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

void BM_UnusedAnalysesOnCmd(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::string cmd = root + "/src/cmd";
  double file_ms = 0, ws_ms = 0, peak = 0;
  for (auto _ : state) {
    test::LspClient cl({.env = {{"FULL_LSP", "1"}}});
    Json params = test::LspClient::initialize_params({"file://" + cmd});
    params["capabilities"]["window"]["workDoneProgress"] = true;
    cl.initialize(params);
    cl.initialized();
    // A request waits for the workspace's first synchronisation.
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    auto run = [&](const Json& command) {
      const auto t0 = Clock::now();
      const Json r = cl.call("workspace/executeCommand", command, std::chrono::minutes(10));
      if (!r.contains("result")) state.SkipWithError(("no answer: " + r.dump()).c_str());
      return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    file_ms = run(Json{{"command", "zorvantic.analyze.unused.in.file"},
                       {"arguments", {"file://" + cmd + "/internal/objabi/flag.go"}}});
    ws_ms = run(Json{{"command", "zorvantic.analyze.unused.in.ws"}});
    peak = test_support::proc_status_mib("VmHWM", cl.pid());
  }
  state.counters["file_ms"] = file_ms;
  state.counters["file_goal_ms"] = 2000;
  state.counters["ws_ms"] = ws_ms;
  state.counters["ws_goal_ms"] = 15000;
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(BM_UnusedAnalysesOnCmd)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
