// The first requests after the module synchronisation, through the real server binary: how long
// a request waits behind the state thread while the workspace loads, and how long a definition
// in a package folder made meanwhile waits.
//
// BM_FirstRequestAfterSync, on the Go toolchain's `cmd` module: as soon as
// `qelvish.go/mods-synced` arrives, internal/obj/link.go is opened, references of `LSym` are
// asked, and at once a selection range in the same file (it reads only the open text). Reported:
// the references request's wait behind the state thread and its wait for the project (both
// from the server's log line of the request), its round trip, and the selection range's round
// trip (what any request that needs no project waits meanwhile).
//
// BM_NewPackageInHugeWorkspace, on a module holding a file of 524,288 declarations (50 MB,
// huge_module.hpp): a file is written in a new package folder, announced with
// workspace/didChangeWatchedFiles and opened, and a definition in it is asked; reported are its
// round trip and its waits from the log. `at_sync` 0: once the first synchronisation has ended
// (`qelvish.go/sync-status`), while the stub build of the large file goes on; 1: as soon as
// mods-synced arrives, so that the definition also waits for the first load of the workspace.
//
// ZORVANTIC_BENCH_SERVER names another server binary (for a comparison); WAIT_BENCH_LOG names a
// file for the server's whole log of a round, at debug level.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;
using namespace std::chrono_literals;

// The server logs each request's split at debug level (mt_loop's logger) on standard error;
// with WAIT_BENCH_LOG set it logs everything at debug level, and each round's log is written to
// the file WAIT_BENCH_LOG names.
test::LspClientOptions logging_client() {
  const bool all = std::getenv("WAIT_BENCH_LOG") != nullptr;
  return {.binary = bench_support::bench_server_binary(),
          .env = {{"FULL_LSP", "1"},
                  {"ZORVANTIC_LOG", all ? "debug" : "qelvish_lang_server::mt_loop=debug,warn"},
                  {"ZORVANTIC_LOG_FILE", std::nullopt}}};
}

// Writes the round's log where WAIT_BENCH_LOG says, if it does.
void keep_log(const test::LspClient& cl) {
  if (const char* path = std::getenv("WAIT_BENCH_LOG")) std::ofstream(path) << cl.stderr_text();
}

// The waits of the first request of `method` in the server's log: behind the state thread and
// for the project (0 when it did not wait for it); none when the line is missing.
struct Waits {
  double state_ms = 0, proj_ms = 0;
};
std::optional<Waits> logged_waits(const std::string& log, const std::string& method) {
  std::istringstream in(log);
  const std::regex state(R"((\d+) ms waiting for the state thread)");
  const std::regex proj(R"((\d+) ms waiting for the project\b)");
  for (std::string line; std::getline(in, line);) {
    if (line.find("request " + method + ":") == std::string::npos) continue;
    std::smatch m;
    if (!std::regex_search(line, m, state)) continue;
    Waits w{std::stod(m[1]), 0};
    if (std::regex_search(line, m, proj)) w.proj_ms = std::stod(m[1]);
    return w;
  }
  return std::nullopt;
}

Json pos_params(const std::string& uri, int line, int character) {
  return test::LspClient::position_params(uri, line, character);
}

// Ends the server of a round and reads the waits of its first request of `method` from its log.
std::optional<Waits> end_round(test::LspClient& cl, const std::string& method,
                               std::chrono::milliseconds timeout) {
  cl.call("shutdown", nullptr, timeout);
  cl.notify("exit");
  cl.wait_exit(timeout);
  keep_log(cl);
  return logged_waits(cl.stderr_text(), method);
}

