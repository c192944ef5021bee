// Inline variable at a read through the real server binary, on a 5,000-line file of the Go
// toolchain's `cmd` module (cmd/internal/obj/s390x/asmz.go). Positions: reads of names that a
// `:=` earlier in the file declares, 150 spread over the file. At each position the benchmark asks
// the code actions the user invokes, takes the enabled "inline.var.use.site" action and executes
// it (the document is not changed, so every action stays valid). Reported: p50 and p95 of the
// execution round trips, all of them and those that answered with an edit.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "go/lang/parser/lexer.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

// Byte offsets of identifiers that read a name a `:=` declared earlier in the file.
std::vector<std::uint32_t> local_reads(const std::string& text) {
  struct Tok {
    go_lang::GoTokenKind kind;
    std::uint32_t start;
    std::string text;
  };
  std::vector<Tok> toks;
  go_lang::GoLexer lx(text);
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    const go_lang::GoTokenKind k = lx.kind();
    if (k == go_lang::GoTokenKind::Ws || k == go_lang::GoTokenKind::LineComment ||
        k == go_lang::GoTokenKind::MultiLineComment)
      continue;
    toks.push_back({k, lx.start(), std::string(lx.token_text())});
  }
  std::set<std::string> declared;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
    if (toks[i].kind != go_lang::GoTokenKind::Id) continue;
    if (toks[i + 1].kind == go_lang::GoTokenKind::VarDclAssign) {
      declared.insert(toks[i].text);
      continue;
    }
    const bool written = toks[i + 1].kind == go_lang::GoTokenKind::Assign ||
                         toks[i + 1].kind == go_lang::GoTokenKind::Comma;
    if (!written && declared.contains(toks[i].text) && toks[i].text != "_")
      out.push_back(toks[i].start);
  }
  return out;
}

double pct(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * p / 100)];
}

void BM_InlineVarUseSiteThroughServer(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::string path = root + "/src/cmd/internal/obj/s390x/asmz.go";
  const std::string text = bench_support::read_file(path);
  const std::string uri = "file://" + path;
  const std::vector<std::uint32_t> reads = bench_support::spread(local_reads(text), 150);
  if (reads.empty()) return state.SkipWithError("no positions");
  std::vector<double> all_ms, edit_ms;
  for (auto _ : state) {
    test::LspClient cl({.config = Json::parse(R"({"internal": true})")});
    cl.initialize(test::LspClient::initialize_params({"file://" + root + "/src/cmd"}));
    cl.initialized();
    cl.notify("textDocument/didOpen",
              Json{{"textDocument",
                    {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}});
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    for (std::uint32_t o : reads) {
      const bench_support::LineChar lc = bench_support::line_char(text, o);
      const Json pos{{"line", lc.line}, {"character", lc.character}};
      const Json r =
          cl.call("textDocument/codeAction",
                  Json{{"textDocument", {{"uri", uri}}},
                       {"range", {{"start", pos}, {"end", pos}}},
                       {"context", {{"diagnostics", Json::array()}, {"triggerKind", 1}}}},
                  std::chrono::minutes(1));
      const Json actions = r.value("result", Json::array());
      if (!actions.is_array()) continue;
      for (const Json& a : actions) {
        if (a.contains("disabled") || !a.contains("command")) continue;
        const Json& args = a["command"]["arguments"];
        if (!args.is_array() || args.empty() || args[0].value("id", "") != "inline.var.use.site")
          continue;
        const auto t0 = Clock::now();
        const Json e = cl.call("workspace/executeCommand",
                               Json{{"command", a["command"]["command"]}, {"arguments", args}},
                               std::chrono::minutes(1));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        all_ms.push_back(ms);
        if (std::getenv("INLINE_BENCH_VERBOSE"))
          std::fprintf(stderr, "%8.2f ms %d:%d %s\n", ms, lc.line + 1, lc.character + 1,
                       e.dump().substr(0, 300).c_str());
        if (std::getenv("INLINE_BENCH_VERBOSE"))
          for (const auto& x : cl.exchange())
            if (x.from_server && x.at >= t0 && x.msg.contains("method"))
              std::fprintf(stderr, "   %s\n", x.msg.dump().substr(0, 400).c_str());
        // The result comes to the editor as the server's request to apply editor-based changes;
        // an edit has text changes beside the annotations.
        bool edit = false;
        for (const auto& x : cl.exchange())
          if (x.from_server && x.at >= t0 &&
              x.msg.value("method", "") == "qelvish.go/apply-editor-based-change")
            edit = edit || !x.msg["params"]["changes"]["changes"].empty();
        if (edit) edit_ms.push_back(ms);
      }
    }
  }
  state.counters["positions"] = double(reads.size());
  state.counters["executed"] = double(all_ms.size()) / double(state.iterations());
  state.counters["edits"] = double(edit_ms.size()) / double(state.iterations());
  state.counters["exec_p50_ms"] = pct(all_ms, 50);
  state.counters["exec_p95_ms"] = pct(all_ms, 95);
  state.counters["edit_p50_ms"] = pct(edit_ms, 50);
}

}  // namespace

BENCHMARK(BM_InlineVarUseSiteThroughServer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_MAIN();
