// The server's resident memory over a long editing session, through the real binary: the Go
// toolchain's `cmd` module as the workspace, every inspection on, eight files of different
// packages open. For SESSION_SECONDS (default 120) the session alternates edits (a character
// typed, later taken away) with the requests an editor sends (completion, definition,
// references, signature help, selection ranges, workspace symbols) at identifiers of the open
// files; then every document is closed and the server is watched for 30 s more. Reported: the
// resident size after opening, its peak, at the end of the session and 30 s after closing, and
// the ratio of the last to the first. SESSION_VERBOSE=1 prints the whole curve.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "go/config/config.hpp"
#include "go/lang/parser/lexer.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::read_file;
using namespace std::chrono_literals;

const char* const kFiles[] = {
    "compile/internal/types2/expr.go", "go/internal/load/pkg.go",
    "link/internal/ld/lib.go",         "internal/obj/link.go",
    "compile/internal/ssa/func.go",    "asm/internal/asm/parse.go",
    "compile/internal/noder/irgen.go", "go/internal/modload/load.go",
};

struct OpenFile {
  std::string uri;
  std::string text;
  int version = 1;
  // Identifier positions (line, character) of the file; ASCII up to them in these files.
  std::vector<std::pair<int, int>> ids;
};

std::vector<std::pair<int, int>> id_positions(const std::string& text) {
  std::vector<std::pair<int, int>> out;
  go_lang::GoLexer lx(text);
  int line = 0, col = 0;
  std::uint32_t at = 0;
  for (lx.next_token(); !lx.at_end(); lx.next_token()) {
    if (lx.kind() != go_lang::GoTokenKind::Id) continue;
    for (; at < lx.start(); ++at) {
      if (text[at] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    out.emplace_back(line, col);
  }
  return out;
}

void BM_SessionMemory(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const char* secs_env = std::getenv("SESSION_SECONDS");
  const int seconds = secs_env ? std::atoi(secs_env) : 120;
  const bool verbose = std::getenv("SESSION_VERBOSE") != nullptr;
  const std::string folder = "file://" + root + "/src/cmd";
  Json flags = Json::object();
  for (std::string_view ptr : go_config::kClientFlagPointers)
    flags[Json::json_pointer(std::string(ptr))] = true;

  double after_open = 0, peak = 0, end_of_session = 0, after_close = 0;
  int changes = 0, requests = 0;
  for (auto _ : state) {
    test::LspClient cl({.env = {{"FULL_LSP", "1"}}, .config = flags});
    cl.initialize(test::LspClient::initialize_params({folder}));
    cl.initialized();
    const auto start = Clock::now();
    auto rss = [&](const char* what) {
      const double m = test_support::proc_status_mib("VmRSS", cl.pid());
      peak = std::max(peak, m);
      if (verbose)
        std::fprintf(stderr, "%7.1f s  %-14s rss %7.1f MiB\n",
                     std::chrono::duration<double>(Clock::now() - start).count(), what, m);
      return m;
    };
    std::vector<OpenFile> files;
    for (const char* rel : kFiles) {
      OpenFile f{folder + "/" + rel, read_file(root + "/src/cmd/" + rel), 1, {}};
      if (f.text.empty()) continue;
      f.ids = id_positions(f.text);
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", f.uri}, {"languageId", "go"}, {"version", 1}, {"text", f.text}}}}));
      files.push_back(std::move(f));
    }
    for (const OpenFile& f : files)
      if (!cl.notification(
              "textDocument/publishDiagnostics",
              [&](const Json& p) { return p.value("uri", "") == f.uri; }, 5min))
        return state.SkipWithError("no diagnostics after opening");
    std::this_thread::sleep_for(2s);
    after_open = rss("after open");

    std::mt19937 rnd(42);
    const auto session_end = Clock::now() + std::chrono::seconds(seconds);
    auto next_sample = Clock::now() + 10s;
    // Each typed character is taken away by the next change of the same file.
    std::vector<std::optional<std::pair<int, int>>> typed(files.size());
    while (Clock::now() < session_end) {
      OpenFile& f = files[rnd() % files.size()];
      const std::size_t fi = static_cast<std::size_t>(&f - files.data());
      const auto [line, col] = f.ids[rnd() % f.ids.size()];
      const Json doc = {{"uri", f.uri}};
      const Json pos = {{"line", line}, {"character", col}};
      switch (rnd() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
          Json change;
          if (typed[fi]) {
            const Json at = {{"line", typed[fi]->first}, {"character", typed[fi]->second}};
            const Json end = {{"line", typed[fi]->first}, {"character", typed[fi]->second + 1}};
            change = {{"range", {{"start", at}, {"end", end}}}, {"text", ""}};
            typed[fi].reset();
          } else {
            change = {{"range", {{"start", pos}, {"end", pos}}}, {"text", "x"}};
            typed[fi] = {line, col};
          }
          cl.notify("textDocument/didChange",
                    Json({{"textDocument", {{"uri", f.uri}, {"version", ++f.version}}},
                          {"contentChanges", Json::array({change})}}));
          ++changes;
          std::this_thread::sleep_for(std::chrono::milliseconds(60 + rnd() % 200));
          continue;
        }
        case 4:
        case 5:
          cl.call("textDocument/completion", Json({{"textDocument", doc}, {"position", pos}}),
                  2min);
          break;
        case 6:
          cl.call("textDocument/definition", Json({{"textDocument", doc}, {"position", pos}}),
                  2min);
          break;
        case 7:
          cl.call("textDocument/references",
                  Json({{"textDocument", doc},
                        {"position", pos},
                        {"context", {{"includeDeclaration", true}}}}),
                  2min);
          break;
        case 8:
          cl.call("textDocument/signatureHelp", Json({{"textDocument", doc}, {"position", pos}}),
                  2min);
          break;
        default:
          cl.call("textDocument/selectionRange",
                  Json({{"textDocument", doc}, {"positions", Json::array({pos})}}), 2min);
          cl.call("workspace/symbol", Json({{"query", "Check"}}), 2min);
          break;
      }
      ++requests;
      if (Clock::now() >= next_sample) {
        rss("session");
        next_sample += 10s;
      }
    }
    end_of_session = rss("end of session");
    for (const OpenFile& f : files)
      cl.notify("textDocument/didClose", Json({{"textDocument", {{"uri", f.uri}}}}));
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(5s);
      after_close = rss("after close");
    }
  }
  state.counters["session_s"] = seconds;
  state.counters["changes"] = changes;
  state.counters["requests"] = requests;
  state.counters["after_open_mib"] = after_open;
  state.counters["peak_mib"] = peak;
  state.counters["end_of_session_mib"] = end_of_session;
  state.counters["after_close_mib"] = after_close;
  state.counters["close_to_open_ratio"] = after_open > 0 ? after_close / after_open : 0;
}
BENCHMARK(BM_SessionMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