void open_doc(test::LspClient& cl, const std::string& uri, const std::string& text) {
  cl.notify(
      "textDocument/didOpen",
      Json{{"textDocument", {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}});
}

void BM_FirstRequestAfterSync(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::string file = root + "/src/cmd/internal/obj/link.go";
  const std::string text = bench_support::read_file(file);
  // `LSym` in "type LSym struct {" (line 456).
  std::istringstream lines(text);
  int lsym_line = -1, col = 0, n = 0;
  for (std::string l; std::getline(lines, l); ++n)
    if (l.rfind("type LSym struct", 0) == 0) {
      lsym_line = n;
      col = 5;
      break;
    }
  if (lsym_line < 0) return state.SkipWithError("no LSym in internal/obj/link.go");
  const std::string uri = "file://" + file;
  for (auto _ : state) {
    test::LspClient cl(logging_client());
    cl.initialize(test::LspClient::initialize_params({"file://" + root + "/src/cmd"}));
    cl.initialized();
    if (!cl.notification("qelvish.go/mods-synced", nullptr, 10min))
      return state.SkipWithError("no module synchronisation");
    const auto t0 = Clock::now();
    open_doc(cl, uri, text);
    Json refs = pos_params(uri, lsym_line, col);
    refs["context"] = {{"includeDeclaration", true}};
    const int64_t refs_id = cl.request("textDocument/references", refs);
    const auto t1 = Clock::now();
    const int64_t sel_id =
        cl.request("textDocument/selectionRange",
                   Json{{"textDocument", {{"uri", uri}}},
                        {"positions", Json::array({{{"line", lsym_line}, {"character", col}}})}});
    if (!cl.answered(sel_id, 10min)) return state.SkipWithError("no selection range");
    state.counters["selection_ms"] = ms_since(t1);
    if (!cl.answered(refs_id, 10min)) return state.SkipWithError("no references");
    state.counters["refs_ms"] = ms_since(t0);
    auto answer = cl.response(refs_id, 1s);
    state.counters["refs_found"] =
        answer && answer->contains("result") && (*answer)["result"].is_array()
            ? double((*answer)["result"].size())
            : 0;
    auto waits = end_round(cl, "textDocument/references", 1min);
    if (!waits) return state.SkipWithError("no log line of the references request");
    state.counters["refs_wait_state_ms"] = waits->state_ms;
    state.counters["refs_wait_proj_ms"] = waits->proj_ms;
  }
}
BENCHMARK(BM_FirstRequestAfterSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_NewPackageInHugeWorkspace(benchmark::State& state) {
  const bool at_sync = state.range(0) != 0;
  const test::HugeModule m = test::make_huge_module(1000, 524288);
  test::TempDir d;
  d.write("go.mod", "module example.com/huge\n\ngo 1.19\n");
  d.write("big.go", m.big);
  d.write(m.decls_path, m.decls);
  const std::string text =
      "package fresh\n\nimport \"strings\"\n\n// A calls b.\nfunc A() string { return b() }\n\n"
      "func b() string { return strings.ToUpper(\"x\") }\n";
  for (auto _ : state) {
    // A new folder each round: the package is new to the server.
    static int round = 0;
    const std::string rel = "fresh" + std::to_string(round++) + "/a.go";
    test::LspClient cl(logging_client());
    cl.initialize(test::LspClient::initialize_params({d.uri()}));
    cl.initialized();
    if (!cl.notification("qelvish.go/mods-synced", nullptr, 10min))
      return state.SkipWithError("no module synchronisation");
    if (!at_sync &&
        !cl.notification(
            "qelvish.go/sync-status",
            [](const Json& p) { return p.is_object() && !p.value("inProgress", true); }, 10min))
      return state.SkipWithError("the first synchronisation did not end");
    const auto t0 = Clock::now();
    d.write(rel, text);
    cl.notify("workspace/didChangeWatchedFiles",
              Json{{"changes", Json::array({{{"uri", d.uri(rel)}, {"type", 1}}})}});
    open_doc(cl, d.uri(rel), text);
    // `b` in A's body.
    Json def = cl.call("textDocument/definition", pos_params(d.uri(rel), 5, 25), 10min);
    state.counters["def_ms"] = ms_since(t0);
    state.counters["def_found"] =
        def.contains("result") && !def["result"].is_null() && !def["result"].empty() ? 1 : 0;
    auto waits = end_round(cl, "textDocument/definition", 10min);
    if (!waits) return state.SkipWithError("no log line of the definition");
    state.counters["def_wait_state_ms"] = waits->state_ms;
    state.counters["def_wait_proj_ms"] = waits->proj_ms;
  }
}
BENCHMARK(BM_NewPackageInHugeWorkspace)
    ->ArgNames({"at_sync"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
