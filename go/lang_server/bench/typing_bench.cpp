// Typing in a large package through the real server binary: the Go toolchain's `cmd` module as
// the workspace, every inspection on, compile/internal/types2/expr.go open beside two more files
// of its package. A statement is typed into a function body one character per change; after each
// change the benchmark asks for completion at the cursor, as an editor does while the user types,
// and waits for the file's diagnostics of that version, then a while longer for any later
// publication of the same version. Reported: p50 and p90 from the change to the first and to the
// final publication of its version, the versions published more than once, and p50 and p90 of
// the completion answers. ZORVANTIC_BENCH_CPUS names the server's processors (the benchmark keeps
// off them), ZORVANTIC_BENCH_SERVER another server binary.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "go/config/config.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/typist.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;
using bench_support::percentile;
using bench_support::read_file;
using namespace std::chrono_literals;

void BM_TypingInTypes2Expr(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::string folder = "file://" + root + "/src/cmd";
  const std::string dir = root + "/src/cmd/compile/internal/types2/";
  const std::string uri = folder + "/compile/internal/types2/expr.go";
  const std::string text = read_file(dir + "expr.go");
  // The body of `unary` starts on the line after its header.
  const std::size_t header = text.find("func (check *Checker) unary(");
  if (header == std::string::npos) return state.SkipWithError("no unary in expr.go");
  int line = static_cast<int>(std::count(text.begin(), text.begin() + header, '\n')) + 1;
  const std::string typed = "\tpos := check.pkg.Path()\n\t_ = len(pos)\n";

  Json flags = Json::object();
  for (std::string_view ptr : go_config::kClientFlagPointers)
    flags[Json::json_pointer(std::string(ptr))] = true;

  std::vector<double> first_ms, final_ms, completion_ms;
  int republished = 0;
  const std::vector<int> cpus = bench_support::bench_server_cpus();
  const bench_support::KeepOffCpus client_cpus(cpus);
  for (auto _ : state) {
    test::LspClient cl({.binary = bench_support::bench_server_binary(),
                        .env = {{"FULL_LSP", "1"}},
                        .config = flags,
                        .cpus = cpus});
    cl.initialize(test::LspClient::initialize_params({folder}));
    cl.initialized();
    auto open = [&](const std::string& u, const std::string& t) {
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", u}, {"languageId", "go"}, {"version", 1}, {"text", t}}}}));
    };
    open(uri, text);
    for (const char* other : {"call.go", "stmt.go"})
      open(folder + "/compile/internal/types2/" + other, read_file(dir + other));
    auto of_version = [&](int v) {
      return [&uri, v](const Json& p) {
        return p.value("uri", "") == uri && p.value("version", -1) == v;
      };
    };
    if (!cl.notification("textDocument/publishDiagnostics", of_version(1), std::chrono::minutes(5)))
      return state.SkipWithError("no diagnostics after opening");
    // The open files' checks and the idle refresh settle.
    std::this_thread::sleep_for(1s);

    test::Typist typist{cl, uri, 1, line, 0};
    for (char c : typed) {
      const auto t0 = Clock::now();
      typist.key(c);
      const int version = typist.version;
      if (c != '\n' && c != '\t' && c != ' ') {
        const auto c0 = Clock::now();
        cl.call("textDocument/completion", typist.here(), 1min);
        completion_ms.push_back(ms_since(c0));
      }
      if (!cl.notification("textDocument/publishDiagnostics", of_version(version), 1min))
        return state.SkipWithError("no diagnostics after a change");
      // A later publication of the same version would come from the idle refresh (200 ms idle,
      // then the check).
      while (cl.notification("textDocument/publishDiagnostics", of_version(version), 600ms)) {
      }
      // Arrival times as the client's reader thread stamped them.
      std::vector<double> at;
      for (const test::Exchange& e : cl.exchange())
        if (e.from_server && e.msg.value("method", "") == "textDocument/publishDiagnostics" &&
            of_version(version)(e.msg["params"]))
          at.push_back(std::chrono::duration<double, std::milli>(e.at - t0).count());
      if (at.empty()) return state.SkipWithError("publication lost");
      first_ms.push_back(at.front());
      final_ms.push_back(at.back());
      if (at.size() > 1) ++republished;
    }
  }
  state.counters["changes"] = static_cast<double>(first_ms.size());
  state.counters["first_pub_p50_ms"] = percentile(first_ms, 50);
  state.counters["first_pub_p90_ms"] = percentile(first_ms, 90);
  state.counters["final_pub_p50_ms"] = percentile(final_ms, 50);
  state.counters["final_pub_p90_ms"] = percentile(final_ms, 90);
  state.counters["republished_versions"] = republished;
  state.counters["completion_p50_ms"] = percentile(completion_ms, 50);
  state.counters["completion_p90_ms"] = percentile(completion_ms, 90);
}
BENCHMARK(BM_TypingInTypes2Expr)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
