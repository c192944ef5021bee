// Formatting through the real server binary over every Go file of the Go toolchain's `cmd`
// module (testdata and vendor left out): for each file didOpen, textDocument/formatting,
// didClose, one file after the other, as an editor's "format on open" burst does. Beside it,
// `gofmt -l` over the same files (one process, the files as arguments). Counters: the whole
// round in seconds, gofmt's, their ratio, the p50/p90/max of one formatting answer (from the
// request to the answer, the open before it included), and the server's resident memory when
// idle after the first synchronisation, its high-water mark, the most sampled during the burst
// (every 50 files) and 5 s after it. ZORVANTIC_BENCH_SERVER names another server binary to run
// (for side-by-side figures).
//
// HugeFiles: formatting alone of very large files (huge_module.hpp), each in a module of its own
// and opened in a server of its own, once the work their opening started is done (the server
// idle), beside gofmt
// on the same file: the function of 1,000,000 lines (big.go, already laid out), and the file of
// 524,288 declarations (about 50 MB, to which gofmt adds a blank line between declarations)
// formatted three times in a row. Counters: the server's peak resident memory during each
// formatting (reset before it through /proc/PID/clear_refs) and its time, the resident memory
// once the editor has the answer, and gofmt's peak (its maximum resident set size, from
// /usr/bin/time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;

