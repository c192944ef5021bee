// The Go printer over the Go toolchain's own sources (outside testdata):
//   - GorootBesideGofmt: every file parsed and laid out whole on one thread, and in the same
//     run `GOMAXPROCS=1 gofmt -l` over the same files (which also parses and formats each one);
//     the counters give the best of three runs of each and the speed-up. Both sides run pinned
//     to the one core the benchmark started on (gofmt inherits the affinity), so that neither
//     borrows a second core: the printer's loop is one thread (a tree too deep for the stack
//     is laid out on a helper thread while the caller waits), and gofmt with GOMAXPROCS=1 runs
//     its collector on the same core;
//   - GorootParseOnly: the same files parsed, without the layout;
//   - OneMegabyte: one file of about 1 MB (the SSA op table) parsed and laid out, as it is and
//     with its layout spoiled;
//   - OneStatement: format_node of one statement of a file of about 5,000 lines, as the code
//     commands call it after an edit (the rules and passes read the whole file);
//   - BuildLineFiles: the files that hold a "//go:build" or "// +build" line, laid out whole
//     (their build lines are read and written again after the layout).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "go/fmt/format.hpp"
#include "go/fmt/tests/scramble.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/proc_status.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qelvish;

struct Corpus {
  std::vector<fs::path> files;
  std::vector<core::SharedStr> texts;
  std::int64_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const std::string src = test_support::goroot_src();
    if (src.empty()) return out;
    for (const auto& p : test_support::go_files(src, true)) {
      out.files.push_back(p);
      out.texts.push_back(core::make_shared_str(test_support::read_file(p)));
      out.bytes += std::int64_t(out.texts.back()->size());
    }
    return out;
  }();
  return c;
}

// Parses a text into an editable tree and lays it out whole; returns the size of the arena.
std::size_t format_whole(const core::SharedStr& text) {
  core::RawTree tree = go_lang::parse_go_file(text, nullptr);
  const core::NodeId id = tree.root();
  const core::StNode root(core::StModel(std::move(tree)), id);
  const core::StNode nodes[] = {root};
  (void)go_fmt::format_node(root, nodes);
  return root.model().read([](const core::RawTree& t) { return t.node_count(); });
}

// Pins the process to the core it runs on for its lifetime, and gives the old affinity back.
class PinnedToOneCore {
 public:
  PinnedToOneCore() {
    have_old_ = sched_getaffinity(0, sizeof(old_), &old_) == 0;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~PinnedToOneCore() {
    if (pinned_ && have_old_) sched_setaffinity(0, sizeof(old_), &old_);
  }
  PinnedToOneCore(const PinnedToOneCore&) = delete;
  PinnedToOneCore& operator=(const PinnedToOneCore&) = delete;

  // The cores the process may run on now (1 when pinned).
  static int cores() {
    cpu_set_t now;
    return sched_getaffinity(0, sizeof(now), &now) == 0 ? CPU_COUNT(&now) : 0;
  }

 private:
  cpu_set_t old_;
  bool have_old_ = false;
  bool pinned_ = false;
};

// Runs a shell command and returns its exit status. posix_spawn shares the address space until
// the child execs: a fork would mark every page of this process copy-on-write, and the printer's
// next run would pay a page fault for each page it writes.
int run_shell(const std::string& cmd) {
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GorootBesideGofmt(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.files.empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  // The file list for gofmt, run once per iteration beside the printer; one per process, so that
  // two runs at once do not remove each other's.
  const fs::path list =
      fs::temp_directory_path() / ("qelvish-fmt-bench-files-" + std::to_string(getpid()) + ".txt");
  {
    std::ofstream out(list);
    for (const auto& f : c.files) out << f.string() << "\n";
  }
  const std::string gofmt_cmd =
      "GOMAXPROCS=1 xargs -a '" + list.string() + "' gofmt -l >/dev/null 2>&1";
  // The machine's other work slows either side at times: each side keeps its best run.
  double ours = 1e300, theirs = 1e300;
  const PinnedToOneCore pin;
  const int cores = PinnedToOneCore::cores();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t sum = 0;
    for (const auto& t : c.texts) sum += format_whole(t);
    benchmark::DoNotOptimize(sum);
    const double s = seconds_since(start);
    ours = std::min(ours, s);
    state.SetIterationTime(s);
    const auto g = std::chrono::steady_clock::now();
    if (run_shell(gofmt_cmd) != 0) state.SkipWithError("gofmt failed");
    theirs = std::min(theirs, seconds_since(g));
  }
  std::error_code ec;
  fs::remove(list, ec);
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["files"] = double(c.files.size());
  state.counters["cores"] = cores;
  state.counters["ours_s"] = ours;
  state.counters["gofmt_s"] = theirs;
  state.counters["speedup"] = theirs / ours;
}
BENCHMARK(BM_GorootBesideGofmt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The parse alone (lexer, parser and tree building) of the same files, for the share of the
// printer bench that parsing takes.
void BM_GorootParseOnly(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.files.empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  const PinnedToOneCore pin;
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& t : c.texts) sum += go_lang::parse_go_file(t, nullptr).node_count();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_GorootParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

core::SharedStr one_megabyte(bool spoiled) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) return nullptr;
  std::string text = test_support::read_file(src + "/cmd/compile/internal/ssa/opGen.go");
  if (spoiled) text = go_fmt::testing::scramble(text, 1);
  return core::make_shared_str(std::move(text));
}

