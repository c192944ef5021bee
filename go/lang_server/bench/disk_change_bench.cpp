// Requests right after a change on disk, through the real server binary: the Go toolchain's
// `cmd` module copied to a temporary folder (the changes touch nothing of the toolchain), with
// compile/internal/types2/expr.go open. For each of eight busy packages in turn a new file appears
// there, announced with workspace/didChangeWatchedFiles, and completion is asked in expr.go at
// once; then the file goes again, and completion is asked again. The argument picks what the new
// file declares: 0 an unexported function (as a helper file does), 1 an exported one. Reported:
// p50 and max of the completion answers right after a change, and p50 of answers with no change
// before them. ZORVANTIC_BENCH_SERVER names another server binary to run (for side-by-side
// figures).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace disk_change_bench {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Package folders under cmd/ that many others import or that are large.
const char* const kBusyFolders[] = {"compile/internal/types2", "go/internal/load",
                                    "compile/internal/ssagen", "compile/internal/noder",
                                    "link/internal/ld",        "go/internal/modload",
                                    "compile/internal/ir",     "compile/internal/types"};

// The package clause name of the first Go file of a folder.
std::string package_name(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".go") && !n.ends_with("_test.go")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) return "";
  std::ifstream in(files.front());
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("package ")) return line.substr(8);
  return "";
}

void BM_CompletionAfterDiskChange(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const bool exported = state.range(0) == 1;
  test::TempDir tmp;
  std::filesystem::copy(
      root + "/src/cmd", tmp.path("cmd"),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  const std::filesystem::path cmd = tmp.path("cmd");
  const std::string folder = "file://" + cmd.string();
  const std::string uri = folder + "/compile/internal/types2/expr.go";
  const std::string text = bench_support::read_file(cmd / "compile/internal/types2/expr.go");
  // Completion after `check.` inside the body of `unary`.
  const std::size_t header = text.find("func (check *Checker) unary(");
  const std::size_t dot = header == std::string::npos ? header : text.find("check.", header);
  if (dot == std::string::npos) return state.SkipWithError("no `check.` in unary");
  const bench_support::LineChar at = bench_support::line_char(text, dot + 6);
  const Json completion = {{"textDocument", {{"uri", uri}}},
                           {"position", {{"line", at.line}, {"character", at.character}}}};

  std::vector<double> after_ms, quiet_ms;
  for (auto _ : state) {
    test::LspClient cl({.binary = bench_support::bench_server_binary(),
                        .env = {{"FULL_LSP", "1"}, {"GOPROXY", "off"}}});
    cl.initialize(test::LspClient::initialize_params({folder}));
    cl.initialized();
    cl.notify("textDocument/didOpen",
              Json({{"textDocument",
                     {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
    if (!cl.notification(
            "textDocument/publishDiagnostics",
            [&](const Json& p) { return p.value("uri", "") == uri; }, 5min))
      return state.SkipWithError("no diagnostics after opening");
    cl.call("textDocument/completion", completion, 5min);
    std::this_thread::sleep_for(1s);

    auto timed_completion = [&](std::vector<double>& into) {
      const auto t0 = Clock::now();
      cl.call("textDocument/completion", completion, 5min);
      into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    };
    auto announce = [&](const std::filesystem::path& p, int type) {
      cl.notify(
          "workspace/didChangeWatchedFiles",
          Json({{"changes", Json::array({{{"uri", "file://" + p.string()}, {"type", type}}})}}));
    };
    int n = 0;
    for (const char* rel : kBusyFolders) {
      const std::filesystem::path dir = cmd / rel;
      const std::string pkg = package_name(dir);
      if (pkg.empty()) continue;
      const std::filesystem::path file = dir / ("zz_bench_" + std::to_string(n) + ".go");
      const std::string name = (exported ? "Bench" : "bench") + std::to_string(n);
      ++n;
      std::ofstream(file) << "package " << pkg << "\n\nfunc " << name << "() int { return 1 }\n";
      announce(file, 1);
      timed_completion(after_ms);
      std::this_thread::sleep_for(1s);
      timed_completion(quiet_ms);
      std::filesystem::remove(file);
      announce(file, 3);
      timed_completion(after_ms);
      std::this_thread::sleep_for(1s);
    }
  }
  state.counters["changes"] = static_cast<double>(after_ms.size());
  state.counters["after_change_p50_ms"] = bench_support::percentile(after_ms, 50);
  state.counters["after_change_max_ms"] = bench_support::percentile(after_ms, 100);
  state.counters["quiet_p50_ms"] = bench_support::percentile(quiet_ms, 50);
}
BENCHMARK(BM_CompletionAfterDiskChange)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace disk_change_bench
