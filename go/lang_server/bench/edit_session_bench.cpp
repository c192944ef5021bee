// A long editing session through the real server binary on a small machine: the Go toolchain's
// `cmd` module as the workspace, every inspection on, the server pinned to `cores` processors
// (the argument) and the benchmark's client kept on the others. Statements are typed one key at
// a time into function bodies of four files of four packages (compile/internal/types2/expr.go
// among them), now and then a function is declared at the end of expr.go (a stub build of types2
// and checks of its open files follow), and each block is deleted again once typed, as an undo
// would. As an editor does while the user types, completion is asked after an identifier
// character or ".", and signature help after "(" or "," and after every other key inside a call's
// parentheses; the keys do not wait for the answers, and diagnostics flow meanwhile.
//
// Reported: p50, p99 and max of the completion and signature-help round trips over the last
// third of the session (minutes 10-14 of a 15-minute session; the requests of the block typed
// when the time was up are left out), over the whole session, and, on standard output, for each
// minute; the requests answered with an error; the diagnostics published.
//
// ZORVANTIC_SESSION_MINUTES sets the session's length (default 2); ZORVANTIC_BENCH_CPUS the
// server's processors (default: the last `cores` of the benchmark's); ZORVANTIC_BENCH_SERVER
// another server binary (for a comparison); SESSION_BENCH_LOG a file for the server's log, with
// each request's split (mt_loop's debug lines); SESSION_BENCH_SAMPLES a file for every round trip
// (method, milliseconds into the session when sent, milliseconds to the answer, file, line and
// character after the key, the key).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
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
using bench_support::max_of;
using bench_support::percentile;
using bench_support::read_file;
using namespace std::chrono_literals;

// The editor's rhythm: a key, the end of a line, a block typed and a block deleted.
constexpr auto kKeyGap = 90ms;
constexpr auto kLineGap = 300ms;
constexpr auto kBlockGap = 1s;

// Where blocks are typed: at the start of the line after `anchor` (a function's header), or at
// the end of the file when `anchor` is empty.
struct Spot {
  const char* file;  // under GOROOT/src/cmd
  const char* anchor;
  std::vector<std::string> blocks;
};

std::vector<Spot> spots() {
  return {
      {"compile/internal/types2/expr.go",
       "func (check *Checker) unary(x *operand, e *syntax.Operation) {",
       {"\tif x.mode == invalid {\n\t\tpanic(errors.New(\"unreachable\"))\n\t}\n",
        "\tcheck.errorf(x, InvalidSyntaxTree, \"unknown operator %s\", e.Op)\n",
        "\ts := fmt.Sprintf(\"%v %s\", x.typ, e.Op)\n\t_ = len(s)\n"}},
      {"go/internal/load/pkg.go",
       "func (p *Package) Desc() string {",
       {"\tif p.Error != nil {\n\t\treturn fmt.Sprintf(\"%s: %v\", p.ImportPath, p.Error)\n\t}\n",
        "\tname := strings.TrimSuffix(filepath.Base(p.Dir), \".go\")\n\t_ = name\n"}},
      {"link/internal/ld/data.go",
       "func trampoline(ctxt *Link, s loader.Sym) {",
       {"\tldr := ctxt.loader\n\tif ldr.SymSize(s) == 0 {\n\t\tfmt.Println(ldr.SymName(s), "
        "ctxt.Arch.Name)\n\t}\n"}},
      {"go/internal/modload/load.go",
       "func (ld *loader) reset() {",
       {"\tfor _, pkg := range ld.pkgs {\n\t\tfmt.Println(pkg.path, len(pkg.imports))\n\t}\n"}},
      {"compile/internal/types2/expr.go",
       "",
       {"\nfunc typedHelper(a, b int) int {\n\tif a > b {\n\t\treturn a\n\t}\n\treturn b\n}\n"}},
  };
}

// The identifier characters and ".", after which an editor asks for completion.
bool completes_after(char c) {
  return c == '.' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

struct Sent {
  bool completion = true;
  int64_t id = 0;
  Clock::time_point at;
  // Where: the file, the line and character after the key, the key.
  std::string where;
};

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  std::size_t n = 0;
};
Figures figures(const std::vector<double>& ms) {
  return {percentile(ms, 50), percentile(ms, 99), max_of(ms), ms.size()};
}

