// Huge files through the real server binary: a module holding a function of N lines (`big.go`,
// about 14 bytes a line) and a file of 524,288 declarations (about 50 MB), in the same package or
// (decls_apart) in a package of their own that big.go imports, written into a temp folder by the
// benchmark. N: 100,000 lines, 600,000 (just under the size above which a file gets syntax
// features only) and 1,000,000 (above it).
//
// Phases, each with its time and the server's peak resident memory during it (the peak is reset
// before each phase through /proc/PID/clear_refs):
//   open      initialize, the project synchronised, didOpen of big.go and the first definition
//             of the local there;
//   edit_def  a line inserted into the function's body, then a definition of the local on a
//             line below it, then one in `small.go` (an ordinary file of big.go's package, open
//             too) of the call of Big, which waits for the project to take the edit: five
//             rounds, the slowest of each reported, since the edit (edit_def, edit_small_def);
//   refs      references of the local (the answer's locations and bytes reported too);
//   wsym      workspace/symbol for a query that matches one declaration, and for one that
//             matches a quarter of them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/cmd_files.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;
using namespace std::chrono_literals;

void reset_peak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

Json pos_params(const std::string& uri, int line, int col) {
  return test::LspClient::position_params(uri, line, col);
}

void BM_HugeFile(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kDecls = 524288;
  const bool apart = state.range(1) != 0;
  const test::HugeModule m = test::make_huge_module(lines, kDecls, apart);
  test::TempDir d;
  d.write("go.mod", "module example.com/huge\n\ngo 1.19\n");
  d.write("big.go", m.big);
  d.write(m.decls_path, m.decls);
  const std::string small =
      "package huge\n\n// Small calls Big.\nfunc Small() int {\n\treturn Big()\n}\n";
  d.write("small.go", small);
  const std::string uri = d.uri("big.go");
  const std::string small_uri = d.uri("small.go");

  for (auto _ : state) {
    test::LspClient cl;
    auto t0 = Clock::now();
    cl.initialize(test::LspClient::initialize_params({d.uri()}));
    cl.initialized();
    if (!cl.notification("qelvish.go/mods-synced", nullptr, 10min))
      return state.SkipWithError("no module synchronisation");
    for (const auto& [u, text] : {std::pair{small_uri, small}, std::pair{uri, m.big}})
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", u}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
    Json r = cl.call("textDocument/definition", pos_params(uri, m.mid_line, m.local_col), 10min);
    if (!r.contains("result")) return state.SkipWithError("no definition after opening");
    state.counters["open_ms"] = ms_since(t0);
    state.counters["open_peak_mib"] = test_support::proc_status_mib("VmHWM", cl.pid());
    state.counters["open_found"] = r["result"].is_null() ? 0 : 1;

    // Edits inside the body, each followed by a definition below it.
    double worst = 0, worst_small = 0, worst_peak = 0;
    bool small_found = true;
    int line = m.mid_line;
    for (int v = 2; v <= 6; ++v) {
      reset_peak(cl.pid());
      const auto e0 = Clock::now();
      const Json at = {{"line", line}, {"character", 0}};
      cl.notify("textDocument/didChange",
                Json({{"textDocument", {{"uri", uri}, {"version", v}}},
                      {"contentChanges", Json::array({{{"range", {{"start", at}, {"end", at}}},
                                                       {"text", "\tv = v + 1\n"}}})}}));
      r = cl.call("textDocument/definition", pos_params(uri, line + 2, m.local_col), 10min);
      if (!r.contains("result")) return state.SkipWithError("no definition after an edit");
      worst = std::max(worst, ms_since(e0));
      r = cl.call("textDocument/definition", pos_params(small_uri, 4, 8), 10min);
      if (!r.contains("result")) return state.SkipWithError("no definition in small.go");
      small_found = small_found && !r["result"].is_null();
      worst_small = std::max(worst_small, ms_since(e0));
      worst_peak = std::max(worst_peak, test_support::proc_status_mib("VmHWM", cl.pid()));
      line += 1000;
    }
    state.counters["edit_def_max_ms"] = worst;
    state.counters["edit_small_def_max_ms"] = worst_small;
    state.counters["edit_small_found"] = small_found ? 1 : 0;
    state.counters["edit_def_peak_mib"] = worst_peak;

    reset_peak(cl.pid());
    t0 = Clock::now();
    Json refs = cl.call("textDocument/references",
                        Json({{"textDocument", {{"uri", uri}}},
                              {"position", {{"line", m.mid_line}, {"character", m.local_col}}},
                              {"context", {{"includeDeclaration", true}}}}),
                        10min);
    state.counters["refs_ms"] = ms_since(t0);
    state.counters["refs_peak_mib"] = test_support::proc_status_mib("VmHWM", cl.pid());
    state.counters["refs_locations"] =
        refs.contains("result") && refs["result"].is_array() ? refs["result"].size() : 0;
    state.counters["refs_kb"] = static_cast<double>(refs.dump().size()) / 1024.0;

    reset_peak(cl.pid());
    t0 = Clock::now();
    Json one = cl.call("workspace/symbol", Json({{"query", "F000122"}}), 10min);
    state.counters["wsym_one_ms"] = ms_since(t0);
    t0 = Clock::now();
    Json many = cl.call("workspace/symbol", Json({{"query", "T"}}), 10min);
    state.counters["wsym_many_ms"] = ms_since(t0);
    state.counters["wsym_peak_mib"] = test_support::proc_status_mib("VmHWM", cl.pid());
    state.counters["wsym_one_items"] =
        one.contains("result") && one["result"].is_array() ? one["result"].size() : 0;
    state.counters["wsym_many_items"] =
        many.contains("result") && many["result"].is_array() ? many["result"].size() : 0;
    state.counters["alive"] = cl.running() ? 1 : 0;
  }
}
BENCHMARK(BM_HugeFile)
    ->ArgNames({"lines", "decls_apart"})
    ->ArgsProduct({{100000, 600000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