std::vector<std::filesystem::path> cmd_go_files(const std::string& goroot) {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path root = goroot + "/src/cmd";
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "testdata" || name == "vendor")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && name.ends_with(".go")) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_FormatOpenCloseCmd(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::vector<std::filesystem::path> files = cmd_go_files(root);
  std::vector<double> ms;
  double lsp_s = 0, gofmt_s = 0, idle_rss = 0, peak_rss = 0, burst_rss = 0, after_rss = 0;
  for (auto _ : state) {
    // gofmt -l over the same files, in batches that fit a command line.
    const auto g0 = Clock::now();
    for (std::size_t i = 0; i < files.size(); i += 500) {
      std::string cmd = "gofmt -l";
      for (std::size_t j = i; j < std::min(files.size(), i + 500); ++j)
        cmd += " '" + files[j].string() + "'";
      cmd += " > /dev/null";
      if (std::system(cmd.c_str()) != 0) return state.SkipWithError("gofmt failed");
    }
    gofmt_s = seconds_since(g0);

    test::LspClient cl(
        {.binary = bench_support::bench_server_binary(), .env = {{"FULL_LSP", "1"}}});
    cl.initialize(test::LspClient::initialize_params({"file://" + root + "/src/cmd"}));
    cl.initialized();
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    idle_rss = test_support::proc_status_mib("VmRSS", cl.pid());
    const auto t0 = Clock::now();
    for (const std::filesystem::path& f : files) {
      const std::string uri = "file://" + f.string();
      const auto r0 = Clock::now();
      cl.notify("textDocument/didOpen", Json{{"textDocument",
                                              {{"uri", uri},
                                               {"languageId", "go"},
                                               {"version", 1},
                                               {"text", bench_support::read_file(f)}}}});
      cl.call("textDocument/formatting",
              Json{{"textDocument", {{"uri", uri}}},
                   {"options", {{"tabSize", 8}, {"insertSpaces", false}}}},
              std::chrono::minutes(1));
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
      cl.notify("textDocument/didClose", Json{{"textDocument", {{"uri", uri}}}});
      if (ms.size() % 50 == 0)
        burst_rss = std::max(burst_rss, test_support::proc_status_mib("VmRSS", cl.pid()));
    }
    lsp_s = seconds_since(t0);
    peak_rss = test_support::proc_status_mib("VmHWM", cl.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    after_rss = test_support::proc_status_mib("VmRSS", cl.pid());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["files"] = double(files.size());
  state.counters["lsp_s"] = lsp_s;
  state.counters["gofmt_l_s"] = gofmt_s;
  state.counters["ratio"] = gofmt_s > 0 ? lsp_s / gofmt_s : 0;
  state.counters["fmt_p50_ms"] = ms[ms.size() / 2];
  state.counters["fmt_p90_ms"] = ms[ms.size() * 9 / 10];
  state.counters["fmt_max_ms"] = ms.back();
  state.counters["idle_rss_mib"] = idle_rss;
  state.counters["peak_rss_mib"] = peak_rss;
  state.counters["burst_rss_mib"] = burst_rss;
  state.counters["after_5s_rss_mib"] = after_rss;
}
BENCHMARK(BM_FormatOpenCloseCmd)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// gofmt's maximum resident set size on `file`, in MiB, as /usr/bin/time reports it; 0 when it
// does not run. Not the rusage of a child of this process: a child spawned from a process this
// large starts its life in the parent's memory, which its maximum then counts.
double gofmt_peak_mib(const std::string& file) {
  const std::string cmd = "/usr/bin/time -f %M gofmt '" + file + "' 2>&1 >/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[256];
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) return 0;
  // The last line is the maximum, in KiB.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  const std::size_t nl = out.rfind('\n');
  return std::atof(out.c_str() + (nl == std::string::npos ? 0 : nl + 1)) / 1024.0;
}

// A server over a module of its own holding `files` (name, text), with `open` opened; ready once
// `ready` (a request that waits for the work the opening started) is answered and the server
// used no processor for 2 s.
struct HugeSession {
  test::TempDir dir;
  std::unique_ptr<test::LspClient> cl;

  bool start(const std::vector<std::pair<std::string, const std::string*>>& files,
             const std::vector<std::string>& open, const std::string& ready_method,
             const Json& ready_params) {
    dir.write("go.mod", "module example.com/huge\n\ngo 1.19\n");
    for (const auto& [name, text] : files) dir.write(name, *text);
    cl = std::make_unique<test::LspClient>(
        test::LspClientOptions{.binary = bench_support::bench_server_binary()});
    cl->initialize(test::LspClient::initialize_params({dir.uri()}));
    cl->initialized();
    if (!cl->notification("qelvish.go/mods-synced", nullptr, std::chrono::minutes(10)))
      return false;
    for (const std::string& name : open) {
      const std::string* text = nullptr;
      for (const auto& [n, t] : files)
        if (n == name) text = t;
      cl->notify(
          "textDocument/didOpen",
          Json{{"textDocument",
                {{"uri", dir.uri(name)}, {"languageId", "go"}, {"version", 1}, {"text", *text}}}});
    }
    if (!cl->call(ready_method, ready_params, std::chrono::minutes(10)).contains("result"))
      return false;
    return test_support::wait_idle(cl->pid(), std::chrono::seconds(2), std::chrono::minutes(10));
  }

  // Formats `name`: the peak resident memory during it, its time, the resident memory after;
  // none when the formatting fails.
  struct Figures {
    double peak_mib = 0, ms = 0, after_mib = 0;
    std::size_t edits = 0;
  };
  std::optional<Figures> format(const std::string& name) {
    test_support::reset_peak_rss(cl->pid());
    const auto t0 = Clock::now();
    Json r = cl->call("textDocument/formatting",
                      Json{{"textDocument", {{"uri", dir.uri(name)}}},
                           {"options", {{"tabSize", 8}, {"insertSpaces", false}}}},
                      std::chrono::minutes(10));
    if (!r.contains("result")) return std::nullopt;
    Figures f;
    f.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    f.peak_mib = test_support::proc_status_mib("VmHWM", cl->pid());
    f.after_mib = test_support::proc_status_mib("VmRSS", cl->pid());
    f.edits = r["result"].is_array() ? r["result"].size() : 0;
    return f;
  }
};

void BM_FormatHugeFiles(benchmark::State& state) {
  const test::HugeModule m = test::make_huge_module(1000000, 524288);
  const std::string small =
      "package huge\n\n// Small reads a constant.\nfunc Small() int {\n\treturn C000004\n}\n";
  for (auto _ : state) {
    {
      HugeSession s;
      if (!s.start({{"big.go", &m.big}}, {"big.go"}, "textDocument/selectionRange",
                   Json{{"textDocument", {{"uri", s.dir.uri("big.go")}}},
                        {"positions", Json::array({{{"line", 5}, {"character", 1}}})}}))
        return state.SkipWithError("the session of big.go did not start");
      const auto f = s.format("big.go");
      if (!f) return state.SkipWithError("no formatting of big.go");
      state.counters["big_fmt_peak_mib"] = f->peak_mib;
      state.counters["big_fmt_ms"] = f->ms;
      state.counters["big_after_mib"] = f->after_mib;
      state.counters["big_gofmt_peak_mib"] = gofmt_peak_mib(s.dir.path("big.go").string());
    }
    {
      HugeSession s;
      if (!s.start({{"decls.go", &m.decls}, {"small.go", &small}}, {"small.go", "decls.go"},
                   "textDocument/definition",
                   test::LspClient::position_params(s.dir.uri("small.go"), 4, 8)))
        return state.SkipWithError("the session of decls.go did not start");
      for (int i = 1; i <= 3; ++i) {
        const auto f = s.format("decls.go");
        if (!f) return state.SkipWithError("no formatting of decls.go");
        const std::string n = std::to_string(i);
        state.counters["decls_fmt" + n + "_peak_mib"] = f->peak_mib;
        state.counters["decls_fmt" + n + "_ms"] = f->ms;
        state.counters["decls_after" + n + "_mib"] = f->after_mib;
        state.counters["decls_edits"] = double(f->edits);
      }
      state.counters["decls_gofmt_peak_mib"] = gofmt_peak_mib(s.dir.path("decls.go").string());
    }
  }
}
BENCHMARK(BM_FormatHugeFiles)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
