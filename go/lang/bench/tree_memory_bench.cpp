// The syntax trees of one large package kept in memory (the compiler's ssa package, about 7 MB
// of generated rewrite rules and op tables, parsed whole when a reference search first reaches
// it): the time and minor page faults of parsing every file with every tree kept, and the arena
// bytes per source byte. Set QELVISH_TREES_DIR to parse another folder of Go files.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"

namespace {

using namespace qelvish;

std::string trees_dir() {
  if (const char* d = std::getenv("QELVISH_TREES_DIR")) return d;
  const std::string src = test_support::goroot_src();
  return src.empty() ? std::string() : src + "/cmd/compile/internal/ssa";
}

const std::vector<core::SharedStr>& files() {
  static const std::vector<core::SharedStr> out = [] {
    std::vector<core::SharedStr> v;
    const std::string dir = trees_dir();
    if (dir.empty()) return v;
    for (const auto& p : test_support::folder_go_files(dir))
      v.push_back(core::make_shared_str(test_support::read_file(p)));
    return v;
  }();
  return out;
}

std::int64_t total_bytes() {
  std::int64_t n = 0;
  for (const auto& f : files()) n += static_cast<std::int64_t>(f->size());
  return n;
}

struct Usage {
  double cpu = 0;
  long minflt = 0;
};
Usage usage_now() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return {static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
              static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6,
          r.ru_minflt};
}

// Parses every file, keeping the trees, as a first reference search does: CPU and faults.
void BM_ParseKeep(benchmark::State& state) {
  if (files().empty()) {
    state.SkipWithError("no folder of Go files");
    return;
  }
  double faults = 0;
  for (auto _ : state) {
    const Usage u0 = usage_now();
    std::vector<core::RawTree> trees;
    trees.reserve(files().size());
    for (const auto& f : files()) trees.push_back(go_lang::parse_go_file(f, nullptr));
    faults = static_cast<double>(usage_now().minflt - u0.minflt);
    benchmark::DoNotOptimize(trees.data());
    state.PauseTiming();
    trees.clear();
    state.ResumeTiming();
  }
  state.counters["minflt_per_parse"] = faults;
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

// The same once, in a process that has parsed nothing yet (run it alone with a filter): the
// arena and event memory are all fresh, as on the first reference search of a session.
void BM_FirstParse(benchmark::State& state) {
  if (files().empty()) {
    state.SkipWithError("no folder of Go files");
    return;
  }
  std::vector<core::RawTree> trees;
  trees.reserve(files().size());
  for (auto _ : state) {
    const Usage u0 = usage_now();
    for (const auto& f : files()) trees.push_back(go_lang::parse_go_file(f, nullptr));
    const Usage u1 = usage_now();
    state.counters["cpu_ms"] = (u1.cpu - u0.cpu) * 1e3;
    state.counters["minflt"] = static_cast<double>(u1.minflt - u0.minflt);
  }
  std::size_t arena = 0;
  for (const auto& t : trees) arena += t.node_count() * sizeof(core::NodeEntry);
  state.counters["arena_bytes_per_src_byte"] =
      static_cast<double>(arena) / static_cast<double>(total_bytes());
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

BENCHMARK(BM_FirstParse)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParseKeep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
