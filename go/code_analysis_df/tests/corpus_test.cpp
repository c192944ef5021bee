// Lowers and analyses every function body (declarations and literals) of the Go toolchain's
// sources, each package type-checked against the universe alone (imports stay unresolved, as in
// a workspace whose dependencies are missing). No function may reach a broken invariant of our
// own (FatalError) or crash.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/go/file_check.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"

namespace qelvish::df {
namespace {

TEST(DfCorpus, EveryToolchainBodyLowers) {
  auto packs = go_ty::testing::goroot_packs();
  if (packs.empty()) GTEST_SKIP() << "no Go toolchain";
  go_ty::testing::MapProvider prov;
  prov.add(go_ty::build_universe());
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  std::mutex mu;
  std::vector<std::string> failures;
  std::atomic<std::size_t> files{0};
  tbb::parallel_for(std::size_t{0}, packs.size(), [&](std::size_t i) {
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
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << packs.size() << " packages failed";
  EXPECT_GT(files.load(), 1000u);
}

}  // namespace
}  // namespace qelvish::df
