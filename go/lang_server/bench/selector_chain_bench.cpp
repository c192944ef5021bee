// A selector chain of undefined names, `var v = a.a.a.….b`, through the real server binary: the
// time from opening the file to its diagnostics and to a definition answer at the chain's last
// member, and how far the server's resident memory rose above its figure before the opening
// (peak and after). Run at 100, 1,000 and 10,000 links: every figure must grow linearly. The
// iteration time is the later of the two answers, so the complexity line fits the server's work.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void BM_SelectorChain(benchmark::State& state) {
  const int links = static_cast<int>(state.range(0));
  std::string chain = "package main\n\nvar v = ";
  for (int i = 0; i < links; ++i) chain += "a.";
  chain += "b\n\nfunc main() { _ = v }\n";

  std::string tmpl = (fs::temp_directory_path() / "qelvish-chain-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  std::ofstream(dir / "go.mod") << "module example.com/chain\n\ngo 1.19\n";
  std::ofstream(dir / "main.go") << "package main\n\nfunc main() {}\n";
  const std::string uri = "file://" + (dir / "main.go").string();

  double diags_ms = 0, def_ms = 0, ready_mib = 0, peak_mib = 0, after_mib = 0;
  for (auto _ : state) {
    test::LspClient cl({.env = {{"FULL_LSP", "1"}}, .config = {{"brokenRefsEnabled", true}}});
    cl.initialize(test::LspClient::initialize_params({"file://" + dir.string()}));
    cl.initialized();
    cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}), std::chrono::minutes(1));
    ready_mib = test_support::proc_status_mib("VmRSS", cl.pid());
    // The resident peak counts from here.
    std::ofstream("/proc/" + std::to_string(cl.pid()) + "/clear_refs") << "5";
    const auto t0 = Clock::now();
    cl.notify("textDocument/didOpen",
              Json({{"textDocument",
                     {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", chain}}}}));
    const Json r = cl.call("textDocument/definition",
                           Json({{"textDocument", {{"uri", uri}}},
                                 {"position", {{"line", 2}, {"character", 8 + 2 * links}}}}),
                           std::chrono::minutes(5));
    def_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!r.contains("result")) return state.SkipWithError("no definition answer");
    if (!cl.notification(
            "textDocument/publishDiagnostics",
            [&](const Json& p) { return p.value("uri", "") == uri && p.value("version", 0) == 1; },
            std::chrono::minutes(5)))
      return state.SkipWithError("no diagnostics");
    diags_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The iteration's time is the server's work on the chain, for the complexity fit.
    state.SetIterationTime(std::max(def_ms, diags_ms) / 1000.0);
    peak_mib = test_support::proc_status_mib("VmHWM", cl.pid());
    after_mib = test_support::proc_status_mib("VmRSS", cl.pid());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.SetComplexityN(links);
  state.counters["links"] = links;
  state.counters["definition_ms"] = def_ms;
  state.counters["diagnostics_ms"] = diags_ms;
  state.counters["ready_rss_mib"] = ready_mib;
  state.counters["extra_peak_mib"] = std::max(0.0, peak_mib - ready_mib);
  state.counters["extra_rss_mib"] = std::max(0.0, after_mib - ready_mib);
}
BENCHMARK(BM_SelectorChain)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Complexity(benchmark::oN);

}  // namespace
