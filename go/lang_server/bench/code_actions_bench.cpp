// Code actions through the real server binary on the Go toolchain's `cmd` module, with every
// code command the settings can register. Positions: the starts of tokens spread over the first
// file (by name) of six packages, 25 per file, each file open in the editor. The benchmark asks
// the automatic code-action request (the one editors send on every cursor move) at each position
// one at a time, then the explicitly invoked one (which type-checks the declaration around the
// cursor), and executes the first action offered at each position (each run answers with its
// edit as an editor-based change; the document is not changed, so every action stays valid).
// Reported: p50 and p95 of each round trip, the number of actions offered and executed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "go/lang/parser/lexer.hpp"
#include "go/lang_server/bench/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

using bench_support::Place;

struct Doc {
  std::string uri;
  std::string text;
};

// Starts of tokens other than whitespace and comments, 25 spread over the file. Positions count
// UTF-16 units; the files are ASCII up to their tokens.
std::vector<Place> places_in(const Doc& d) {
  std::vector<std::uint32_t> starts;
  go_lang::GoLexer lx(d.text);
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    const go_lang::GoTokenKind k = lx.kind();
    if (k == go_lang::GoTokenKind::Ws || k == go_lang::GoTokenKind::LineComment ||
        k == go_lang::GoTokenKind::MultiLineComment)
      continue;
    starts.push_back(lx.start());
  }
  std::vector<Place> out;
  for (std::uint32_t o : bench_support::spread(starts, 25)) {
    const bench_support::LineChar lc = bench_support::line_char(d.text, o);
    out.push_back(Place{d.uri, lc.line, lc.character});
  }
  return out;
}

std::vector<Doc> pick_docs(const std::string& root) {
  std::vector<Doc> out;
  for (const std::filesystem::path& f : bench_support::first_cmd_files(root))
    out.push_back(Doc{"file://" + f.string(), bench_support::read_file(f)});
  return out;
}

Json action_params(const Place& p, int trigger) {
  const Json pos{{"line", p.line}, {"character", p.character}};
  return {{"textDocument", {{"uri", p.uri}}},
          {"range", {{"start", pos}, {"end", pos}}},
          {"context", {{"diagnostics", Json::array()}, {"triggerKind", trigger}}}};
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double pct(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * p / 100)];
}

void BM_CodeActionsThroughServer(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::vector<Doc> docs = pick_docs(root);
  std::vector<Place> places;
  for (const Doc& d : docs) {
    auto p = places_in(d);
    places.insert(places.end(), p.begin(), p.end());
  }
  if (places.empty()) return state.SkipWithError("no positions");
  std::vector<double> auto_ms, invoked_ms, exec_ms;
  double offered = 0;
  for (auto _ : state) {
    test::LspClient cl({.config = Json::parse(R"({"internal": true})")});
    cl.initialize(test::LspClient::initialize_params({"file://" + root + "/src/cmd"}));
    cl.initialized();
    int version = 1;
    for (const Doc& d : docs)
      cl.notify(
          "textDocument/didOpen",
          Json{{"textDocument",
                {{"uri", d.uri}, {"languageId", "go"}, {"version", version++}, {"text", d.text}}}});
    // A request waits for the workspace's first synchronisation.
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    std::vector<Json> first;
    for (const Place& p : places) {
      const auto t0 = Clock::now();
      const Json r =
          cl.call("textDocument/codeAction", action_params(p, 2), std::chrono::minutes(1));
      auto_ms.push_back(ms_since(t0));
      const Json actions = r.value("result", Json::array());
      offered += actions.is_array() ? double(actions.size()) : 0;
      if (actions.is_array() && !actions.empty()) first.push_back(actions[0]);
      if (std::getenv("CODE_ACTIONS_BENCH_VERBOSE"))
        std::fprintf(stderr, "%8.2f ms  %zu actions  %s:%d:%d\n", auto_ms.back(),
                     actions.is_array() ? actions.size() : 0, p.uri.c_str(), p.line + 1,
                     p.character + 1);
    }
    for (const Place& p : places) {
      const auto t0 = Clock::now();
      cl.call("textDocument/codeAction", action_params(p, 1), std::chrono::minutes(1));
      invoked_ms.push_back(ms_since(t0));
    }
    for (const Json& a : first) {
      const auto t0 = Clock::now();
      const Json r = cl.call(
          "workspace/executeCommand",
          Json{{"command", a["command"]["command"]}, {"arguments", a["command"]["arguments"]}},
          std::chrono::minutes(1));
      exec_ms.push_back(ms_since(t0));
      if (std::getenv("CODE_ACTIONS_BENCH_VERBOSE"))
        std::fprintf(stderr, "exec %8.2f ms  %s %s\n", exec_ms.back(),
                     a["command"]["arguments"][0]["id"].get<std::string>().c_str(),
                     r.contains("error") ? r["error"].dump().c_str() : "");
    }
  }
  state.counters["positions"] = double(places.size());
  state.counters["actions_offered"] = offered / double(state.iterations());
  state.counters["auto_p50_ms"] = pct(auto_ms, 50);
  state.counters["auto_p95_ms"] = pct(auto_ms, 95);
  state.counters["invoked_p50_ms"] = pct(invoked_ms, 50);
  state.counters["invoked_p95_ms"] = pct(invoked_ms, 95);
  state.counters["executed"] = double(exec_ms.size()) / double(state.iterations());
  state.counters["exec_p50_ms"] = pct(exec_ms, 50);
  state.counters["exec_p95_ms"] = pct(exec_ms, 95);
}

}  // namespace

BENCHMARK(BM_CodeActionsThroughServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
