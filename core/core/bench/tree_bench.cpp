// Tree building from a recorded event stream, and the arena's record size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/core/builder/builder_event.hpp"
#include "core/core/tests/test_lang.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish::core;

// Times three stages over one shared corpus: assembling trees from recorded events, lexing and
// recording plus assembling, and walking a finished tree. The corpus and its event streams are
// function-local statics built on first use, and each benchmark fetches them before its timed
// loop, so loading stays out of the figures.
static_assert(sizeof(NodeEntry) <= 32, "NodeEntry must stay at most 32 bytes");

namespace {

// About 8 MiB of real Go source files (the toolchain's own), or synthetic text.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = [] {
    const size_t limit = 8 << 20;
    std::vector<std::string> out;
    size_t total = 0;
    const std::string src = qelvish::test_support::goroot_src();
    if (!src.empty()) {
      for (const auto& p : qelvish::test_support::go_files(src, false)) {
        if (total >= limit) break;
        out.push_back(qelvish::test_support::read_file(p));
        total += out.back().size();
      }
    }
    // Tops up when Go sources are absent or too few. One text is 1000 times 36 bytes, so without
    // Go files 234 texts (8,424,000 bytes) pass the limit of 8,388,608. The list is therefore
    // never empty.
    while (total < limit) {
      std::string s;
      for (int i = 0; i < 1000; ++i) s += "f(a + b(c d) // note\n) + g;\n  x+y ;\n";
      total += s.size();
      out.push_back(std::move(s));
    }
    return out;
  }();
  return files;
}

// Holds the events but not the builder's wide counters, so no position here may have been started
// often enough to need them (about 65,000 times).
struct Recorded {
  SharedStr text;
  std::vector<BuilderEvent> events;
};

struct Corpus {
  std::vector<Recorded> files;
  size_t tokens = 0;
  size_t bytes = 0;
};

// The event stream of every file, recorded once with the test grammar.
const Corpus& recorded() {
  static const Corpus c = [] {
    Corpus out;
    for (const std::string& src : corpus()) {
      Recorded rec;
      rec.text = make_shared_str(src);
      testlang::Builder b(rec.text, testlang::Lexer(*rec.text));
      testlang::Parser{b}.file();
      // Copied out because the builder owns its list and dies with this loop pass.
      rec.events.assign(b.events().begin(), b.events().end());
      // Whitespace and comments count too, as they are Token events.
      for (const auto& e : rec.events) out.tokens += e.tag == BuilderEvent::Token;
      out.bytes += src.size();
      out.files.push_back(std::move(rec));
    }
    return out;
  }();
  return c;
}

void BM_BuildFromEvents(benchmark::State& state) {
  const Corpus& c = recorded();
  size_t nodes = 0;
  for (auto _ : state) {
    // Reset so that the counters below describe one pass, not the sum of all iterations.
    nodes = 0;
    for (const Recorded& rec : c.files) {
      // Each tree is also freed within the timed loop.
      RawTree t = build_tree_from_events(testlang::lang(), rec.text, nullptr, rec.events);
      nodes += t.node_count();
      benchmark::DoNotOptimize(t.root());
    }
  }
  state.counters["tokens_per_s"] =
      benchmark::Counter(double(c.tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["files"] = double(c.files.size());
  state.counters["tokens"] = double(c.tokens);
  state.counters["nodes"] = double(nodes);
  // At 32 bytes an entry, one node per 4 source bytes would give 8.
  state.counters["arena_bytes_per_src_byte"] = double(nodes * sizeof(NodeEntry)) / double(c.bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}
BENCHMARK(BM_BuildFromEvents)->Unit(benchmark::kMillisecond);

// Lexing and recording the events with the small test grammar, then building.
void BM_RecordAndBuild(benchmark::State& state) {
  const Corpus& c = recorded();
  for (auto _ : state) {
    for (const Recorded& rec : c.files) {
      testlang::Builder b(rec.text, testlang::Lexer(*rec.text));
      testlang::Parser{b}.file();
      // build_raw() consumes the builder, hence a new one for each file and pass.
      RawTree t = std::move(b).build_raw(nullptr);
      benchmark::DoNotOptimize(t.root());
    }
  }
  state.counters["tokens_per_s"] =
      benchmark::Counter(double(c.tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}
BENCHMARK(BM_RecordAndBuild)->Unit(benchmark::kMillisecond);

// Walking a built tree by ids and summing token lengths.
void BM_WalkTree(benchmark::State& state) {
  // Just the first file is walked, so results depend on which file that is.
  const Recorded& rec = recorded().files.front();
  RawTree t = build_tree_from_events(testlang::lang(), rec.text, nullptr, rec.events);
  for (auto _ : state) {
    uint64_t sum = 0;
    IdDescendants w(t, t.root());
    // Composite lengths already include their tokens; adding them would count text twice.
    for (NodeId n = w.next(); !n.is_null(); n = w.next())
      if (t.is_token(n)) sum += t.len(n);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["nodes_per_s"] =
      benchmark::Counter(double(t.node_count()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
