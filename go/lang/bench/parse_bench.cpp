// Lexing and parsing the Go toolchain's sources (outside testdata) into the node
// arena: single-threaded throughput, arena bytes per source byte with every tree
// kept, and the speed-up of parsing all files on the TBB pool; and one generated file with a very
// long function body; and the top-level shape that every parse of an open document records.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "go/lang/module/body_edit.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/huge_module.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qelvish;

const std::vector<core::SharedStr>& corpus() {
  static const std::vector<core::SharedStr> files = [] {
    std::vector<core::SharedStr> out;
    const std::string src = test_support::goroot_src();
    if (src.empty()) return out;
    for (const auto& p : test_support::go_files(src, true))
      out.push_back(core::make_shared_str(test_support::read_file(p)));
    return out;
  }();
  return files;
}

std::int64_t corpus_bytes() {
  std::int64_t n = 0;
  for (const auto& f : corpus()) n += static_cast<std::int64_t>(f->size());
  return n;
}

std::size_t arena_bytes(const core::RawTree& t) {
  return sizeof(core::RawTree) + t.node_count() * sizeof(core::NodeEntry) +
         t.errs().size() * sizeof(core::SyntaxError);
}

void BM_Lex(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t tokens = 0;
    for (const auto& f : corpus()) {
      go_lang::GoLexer lx(*f);
      for (lx.next_token(); !lx.at_end(); lx.next_token()) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_LexParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& f : corpus()) {
      core::RawTree t = go_lang::parse_go_file(f, nullptr);
      benchmark::DoNotOptimize(t.root());
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
  state.counters["files"] = static_cast<double>(corpus().size());
}

// Every tree kept: arena bytes per source byte.
void BM_ArenaMemory(benchmark::State& state) {
  double per_byte = 0;
  double nodes_per_byte = 0;
  for (auto _ : state) {
    std::vector<core::RawTree> trees;
    trees.reserve(corpus().size());
    std::size_t bytes = 0, nodes = 0;
    for (const auto& f : corpus()) {
      trees.push_back(go_lang::parse_go_file(f, nullptr));
      bytes += arena_bytes(trees.back());
      nodes += trees.back().node_count();
    }
    per_byte = static_cast<double>(bytes) / static_cast<double>(corpus_bytes());
    nodes_per_byte = static_cast<double>(nodes) / static_cast<double>(corpus_bytes());
  }
  state.counters["arena_bytes_per_src_byte"] = per_byte;
  state.counters["nodes_per_src_byte"] = nodes_per_byte;
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_LexParseParallel(benchmark::State& state) {
  const auto& files = corpus();
  for (auto _ : state) {
    tbb::parallel_for(std::size_t(0), files.size(), [&](std::size_t i) {
      core::RawTree t = go_lang::parse_go_file(files[i], nullptr);
      benchmark::DoNotOptimize(t.root());
    });
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

// One single-threaded and one parallel pass over the corpus: the speed-up, and the
// number of cores the parallel pass actually got (process CPU time / wall time),
// which bounds the speed-up on a shared machine.
void BM_ParallelSpeedup(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& files = corpus();
  double speedup = 0, cores_used = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& f : files) benchmark::DoNotOptimize(go_lang::parse_go_file(f, nullptr).root());
    auto t1 = Clock::now();
    const std::clock_t c0 = std::clock();
    auto t2 = Clock::now();
    tbb::parallel_for(std::size_t(0), files.size(), [&](std::size_t i) {
      benchmark::DoNotOptimize(go_lang::parse_go_file(files[i], nullptr).root());
    });
    auto t3 = Clock::now();
    const std::clock_t c1 = std::clock();
    const double single = std::chrono::duration<double>(t1 - t0).count();
    const double parallel = std::chrono::duration<double>(t3 - t2).count();
    speedup = single / parallel;
    cores_used = (static_cast<double>(c1 - c0) / CLOCKS_PER_SEC) / parallel;
  }
  state.counters["speedup"] = speedup;
  state.counters["cores_used"] = cores_used;
}

// One generated file whose single function holds `lines` statements (about 15 bytes each), as a
// very large generated file is: parsing must stay linear in the body's length.
void BM_ParseHugeBody(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  const core::SharedStr text = core::make_shared_str(test::make_huge_module(lines, 1).big);
  for (auto _ : state) {
    core::RawTree t = go_lang::parse_go_file(text, nullptr);
    benchmark::DoNotOptimize(t.root());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}

// The generated file of 524,288 commented declarations (about 50 MB), past the size above which
// a tree keeps function bodies as single tokens, as the project parses it.
void BM_ParseHugeDecls(benchmark::State& state) {
  const core::SharedStr text = core::make_shared_str(test::make_huge_module(1, 524288).decls);
  for (auto _ : state) {
    core::RawTree t = go_lang::parse_go_file_decls(text, nullptr);
    benchmark::DoNotOptimize(t.root());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}
BENCHMARK(BM_ParseHugeDecls)->Unit(benchmark::kMillisecond)->Iterations(3);

// The top-level shape of the toolchain's largest hand-written file (ssagen/ssa.go, 279 KB), as
// recorded after each parse of an edited document: declarations, bodies and the predeclared
// names spelt other than as references.
void BM_TopShape(benchmark::State& state) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) return state.SkipWithError("no Go toolchain");
  const core::SharedStr text =
      core::make_shared_str(test_support::read_file(src + "/cmd/compile/internal/ssagen/ssa.go"));
  if (text->empty()) return state.SkipWithError("no ssagen/ssa.go");
  const core::RawTree t = go_lang::parse_go_file(text, nullptr);
  for (auto _ : state) {
    auto shape = go_lang::top_shape_of(t, t.root());
    benchmark::DoNotOptimize(shape);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}
BENCHMARK(BM_TopShape)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK(BM_ParseHugeBody)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LexParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ArenaMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LexParseParallel)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ParallelSpeedup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
