// Lexing and parsing the installed protobuf include folder (/usr/include/google/protobuf, the
// well-known types) into the node arena, on one thread.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pb/lang/lexer.hpp"
#include "pb/lang/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qelvish;

const std::vector<core::SharedStr>& corpus() {
  // Filled on the first call and kept for the process. Both benchmarks call corpus() before their
  // timed loop, so reading the disk is not measured.
  static const std::vector<core::SharedStr> files = [] {
    std::vector<core::SharedStr> out;
    // With an error code the iterator does not throw for a missing folder; the loop ends and the
    // list stays empty.
    std::error_code ec;
    for (fs::recursive_directory_iterator it("/usr/include/google/protobuf", ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".proto") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back(core::make_shared_str(s.str()));
    }
    return out;
  }();
  return files;
}

std::int64_t corpus_bytes() {
  std::int64_t n = 0;
  for (const auto& f : corpus()) n += static_cast<std::int64_t>(f->size());
  return n;
}

void BM_PbLex(benchmark::State& state) {
  // SkipWithError does not return from the function; it makes the loop below run zero times.
  if (corpus().empty()) state.SkipWithError("no .proto files in /usr/include/google/protobuf");
  for (auto _ : state) {
    std::size_t tokens = 0;
    for (const auto& f : corpus())
      for (pb_lang::PbLexer lx(*f); !lx.at_end(); lx.next_token()) ++tokens;
    // Uses the count, so that the compiler cannot drop the lexing as dead work.
    benchmark::DoNotOptimize(tokens);
  }
  // One iteration covers the whole corpus, so the total is iterations times its size.
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_PbParse(benchmark::State& state) {
  if (corpus().empty()) state.SkipWithError("no .proto files in /usr/include/google/protobuf");
  for (auto _ : state) {
    for (const auto& f : corpus()) {
      // The tree dies at the end of each pass, so freeing it is part of the measured time.
      core::RawTree t = pb_lang::parse_proto(f, nullptr);
      benchmark::DoNotOptimize(t.root());
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
  state.counters["files"] = static_cast<double>(corpus().size());
  state.counters["bytes"] = static_cast<double>(corpus_bytes());
}

BENCHMARK(BM_PbLex);
BENCHMARK(BM_PbParse);

}  // namespace

BENCHMARK_MAIN();
