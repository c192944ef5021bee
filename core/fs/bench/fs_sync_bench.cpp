// Initial synchronisation of the Go toolchain's source tree (folder listings, no file reads),
// beside `find -L` over the same tree as the reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fs/fs_sync_multi.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish;
using namespace qelvish::fs;

namespace {

const std::string& goroot_src() {
  static const std::string src = test_support::goroot_src();
  return src;
}

Url src_url() {
  return Url::parse_own("file://" + url::percent_encode(goroot_src(), url::PATH_ENCODE_SET));
}

// The single-root mirror alone: list the tree and record every item in its batch.
void BM_FsSyncAddWatchGoRoot(benchmark::State& st) {
  if (goroot_src().empty()) return st.SkipWithError("no Go toolchain");
  const Url root = src_url();
  std::size_t items = 0;
  for (auto _ : st) {
    auto fs = std::make_unique<FsSync>();
    fs->add_watch(root);
    FsUpdSrc b = fs->take_upd();
    items = b.added_folders().size();
    for (const auto& [f, fu] : b.folder_updates()) items += fu.added.size();
    benchmark::DoNotOptimize(b);
    st.PauseTiming();
    fs.reset();
    {
      FsUpdSrc drop = std::move(b);
      (void)drop;
    }
    st.ResumeTiming();
  }
  st.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_FsSyncAddWatchGoRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a project sees: a client watches the tree and takes its batch.
void BM_FsSyncMultiWatchGoRoot(benchmark::State& st) {
  if (goroot_src().empty()) return st.SkipWithError("no Go toolchain");
  const Url root = src_url();
  for (auto _ : st) {
    auto m = std::make_unique<FsSyncMulti>();
    auto c = m->add_client();
    m->watch(c, root);
    FsUpdSrc b = m->take_updates(c);
    benchmark::DoNotOptimize(b);
    st.PauseTiming();
    m.reset();
    {
      FsUpdSrc drop = std::move(b);
      (void)drop;
    }
    st.ResumeTiming();
  }
}
BENCHMARK(BM_FsSyncMultiWatchGoRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

// Re-synchronising the mirrored tree when nothing changed (every folder listed again).
void BM_FsSyncResyncGoRoot(benchmark::State& st) {
  if (goroot_src().empty()) return st.SkipWithError("no Go toolchain");
  const Url root = src_url();
  FsSync fs;
  fs.add_watch(root);
  fs.take_upd();
  for (auto _ : st) {
    fs.sync(root);
    benchmark::DoNotOptimize(fs.upd().is_empty());
  }
}
BENCHMARK(BM_FsSyncResyncGoRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: `find -L` over the same tree, output discarded (includes starting find).
void BM_FindFollowLinksGoRoot(benchmark::State& st) {
  if (goroot_src().empty()) return st.SkipWithError("no Go toolchain");
  const std::string cmd = "find -L '" + goroot_src() + "' > /dev/null";
  for (auto _ : st) {
    if (std::system(cmd.c_str()) != 0) return st.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindFollowLinksGoRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