void BM_OneMegabyte(benchmark::State& state) {
  const core::SharedStr text = one_megabyte(state.range(0) != 0);
  if (!text || text->empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  const PinnedToOneCore pin;
  for (auto _ : state) benchmark::DoNotOptimize(format_whole(text));
  state.SetBytesProcessed(state.iterations() * std::int64_t(text->size()));
  state.SetLabel(state.range(0) ? "spoiled" : "as it is");
}
BENCHMARK(BM_OneMegabyte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildLineFiles(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<core::SharedStr> texts;
  std::int64_t bytes = 0;
  for (const auto& t : c.texts)
    if (t->find("//go:build") != std::string::npos || t->find("// +build") != std::string::npos) {
      texts.push_back(t);
      bytes += std::int64_t(t->size());
    }
  if (texts.empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  const PinnedToOneCore pin;
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& t : texts) sum += format_whole(t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["files"] = double(texts.size());
}
BENCHMARK(BM_BuildLineFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneStatement(benchmark::State& state) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) {
    state.SkipWithError("no Go toolchain sources");
    return;
  }
  // About 5,000 lines, with the layout spoiled so that the statement has work to do.
  const core::SharedStr text = core::make_shared_str(go_fmt::testing::scramble(
      test_support::read_file(src + "/cmd/internal/obj/s390x/asmz.go"), 2));
  for (auto _ : state) {
    state.PauseTiming();
    core::RawTree tree = go_lang::parse_go_file(text, nullptr);
    const core::NodeId id = tree.root();
    const core::StNode root(core::StModel(std::move(tree)), id);
    // A statement in the middle of the file.
    std::vector<core::StNode> stmts;
    for (auto d = root.descendants(); auto n = d.next();)
      if (n->is_composite(go_lang::raw(go_lang::GoNodeKind::AssignStmt))) stmts.push_back(*n);
    const core::StNode target = stmts[stmts.size() / 2];
    state.ResumeTiming();
    const core::StNode nodes[] = {target};
    benchmark::DoNotOptimize(go_fmt::format_node(root, nodes));
  }
  state.counters["lines"] = double(std::count(text->begin(), text->end(), '\n'));
}
BENCHMARK(BM_OneStatement)->Unit(benchmark::kMillisecond);

// One function of a million lines (huge_module.hpp, about 12 MB), parsed and laid out whole as
// the formatting request does; its time and the peak resident memory of the process during it
// (reset before through /proc/self/clear_refs), beside the goals of 2 s and 1 GiB.
void BM_HugeFunction(benchmark::State& state) {
  const core::SharedStr text =
      core::make_shared_str(test::make_huge_module(std::size_t(state.range(0)), 4096).big);
  double peak = 0, secs = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(format_whole(text));
    secs = seconds_since(start);
    peak = std::max(peak, test_support::proc_status_mib("VmHWM"));
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(text->size()));
  state.counters["mib"] = double(text->size()) / (1 << 20);
  state.counters["s"] = secs;
  state.counters["s_goal"] = 2;
  state.counters["peak_mib"] = peak;
  state.counters["peak_mib_goal"] = 1024;
}
BENCHMARK(BM_HugeFunction)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