void BM_EditSessionOnFewCores(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const char* minutes_env = std::getenv("ZORVANTIC_SESSION_MINUTES");
  const double minutes = minutes_env ? std::atof(minutes_env) : 2.0;
  if (minutes <= 0) return state.SkipWithError("ZORVANTIC_SESSION_MINUTES is not a length");
  const auto length = std::chrono::duration_cast<Clock::duration>(minutes * 1min);
  const std::string folder = "file://" + root + "/src/cmd";
  const std::vector<int> cpus = bench_support::bench_server_cpus(state.range(0));
  const bench_support::KeepOffCpus client_cpus(cpus);

  Json flags = Json::object();
  for (std::string_view ptr : go_config::kClientFlagPointers)
    flags[Json::json_pointer(std::string(ptr))] = true;
  const char* log_path = std::getenv("SESSION_BENCH_LOG");

  // The documents as opened, with their versions.
  struct Doc {
    std::string uri, text;
    int version = 1;
  };
  std::map<std::string, Doc> docs;
  std::vector<Spot> plan = spots();
  for (const Spot& s : plan) {
    Doc& d = docs[s.file];
    d.uri = folder + "/" + s.file;
    d.text = read_file(root + "/src/cmd/" + s.file);
    if (d.text.empty() || (*s.anchor && d.text.find(s.anchor) == std::string::npos))
      return state.SkipWithError("a file of cmd, or the function typed into, is missing");
  }
  // Two more files of types2, checked again whenever its declarations change.
  for (const char* other : {"compile/internal/types2/call.go", "compile/internal/types2/stmt.go"})
    docs[other] = Doc{folder + "/" + other, read_file(root + "/src/cmd/" + other)};

  std::vector<Sent> sent;
  std::size_t publications = 0, errors = 0;
  std::map<int, std::size_t> error_codes;
  double session_ms = 0;
  for (auto _ : state) {
    test::LspClient cl(
        {.binary = bench_support::bench_server_binary(),
         .env = {{"FULL_LSP", "1"},
                 {"ZORVANTIC_LOG", log_path ? "qelvish_lang_server::mt_loop=debug,warn" : "warn"},
                 {"ZORVANTIC_LOG_FILE", std::nullopt}},
         .config = flags,
         .cpus = cpus});
    cl.initialize(test::LspClient::initialize_params({folder}));
    cl.initialized();
    for (auto& [file, d] : docs)
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", d.uri}, {"languageId", "go"}, {"version", 1}, {"text", d.text}}}}));
    for (auto& [file, d] : docs)
      if (!cl.notification(
              "textDocument/publishDiagnostics",
              [&](const Json& p) { return p.value("uri", "") == d.uri; }, 10min))
        return state.SkipWithError("no diagnostics after opening");
    std::this_thread::sleep_for(2s);

    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    std::map<std::string, std::size_t> turn;
    for (std::size_t round = 0; Clock::now() - start < length; ++round) {
      const Spot& spot = plan[round % plan.size()];
      Doc& d = docs[spot.file];
      const std::string& block = spot.blocks[turn[spot.file]++ % spot.blocks.size()];
      int line = 0;
      if (*spot.anchor) {
        const std::size_t at = d.text.find(spot.anchor);
        line = static_cast<int>(std::count(d.text.begin(), d.text.begin() + at, '\n')) + 1;
      } else {
        line = static_cast<int>(std::count(d.text.begin(), d.text.end(), '\n'));
      }
      test::Typist typist{cl, d.uri, d.version, line, 0};
      int depth = 0;
      auto where = [&](char c) {
        return std::string(spot.file) + ':' + std::to_string(typist.line + 1) + ':' +
               std::to_string(typist.ch) + ':' + c;
      };
      for (char c : block) {
        std::this_thread::sleep_until(next);
        typist.key(c);
        const Clock::time_point now = Clock::now();
        next = now + (c == '\n' ? kLineGap : kKeyGap);
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c == '\n') depth = 0;
        if (completes_after(c)) {
          Json p = typist.here();
          p["context"] = c == '.' ? Json{{"triggerKind", 2}, {"triggerCharacter", "."}}
                                  : Json{{"triggerKind", 1}};
          sent.push_back({true, cl.request("textDocument/completion", p), now, where(c)});
        }
        if (depth > 0 || c == ')') {
          Json p = typist.here();
          const bool opens = c == '(' || c == ',';
          p["context"] = opens ? Json{{"triggerKind", 2},
                                      {"triggerCharacter", std::string(1, c)},
                                      {"isRetrigger", c == ','}}
                               : Json{{"triggerKind", 3}, {"isRetrigger", true}};
          sent.push_back({false, cl.request("textDocument/signatureHelp", p), now, where(c)});
        }
      }
      // The block goes again, in one change.
      std::this_thread::sleep_until(next + kBlockGap);
      const Json from = {{"line", line}, {"character", 0}};
      const Json to = {{"line", typist.line}, {"character", typist.ch}};
      cl.notify("textDocument/didChange",
                Json({{"textDocument", {{"uri", d.uri}, {"version", ++typist.version}}},
                      {"contentChanges",
                       Json::array({{{"range", {{"start", from}, {"end", to}}}, {"text", ""}}})}}));
      d.version = typist.version;
      next = Clock::now() + kBlockGap;
    }
    session_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (const Sent& s : sent) {
      if (!cl.answered(s.id, 2min)) return state.SkipWithError("a request got no answer");
      if (const Json r = *cl.response(s.id, 0ms); r.contains("error")) {
        ++errors;
        ++error_codes[r["error"].value("code", 0)];
      }
    }
    while (cl.notification("textDocument/publishDiagnostics", nullptr, 0ms)) ++publications;
    if (log_path) std::ofstream(log_path) << cl.stderr_text();

    // Round trips by minute of the session, from the request to the last byte of its answer.
    const auto minute_count = static_cast<std::size_t>(std::ceil(session_ms / 60000));
    std::vector<std::vector<double>> compl_by(minute_count + 1), sig_by(minute_count + 1);
    std::vector<double> compl_all, sig_all, compl_late, sig_late;
    const double length_ms = std::chrono::duration<double, std::milli>(length).count();
    const double late_from = length_ms * 2 / 3;
    std::ofstream samples;
    if (const char* path = std::getenv("SESSION_BENCH_SAMPLES")) samples.open(path);
    for (const Sent& s : sent) {
      const double ms =
          std::chrono::duration<double, std::milli>(*cl.received_at(s.id) - s.at).count();
      const double at = std::chrono::duration<double, std::milli>(s.at - start).count();
      const auto minute = static_cast<std::size_t>(at / 60000);
      (s.completion ? compl_by : sig_by)[minute].push_back(ms);
      (s.completion ? compl_all : sig_all).push_back(ms);
      if (at >= late_from && at < length_ms) (s.completion ? compl_late : sig_late).push_back(ms);
      if (samples)
        samples << (s.completion ? "completion" : "signatureHelp") << ' ' << at << ' ' << ms << ' '
                << s.where << '\n';
    }
    std::printf("server on %zu processor(s):", cpus.size());
    for (int c : cpus) std::printf(" %d", c);
    std::printf("\nminute  completion n p50 p99 max (ms)      signature help n p50 p99 max (ms)\n");
    for (std::size_t m = 0; m < compl_by.size(); ++m) {
      const Figures c = figures(compl_by[m]), s = figures(sig_by[m]);
      if (c.n + s.n == 0) continue;
      std::printf("%6zu  %5zu %7.1f %7.1f %7.1f      %5zu %7.1f %7.1f %7.1f\n", m, c.n, c.p50,
                  c.p99, c.max, s.n, s.p50, s.p99, s.max);
    }
    for (const auto& [code, n] : error_codes) std::printf("answers with error %d: %zu\n", code, n);
    std::fflush(stdout);
    const Figures cl_late = figures(compl_late), sl = figures(sig_late), ca = figures(compl_all),
                  sa = figures(sig_all);
    state.counters["compl_late_p50_ms"] = cl_late.p50;
    state.counters["compl_late_p99_ms"] = cl_late.p99;
    state.counters["compl_late_max_ms"] = cl_late.max;
    state.counters["sig_late_p50_ms"] = sl.p50;
    state.counters["sig_late_p99_ms"] = sl.p99;
    state.counters["sig_late_max_ms"] = sl.max;
    state.counters["compl_p99_ms"] = ca.p99;
    state.counters["compl_max_ms"] = ca.max;
    state.counters["sig_p99_ms"] = sa.p99;
    state.counters["sig_max_ms"] = sa.max;
    state.counters["requests"] = static_cast<double>(sent.size());
  }
  state.counters["error_answers"] = static_cast<double>(errors);
  state.counters["publications"] = static_cast<double>(publications);
  state.counters["session_s"] = session_ms / 1000;
}
BENCHMARK(BM_EditSessionOnFewCores)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("cores")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
