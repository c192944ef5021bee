// Postfix completion through the real server binary on the Go toolchain's `cmd` module, with
// "/postfixCompletionEnabled" set. In the first file (by name) of six packages, 25 expression
// statements of blocks, spread over the file, get ".id" appended (the text after the user typed
// a word behind the dot); each file is opened so edited. The benchmark then asks completion right
// after each of those dots, one request at a time, and executes the first item offered at each
// that still carries a command (a template whose edit could not ride in the item). Reported: p50
// and p95 of each round trip and the number of items offered. Argument 1 runs the server in full
// mode, where the members of the operand come before the templates. ZORVANTIC_BENCH_SERVER names
// another server binary to run (for side-by-side figures).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "go/lang/module/go_file.hpp"
#include "go/lang/parser/kinds.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;

struct Doc {
  std::string uri;
  std::string text;  // with the dots
  std::vector<bench_support::Place> places;
};

// The ends of the expressions of statements of blocks, up to 25 spread over the file.
std::vector<std::uint32_t> stmt_ends(const std::string& uri, const std::string& text) {
  auto u = url::Url::parse(uri);
  if (!u) return {};
  const go_lang::GoFile file = go_lang::GoFile::make(*u, core::make_shared_str(text));
  std::vector<std::uint32_t> ends;
  const auto is = [](const core::RawNode& n, go_lang::GoNodeKind k) {
    return n.is_composite(go_lang::raw(k));
  };
  for (auto it = file.ast().descendants(); auto n = it.next();) {
    auto p = n->parent();
    if (!is(*n, go_lang::GoNodeKind::ExprStmt) || !p || !is(*p, go_lang::GoNodeKind::BlockStmt))
      continue;
    if (auto e = n->first_child(); e && !e->is_token()) ends.push_back(e->offset() + e->len());
  }
  return bench_support::spread(ends, 25);
}

std::vector<Doc> pick_docs(const std::string& root) {
  std::vector<Doc> out;
  for (const std::filesystem::path& f : bench_support::first_cmd_files(root)) {
    Doc d{"file://" + f.string(), bench_support::read_file(f), {}};
    const std::vector<std::uint32_t> ends = stmt_ends(d.uri, d.text);
    // Insert from the back so the earlier offsets stay valid; then place the cursors.
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) d.text.insert(*it, ".id");
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const std::uint32_t dot = ends[i] + static_cast<std::uint32_t>(3 * i) + 1;
      const bench_support::LineChar lc = bench_support::line_char(d.text, dot);
      d.places.push_back({d.uri, lc.line, lc.character});
    }
    out.push_back(std::move(d));
  }
  return out;
}

void BM_PostfixThroughServer(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::vector<Doc> docs = pick_docs(root);
  std::vector<double> complete_ms, exec_ms;
  double items = 0;
  std::size_t places = 0;
  for (auto _ : state) {
    test::LspClientOptions o{.binary = bench_support::bench_server_binary(),
                             .config = Json::parse(R"({"postfixCompletionEnabled": true})")};
    if (state.range(0) != 0) o.env["FULL_LSP"] = "1";
    test::LspClient cl(o);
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
    for (const Doc& d : docs)
      for (const bench_support::Place& p : d.places) {
        ++places;
        const auto t0 = Clock::now();
        const Json r = cl.call("textDocument/completion",
                               Json{{"textDocument", {{"uri", p.uri}}},
                                    {"position", {{"line", p.line}, {"character", p.character}}}},
                               std::chrono::minutes(1));
        complete_ms.push_back(ms_since(t0));
        const Json list = r.value("result", Json::array());
        if (!list.is_array()) continue;
        items += double(list.size());
        for (const Json& it : list)
          if (it.contains("command")) {
            first.push_back(it);
            break;
          }
      }
    for (const Json& item : first) {
      const auto t0 = Clock::now();
      cl.call("workspace/executeCommand",
              Json{{"command", item["command"]["command"]},
                   {"arguments", item["command"]["arguments"]}},
              std::chrono::minutes(1));
      exec_ms.push_back(ms_since(t0));
    }
  }
  state.counters["positions"] = double(places) / double(state.iterations());
  state.counters["items_offered"] = items / double(state.iterations());
  state.counters["complete_p50_ms"] = bench_support::percentile(complete_ms, 50);
  state.counters["complete_p95_ms"] = bench_support::percentile(complete_ms, 95);
  state.counters["exec_p50_ms"] = bench_support::percentile(exec_ms, 50);
  state.counters["exec_p95_ms"] = bench_support::percentile(exec_ms, 95);
}

}  // namespace

BENCHMARK(BM_PostfixThroughServer)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
