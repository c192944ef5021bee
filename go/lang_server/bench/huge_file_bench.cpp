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
//
// OpenFormat: the same module with the function of 1,000,000 lines beside the 50 MB file in one
// package, as an editor that formats on open meets it: big.go formatted right after small.go and
// big.go are opened, while the work that follows their opening (the package's stub, indexes,
// small.go's check) goes on; then a definition in small.go, which waits for that work, and the
// rest of it until the server is idle. Counters: the server's peak resident memory over all of it
// (open_format_peak_mib), the formatting's time (format_ms); then rounds of a line inserted in
// big.go's function followed at once by a definition in small.go (of the call of Big): the
// slowest and the median time of that definition from the edit (edit_small_def_max_ms, _p50_ms).
// ZORVANTIC_BENCH_SERVER names another server binary to run (for side-by-side figures).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

Json pos_params(const std::string& uri, int line, int col) {
  return test::LspClient::position_params(uri, line, col);
}

// The module of the benchmarks, written into a temp folder: big.go of `lines` lines, the 50 MB
// file of declarations (in big.go's package, or `apart`) and small.go, which calls Big.
struct HugeWorkspace {
  test::HugeModule m;
  test::TempDir d;
  std::string small =
      "package huge\n\n// Small calls Big.\nfunc Small() int {\n\treturn Big()\n}\n";
  std::string uri, small_uri;

  HugeWorkspace(std::size_t lines, bool apart) : m(test::make_huge_module(lines, 524288, apart)) {
    d.write("go.mod", "module example.com/huge\n\ngo 1.19\n");
    d.write("big.go", m.big);
    d.write(m.decls_path, m.decls);
    d.write("small.go", small);
    uri = d.uri("big.go");
    small_uri = d.uri("small.go");
  }

  // Initializes the server over the module and, once its modules are synchronised, opens small.go
  // and big.go; false when the synchronisation never comes.
  bool open(test::LspClient& cl) const {
    cl.initialize(test::LspClient::initialize_params({d.uri()}));
    cl.initialized();
    if (!cl.notification("qelvish.go/mods-synced", nullptr, 10min)) return false;
    for (const auto& [u, text] : {std::pair{small_uri, small}, std::pair{uri, m.big}})
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", u}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
    return true;
  }
};

void BM_HugeFile(benchmark::State& state) {
  const HugeWorkspace w(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  const test::HugeModule& m = w.m;
  const std::string &uri = w.uri, &small_uri = w.small_uri;

  for (auto _ : state) {
    test::LspClient cl({.binary = bench_support::bench_server_binary()});
    auto t0 = Clock::now();
    if (!w.open(cl)) return state.SkipWithError("no module synchronisation");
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
      test_support::reset_peak_rss(cl.pid());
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

    test_support::reset_peak_rss(cl.pid());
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

    test_support::reset_peak_rss(cl.pid());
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

void BM_HugeOpenFormat(benchmark::State& state) {
  const HugeWorkspace w(1000000, false);
  const test::HugeModule& m = w.m;
  const std::string &uri = w.uri, &small_uri = w.small_uri;
  const Json format_params = {{"textDocument", {{"uri", uri}}},
                              {"options", {{"tabSize", 8}, {"insertSpaces", false}}}};

  for (auto _ : state) {
    test::LspClient cl({.binary = bench_support::bench_server_binary()});
    if (!w.open(cl)) return state.SkipWithError("no module synchronisation");
    auto t0 = Clock::now();
    Json r = cl.call("textDocument/formatting", format_params, 10min);
    if (!r.contains("result")) return state.SkipWithError("no formatting after opening");
    state.counters["format_ms"] = ms_since(t0);
    state.counters["format_edits"] = r["result"].is_array() ? r["result"].size() : 0;
    r = cl.call("textDocument/definition", pos_params(small_uri, 4, 8), 10min);
    if (!r.contains("result") || r["result"].is_null())
      return state.SkipWithError("no definition in small.go after opening");
    // The rest of the work the opening started (small.go's check): until the server is idle.
    if (!test_support::wait_idle(cl.pid(), 2s, 10min))
      return state.SkipWithError("the server did not come to rest after opening");
    state.counters["open_format_peak_mib"] = test_support::proc_status_mib("VmHWM", cl.pid());

    std::vector<double> waits;
    int line = m.mid_line;
    for (int v = 2; v <= 6; ++v) {
      const Json at = {{"line", line}, {"character", 0}};
      const auto e0 = Clock::now();
      cl.notify("textDocument/didChange",
                Json({{"textDocument", {{"uri", uri}, {"version", v}}},
                      {"contentChanges", Json::array({{{"range", {{"start", at}, {"end", at}}},
                                                       {"text", "\tv = v + 1\n"}}})}}));
      r = cl.call("textDocument/definition", pos_params(small_uri, 4, 8), 10min);
      if (!r.contains("result") || r["result"].is_null())
        return state.SkipWithError("no definition in small.go after an edit");
      waits.push_back(ms_since(e0));
      line += 1000;
    }
    state.counters["edit_small_def_max_ms"] = *std::max_element(waits.begin(), waits.end());
    state.counters["edit_small_def_p50_ms"] = bench_support::percentile(waits, 50);
    state.counters["alive"] = cl.running() ? 1 : 0;
  }
}
BENCHMARK(BM_HugeOpenFormat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
