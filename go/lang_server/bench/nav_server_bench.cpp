// Navigation through the real server binary on the Go toolchain's `cmd` module, the resident
// memory of the server process included. Positions: identifiers inside function bodies of the
// first file (by name) of six packages, ten spread over each file: 60 in all. The benchmark
// first asks references of three widely used names (`LSym`, `Reg` of a selector with thousands
// of references, `SelectorExpr`) as the server's first requests, then of four built-in names
// (`bool`, `string`, `len`, `uint8`, used all over the module) twice each, then at each position
// one at a time (p50, p95 and max of the round trip), then sends every definition and references
// request at once, so that the request pool runs them in parallel, and reports the server's
// resident peak over the whole run. ZORVANTIC_BENCH_CPUS names the server's processors (the
// benchmark keeps off them), ZORVANTIC_BENCH_SERVER another server binary.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "go/lang/parser/lexer.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

using bench_support::Place;

// Identifiers after the first top-level `func`, not right after a keyword, ten spread over the
// file. Positions count UTF-16 units; the files are ASCII up to their identifiers.
std::vector<Place> places_in(const std::string& uri, const std::string& text) {
  std::vector<std::uint32_t> ids;
  const std::size_t body = text.find("\nfunc ");
  if (body == std::string::npos) return {};
  go_lang::GoLexer lx(text);
  bool after_keyword = false;
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    const go_lang::GoTokenKind k = lx.kind();
    if (k == go_lang::GoTokenKind::Ws || k == go_lang::GoTokenKind::LineComment ||
        k == go_lang::GoTokenKind::MultiLineComment)
      continue;
    if (k == go_lang::GoTokenKind::Id && !after_keyword && lx.start() > body)
      ids.push_back(lx.start());
    after_keyword = k == go_lang::GoTokenKind::KwFunc || k == go_lang::GoTokenKind::KwType;
  }
  std::vector<Place> out;
  for (std::uint32_t o : bench_support::spread(ids, 10)) {
    const bench_support::LineChar lc = bench_support::line_char(text, o);
    out.push_back(Place{uri, lc.line, lc.character});
  }
  return out;
}

