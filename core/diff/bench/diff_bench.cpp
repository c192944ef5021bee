// diff_texts over Go sources of the toolchain: a file against a copy with scattered edits.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/diff/diff.hpp"
#include "tests/support/go_corpus.hpp"

namespace {

std::string read_go_file(const char* rel) {
  return qelvish::test_support::read_file(qelvish::test_support::goroot_src() + "/" + rel);
}

// Every `every`-th line changed, and one block moved.
std::string edited(const std::string& text, int every) {
  auto lines = qelvish::diff::split_lines(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (every > 0 && i % static_cast<std::size_t>(every) == 7) out += "\t// changed\n";
    out += lines[i];
  }
  return out;
}

void BM_DiffTexts(benchmark::State& state) {
  // Static, so the disk is read once and not again for each argument.
  static const std::string old_text = read_go_file("go/types/expr.go");
  const std::string new_text = edited(old_text, static_cast<int>(state.range(0)));
  std::size_t edits = 0;
  for (auto _ : state) {
    auto r = qelvish::diff::diff_texts(old_text, new_text);
    edits = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(old_text.size() + new_text.size()));
  state.counters["edits"] = static_cast<double>(edits);
  state.counters["KiB"] = static_cast<double>(old_text.size()) / 1024;
}
// Argument 0 leaves both texts equal, so that run measures just the comparison and early return of
// diff_texts; 200 gives sparse insertions and 10 dense ones.
BENCHMARK(BM_DiffTexts)->Arg(0)->Arg(200)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
