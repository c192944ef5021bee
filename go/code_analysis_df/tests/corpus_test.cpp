// Lowers and analyses every function body (declarations and literals) of the Go toolchain's
// sources, each package type-checked against the universe alone (imports stay unresolved, as in
// a workspace whose dependencies are missing). No function may reach a broken invariant of our
// own (FatalError) or crash.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <tbb/global_control.h>

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/go/file_check.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"
#include "tests/support/sleeping_pool.hpp"

namespace qelvish::df {
namespace {

// Lowers every function of every file of the packages; returns the failures.
std::vector<std::string> lower_all(const std::vector<go_ty::testing::CorpusPack>& packs,
                                   std::size_t& file_count) {
  go_ty::testing::MapProvider prov;
  prov.add(go_ty::build_universe());
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  std::mutex mu;
  std::vector<std::string> failures;
  std::atomic<std::size_t> files{0};
  test_support::parallel_each(packs.size(), [&](std::size_t i) {
    const go_lang::GoPack& pack = packs[i].pack;
    try {
      auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, prov, true);
      for (const auto& f : pack.files()) {
        if (f.pack_name() != pack.name()) continue;
        const core::RawNode root = f.ast();
        check_file_data_flow({true, true}, *cx, core::RawRef(root));
        ++files;
      }
    } catch (const core::FatalError& e) {
      std::lock_guard lock(mu);
      failures.push_back(pack.pid().to_string() + ": " + e.what());
    }
  });
  file_count = files.load();
  return failures;
}

void expect_none(const std::vector<std::string>& failures, std::size_t packs) {
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << packs << " packages failed";
}

TEST(DfCorpus, EveryToolchainBodyLowers) {
  auto packs = go_ty::testing::goroot_packs();
  if (packs.empty()) GTEST_SKIP() << "no Go toolchain";
  std::size_t files = 0;
  expect_none(lower_all(packs, files), packs.size());
  EXPECT_GT(files, 1000u);
}

// The testdata files: broken and odd programs, each file a package of its own.
TEST(DfCorpus, BrokenAndOddProgramsLower) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  auto packs = go_ty::testing::corpus_packs(src, go_ty::testing::Testdata::Only, true);
  std::size_t files = 0;
  expect_none(lower_all(packs, files), packs.size());
}

}  // namespace
}  // namespace qelvish::df