// The place of `name` on the 1-based line `line` of `file` under src/cmd; none when missing.
std::optional<Place> named_place(const std::string& root, const std::string& file, int line,
                                 const std::string& name) {
  std::istringstream in(bench_support::read_file(root + "/src/cmd/" + file));
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    if (n != line) continue;
    // The name as a whole word.
    const auto word = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      if ((at == 0 || !word(text[at - 1])) &&
          (at + name.size() == text.size() || !word(text[at + name.size()])))
        return Place{"file://" + root + "/src/cmd/" + file, n - 1, int(at)};
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<Place> pick_places(const std::string& root) {
  std::vector<Place> out;
  for (const std::filesystem::path& f : bench_support::first_cmd_files(root)) {
    auto p = places_in("file://" + f.string(), bench_support::read_file(f));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Json pos_params(const Place& p, bool refs) {
  Json j{{"textDocument", {{"uri", p.uri}}},
         {"position", {{"line", p.line}, {"character", p.character}}}};
  if (refs) j["context"] = {{"includeDeclaration", true}};
  return j;
}

// Milliseconds from sending a references request until the client has read the whole answer
// (`received`), and until it has also parsed it (`parsed`; the test client's JSON reader takes
// 75-80 ms for a 2 MB answer, which is the client's time, not the server's).
struct RoundTrip {
  double received = 0, parsed = 0;
};
RoundTrip refs_round_trip(test::LspClient& cl, const Place& p) {
  const auto t0 = Clock::now();
  const int64_t id = cl.request("textDocument/references", pos_params(p, true));
  if (!cl.answered(id, std::chrono::minutes(1)))
    std::fprintf(stderr, "no answer to references at %s:%d\n", p.uri.c_str(), p.line + 1);
  const auto t1 = Clock::now();
  const auto ms = [t0](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
  };
  return {ms(cl.received_at(id).value_or(t1)), ms(t1)};
}

void BM_NavThroughServer(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::vector<Place> places = pick_places(root);
  if (places.empty()) return state.SkipWithError("no positions");
  std::vector<Place> named;
  for (auto [file, line, name] :
       {std::tuple{"internal/obj/link.go", 456, "LSym"},
        std::tuple{"internal/obj/util.go", 348, "Reg"},
        std::tuple{"compile/internal/syntax/nodes.go", 187, "SelectorExpr"}})
    if (auto p = named_place(root, file, line, name)) named.push_back(*p);
  std::vector<std::pair<std::string, Place>> builtins;
  for (auto [line, name] : {std::pair{643, "bool"}, std::pair{616, "string"}, std::pair{825, "len"},
                            std::pair{228, "uint8"}})
    if (auto p = named_place(root, "internal/obj/link.go", line, name))
      builtins.emplace_back(name, *p);
  std::vector<double> seq_ms, seq_received_ms, named_ms, named_received_ms, builtin_first_ms,
      builtin_again_ms;
  double batch_ms = 0, ready_rss = 0, ready_peak = 0, seq_peak = 0, peak = 0;
  const std::vector<int> cpus = bench_support::bench_server_cpus();
  const bench_support::KeepOffCpus client_cpus(cpus);
  for (auto _ : state) {
    test::LspClient cl(
        {.binary = bench_support::bench_server_binary(), .env = {{"FULL_LSP", "1"}}, .cpus = cpus});
    cl.initialize(test::LspClient::initialize_params({"file://" + root + "/src/cmd"}));
    cl.initialized();
    // A request waits for the workspace's first synchronisation.
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    ready_rss = test_support::proc_status_mib("VmRSS", cl.pid());
    ready_peak = test_support::proc_status_mib("VmHWM", cl.pid());
    for (const Place& p : named) {
      const RoundTrip t = refs_round_trip(cl, p);
      named_ms.push_back(t.parsed);
      named_received_ms.push_back(t.received);
    }
    for (auto* ms : {&builtin_first_ms, &builtin_again_ms})
      for (const auto& [name, p] : builtins) ms->push_back(refs_round_trip(cl, p).parsed);
    for (const Place& p : places) {
      const test_support::ProcUse use0 = test_support::proc_use(cl.pid());
      const double at_s = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
      const RoundTrip t = refs_round_trip(cl, p);
      seq_ms.push_back(t.parsed);
      seq_received_ms.push_back(t.received);
      // The server's CPU time and page faults are steadier than the round trip on a loaded
      // machine; the start on the monotonic clock finds the request in a profile taken with
      // `perf record -k mono`.
      if (std::getenv("NAV_BENCH_VERBOSE")) {
        const test_support::ProcUse use = test_support::proc_use(cl.pid());
        std::fprintf(
            stderr,
            "%8.2f ms (received %.2f)  cpu %.0f ms  faults %.0f  rss %.0f  peak %.0f MiB  at %.3f  "
            "%s:%d:%d\n",
            seq_ms.back(), seq_received_ms.back(), use.cpu_ms - use0.cpu_ms,
            use.minor_faults - use0.minor_faults, test_support::proc_status_mib("VmRSS", cl.pid()),
            test_support::proc_status_mib("VmHWM", cl.pid()), at_s, p.uri.c_str(), p.line + 1,
            p.character + 1);
      }
    }
    seq_peak = test_support::proc_status_mib("VmHWM", cl.pid());
    const auto b0 = Clock::now();
    std::vector<int64_t> ids;
    for (const Place& p : places) {
      ids.push_back(cl.request("textDocument/definition", pos_params(p, false)));
      ids.push_back(cl.request("textDocument/references", pos_params(p, true)));
    }
    for (int64_t id : ids)
      if (!cl.answered(id, std::chrono::minutes(2))) return state.SkipWithError("no answer");
    batch_ms = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();
    peak = test_support::proc_status_mib("VmHWM", cl.pid());
  }
  std::sort(seq_ms.begin(), seq_ms.end());
  std::sort(seq_received_ms.begin(), seq_received_ms.end());
  state.counters["positions"] = double(places.size());
  state.counters["refs_p50_ms"] = seq_ms[seq_ms.size() / 2];
  state.counters["refs_p95_ms"] = seq_ms[std::min(seq_ms.size() - 1, seq_ms.size() * 95 / 100)];
  state.counters["refs_max_ms"] = seq_ms.back();
  state.counters["refs_p95_received_ms"] =
      seq_received_ms[std::min(seq_received_ms.size() - 1, seq_received_ms.size() * 95 / 100)];
  state.counters["refs_max_received_ms"] = seq_received_ms.back();
  for (std::size_t i = 0; i < named_ms.size(); ++i) {
    state.counters["first_named_" + std::to_string(i) + "_ms"] = named_ms[i];
    state.counters["first_named_" + std::to_string(i) + "_received_ms"] = named_received_ms[i];
  }
  for (std::size_t i = 0; i < builtin_first_ms.size(); ++i) {
    state.counters["builtin_" + builtins[i].first + "_first_ms"] = builtin_first_ms[i];
    state.counters["builtin_" + builtins[i].first + "_again_ms"] = builtin_again_ms[i];
  }
  state.counters["parallel_batch_ms"] = batch_ms;
  state.counters["ready_rss_mib"] = ready_rss;
  state.counters["ready_peak_mib"] = ready_peak;
  state.counters["sequential_peak_mib"] = seq_peak;
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(BM_NavThroughServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
