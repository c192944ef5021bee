// Inlay hints and code lenses through the real server binary on the Go toolchain's `cmd` module,
// every setting on (the reference counts are inlay hints, so the lenses leave them out). Once the
// project is loaded (go/internal/load/pkg.go opened and checked), compile/internal/ssagen/ssa.go
// is opened and its hints over the whole file and its lenses are asked for at once ("first
// open"). Then statements are typed into function bodies and taken out again, one change each,
// 24 changes in all; after each change the hints and the lenses are asked for, the hints first
// after every other change and the lenses first after the others, as an editor refreshes both.
// Reported: the first-open answers, and p50 and max of each after a change, also split by
// whether the request came first (it then waits for the project update of the change) or second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "go/config/config.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"

namespace qelvish::bench::overlays_bench {
namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::max_of;
using bench_support::ms_since;
using namespace std::chrono_literals;

void BM_OverlaysAfterEdits(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::string folder = "file://" + root + "/src/cmd";
  const std::string path = root + "/src/cmd/compile/internal/ssagen/ssa.go";
  const std::string uri = folder + "/compile/internal/ssagen/ssa.go";
  std::string text = bench_support::read_file(path);
  // Lines inside function bodies: a tab, then no closing brace of a top-level declaration.
  std::vector<int> body_lines;
  {
    std::istringstream in(text);
    std::string line;
    bool in_func = false;
    for (int n = 0; std::getline(in, line); ++n) {
      if (line.starts_with("func ") && line.ends_with("{")) in_func = true;
      if (line == "}") in_func = false;
      if (in_func && line.starts_with("\t") && !line.starts_with("\t}") && line.size() > 1)
        body_lines.push_back(n);
    }
  }
  if (body_lines.size() < 12) return state.SkipWithError("no function bodies in ssa.go");

  Json flags = Json::object();
  for (std::string_view ptr : go_config::kClientFlagPointers)
    flags[Json::json_pointer(std::string(ptr))] = true;

  double hints_open_ms = 0, lenses_open_ms = 0;
  std::vector<double> hints_ms, lenses_ms, hints_first_ms, hints_second_ms, lenses_first_ms,
      lenses_second_ms;
  std::size_t hints = 0, lenses = 0;
  for (auto _ : state) {
    test::LspClient cl({.binary = bench_support::bench_server_binary(),
                        .env = {{"FULL_LSP", "1"}},
                        .config = flags});
    cl.initialize(test::LspClient::initialize_params({folder}));
    cl.initialized();
    auto open = [&](const std::string& u, const std::string& t) {
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", u}, {"languageId", "go"}, {"version", 1}, {"text", t}}}}));
    };
    const std::string other = folder + "/go/internal/load/pkg.go";
    open(other, bench_support::read_file(root + "/src/cmd/go/internal/load/pkg.go"));
    if (!cl.notification(
            "textDocument/publishDiagnostics",
            [&](const Json& p) { return p.value("uri", "") == other; }, std::chrono::minutes(5)))
      return state.SkipWithError("the project did not load");
    std::this_thread::sleep_for(1s);

    const Json doc = {{"uri", uri}};
    auto ask_hints = [&] {
      const auto t0 = Clock::now();
      Json r = cl.call("textDocument/inlayHint",
                       Json({{"textDocument", doc},
                             {"range",
                              {{"start", {{"line", 0}, {"character", 0}}},
                               {"end", {{"line", 100000}, {"character", 0}}}}}}),
                       1min);
      const double ms = ms_since(t0);
      if (r.contains("result") && r["result"].is_array()) hints = r["result"].size();
      return ms;
    };
    auto ask_lenses = [&] {
      const auto t0 = Clock::now();
      Json r = cl.call("textDocument/codeLens", Json({{"textDocument", doc}}), 1min);
      const double ms = ms_since(t0);
      if (r.contains("result") && r["result"].is_array()) lenses = r["result"].size();
      return ms;
    };

    open(uri, text);
    hints_open_ms = ask_hints();
    lenses_open_ms = ask_lenses();

    int version = 1;
    for (int i = 0; i < 24; ++i) {
      // Changes in pairs: a statement typed on a new line, then the line taken out again.
      const int line = body_lines[std::size_t(i / 2) * body_lines.size() / 12];
      const Json at = {{"line", line}, {"character", 0}};
      const Json next = {{"line", line + 1}, {"character", 0}};
      const Json change =
          i % 2 == 0 ? Json({{"range", {{"start", at}, {"end", at}}}, {"text", "\t_ = 0\n"}})
                     : Json({{"range", {{"start", at}, {"end", next}}}, {"text", ""}});
      cl.notify("textDocument/didChange",
                Json({{"textDocument", {{"uri", uri}, {"version", ++version}}},
                      {"contentChanges", Json::array({change})}}));
      if (i % 2 == 0) {
        hints_first_ms.push_back(ask_hints());
        lenses_second_ms.push_back(ask_lenses());
        hints_ms.push_back(hints_first_ms.back());
        lenses_ms.push_back(lenses_second_ms.back());
      } else {
        lenses_first_ms.push_back(ask_lenses());
        hints_second_ms.push_back(ask_hints());
        lenses_ms.push_back(lenses_first_ms.back());
        hints_ms.push_back(hints_second_ms.back());
      }
    }
  }
  state.counters["hints"] = double(hints);
  state.counters["lenses"] = double(lenses);
  state.counters["hints_open_ms"] = hints_open_ms;
  state.counters["lenses_open_ms"] = lenses_open_ms;
  state.counters["hints_edit_p50_ms"] = bench_support::percentile(hints_ms, 50);
  state.counters["hints_edit_max_ms"] = max_of(hints_ms);
  state.counters["lenses_edit_p50_ms"] = bench_support::percentile(lenses_ms, 50);
  state.counters["lenses_edit_max_ms"] = max_of(lenses_ms);
  state.counters["hints_first_max_ms"] = max_of(hints_first_ms);
  state.counters["hints_second_max_ms"] = max_of(hints_second_ms);
  state.counters["lenses_first_max_ms"] = max_of(lenses_first_ms);
  state.counters["lenses_second_max_ms"] = max_of(lenses_second_ms);
}
BENCHMARK(BM_OverlaysAfterEdits)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace qelvish::bench::overlays_bench
