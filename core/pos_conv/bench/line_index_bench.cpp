// LineIndex over the Go toolchain's own sources: build throughput and conversion cost as the
// number of lines grows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/pos_conv/line_index.hpp"
#include "tests/support/go_corpus.hpp"

namespace {

using qelvish::pos_conv::LineIndex;
using qelvish::pos_conv::Pos;

// Every .go file under GOROOT/src, concatenated, up to 64 MiB.
const std::string& corpus() {
  // The static is filled on the first call and shared by the benchmarks below, so the files are
  // read once and views cut from it stay valid for the whole run.
  static const std::string text = [] {
    namespace fs = std::filesystem;
    std::string all;
    for (const auto& p :
         qelvish::test_support::go_files(qelvish::test_support::goroot_src(), false)) {
      // The size is tested before a file is added, so the last one may carry the text past 64 MiB.
      if (all.size() >= (64u << 20)) break;
      all += qelvish::test_support::read_file(p);
    }
    return all;
  }();
  return text;
}

void BM_Build(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    LineIndex idx(text);
    benchmark::DoNotOptimize(idx.line_count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

// Random character-start offsets in the first `bytes` of the corpus.
std::vector<std::size_t> offsets(std::string_view text, std::size_t count) {
  std::mt19937_64 rng(42);
  std::vector<std::size_t> out;
  while (out.size() < count) {
    // The + 1 lets the end of the text be drawn too. Continuation bytes are drawn again, because
    // offset_to_pos fails on an offset inside a character.
    std::size_t o = rng() % (text.size() + 1);
    if (o < text.size() && (static_cast<unsigned char>(text[o]) & 0xC0) == 0x80) continue;
    out.push_back(o);
  }
  return out;
}

void BM_OffsetToPos(benchmark::State& state) {
  // substr stops at the end of the corpus, so a range larger than the corpus measures all of it.
  std::string_view text =
      std::string_view(corpus()).substr(0, static_cast<std::size_t>(state.range(0)));
  LineIndex idx(text);
  auto offs = offsets(text, 4096);
  std::size_t i = 0;
  for (auto _ : state) {
    // There are 4096 offsets, a power of two, so the mask wraps the index without a division.
    benchmark::DoNotOptimize(idx.offset_to_pos(offs[i++ & 4095]));
  }
  state.counters["lines"] = static_cast<double>(idx.line_count());
}
BENCHMARK(BM_OffsetToPos)->RangeMultiplier(16)->Range(1 << 12, 1 << 26);

void BM_PosToOffset(benchmark::State& state) {
  std::string_view text =
      std::string_view(corpus()).substr(0, static_cast<std::size_t>(state.range(0)));
  LineIndex idx(text);
  std::vector<Pos> pos;
  // Positions are made before the timed loop, which then measures check_pos plus pos_to_offset,
  // and the latter checks the position again itself.
  for (std::size_t o : offsets(text, 4096)) pos.push_back(idx.offset_to_pos(o));
  std::size_t i = 0;
  for (auto _ : state) {
    const Pos& p = pos[i++ & 4095];
    if (idx.check_pos(p)) benchmark::DoNotOptimize(idx.pos_to_offset(p));
  }
  state.counters["lines"] = static_cast<double>(idx.line_count());
}
BENCHMARK(BM_PosToOffset)->RangeMultiplier(16)->Range(1 << 12, 1 << 26);

}  // namespace

BENCHMARK_MAIN();
