// Resolves every package of the Go toolchain's sources (outside testdata), package level and
// every function body, against imports whose stubs are empty or absent. Real code of every shape
// must never reach a broken invariant of the resolver (FatalError) nor crash it; under the
// sanitizers this also finds memory and undefined-behaviour faults on the way.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "core/core/base/fatal.hpp"
#include "go/ty/tests/resolve_diff_adapter.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"

namespace qelvish::go_ty {
namespace {

TEST(ResolveCorpus, EveryGorootPackageResolves) {
  const std::vector<testing::CorpusPack> packs = testing::goroot_packs();
  if (packs.empty()) GTEST_SKIP() << "no Go toolchain";
  const testing::FakeProvider provider(packs);
  // Worker threads of the server get 64 MiB stacks; deep code must fit in what they have.
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  std::mutex mu;
  std::vector<std::string> failures;
  std::size_t resolved_ids = 0;
  tbb::parallel_for(std::size_t(0), packs.size(), [&](std::size_t i) {
    const go_lang::GoPack& pack = packs[i].pack;
    std::string failure;
    std::size_t ids = 0;
    try {
      testing::ResolvedPack r = testing::resolve_with_bodies(pack, provider);
      ids = r.recorded();
    } catch (const core::FatalError& e) {
      failure = pack.pid().to_string() + ": " + e.what();
    }
    std::lock_guard lock(mu);
    resolved_ids += ids;
    if (!failure.empty()) failures.push_back(std::move(failure));
  });
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << packs.size() << " packages failed";
  // The walks ran: the toolchain has millions of identifiers, nearly all of them recorded.
  EXPECT_GT(resolved_ids, 1'000'000u);
}

}  // namespace
}  // namespace qelvish::go_ty
