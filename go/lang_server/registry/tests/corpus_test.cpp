// Every inspection over every file of the Go toolchain's sources (std and cmd): stubs built in
// import order on the TBB pool, then each package's files checked with every checker switched
// on. No checker may fail (a contained failure is logged as "One of the checkers failed") or
// crash; under the sanitizers this also finds memory and undefined-behaviour faults.

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>
#include <mutex>

#include <tbb/global_control.h>

#include "core/core/base/fatal.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_checkers {
namespace {

TEST(CheckersCorpus, EveryToolchainFile) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  auto packs = go_ty::testing::go_list_packs("std cmd");
  ASSERT_TRUE(packs) << packs.error();
  ASSERT_GT(packs->size(), 200u);
  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = all.unhandled_errors_enabled =
          all.iterable_expr_stmts_enabled = all.check_empty_intfcs_enabled =
              all.check_redundant_parens_enabled = true;
  const go_ls::Registry reg = go_ls::Registry::build(all);
  ASSERT_EQ(reg.checkers->size(), 10u);

  // The checkers see an empty project: imports are unknown to it, stubs come from the provider.
  vdata::VData vd;
  go_proj::GoProj proj(vd.reader());
  const go_proj::GoProjSnapshot snap = proj.snapshot();

  fs::testing::LogCapture logs("qelvish_go_checker::registry");
  go_ty::testing::SlotProvider provider(*packs);
  std::mutex mu;
  std::vector<std::string> failures;
  std::atomic<std::size_t> files{0}, diags{0};
  // Findings by inspection and message head, as a summary of what real code gets.
  std::map<std::string, std::pair<std::size_t, std::string>> kinds;
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  go_ty::testing::for_each_in_import_order(*packs, [&](std::size_t i) {
    const go_lang::GoPack& pack = (*packs)[i].pack;
    std::shared_ptr<const go_ty::Stub> stub;
    try {
      auto cx =
          go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, provider, false);
      for (const go_lang::GoFile& f : pack.files()) {
        const core::RawNode root = f.ast();
        for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
          if (go_lang::Decl<core::RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
        const go_checker::FileCheckCtx ctx{snap, pack, f};
        auto got = go_checker::run_checkers(*reg.checkers, ctx, *cx);
        const std::size_t len = f.text()->size();
        for (const auto& d : got)
          if (static_cast<std::size_t>(d.start) + d.len > len) {
            std::lock_guard lock(mu);
            failures.push_back(std::string(f.url().as_str()) +
                               ": range past the end: " + d.message);
          }
        ++files;
        diags += got.size();
        std::lock_guard lock(mu);
        for (const auto& d : got) {
          auto& k = kinds[d.id + " " + d.message.substr(0, 28)];
          if (k.first++ == 0)
            k.second = std::string(f.url().as_str()) + ":" + std::to_string(d.start) + " " +
                       d.message + " '" +
                       f.text()->substr(d.start, std::min<std::size_t>(d.len, 60)) + "'";
        }
      }
      stub = go_ty::freeze(std::move(cx->stub));
    } catch (const core::FatalError& e) {
      std::lock_guard lock(mu);
      failures.push_back(pack.pid().to_string() + ": " + e.what());
    }
    provider.publish(i, std::move(stub));
  });
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size();
  EXPECT_EQ(logs.text(), "");
  EXPECT_GT(files.load(), 2000u);
  std::cout << files.load() << " files, " << diags.load() << " diagnostics\n";
  for (const auto& [k, n] : kinds) std::cout << n.first << "\t" << k << "\t" << n.second << "\n";
}

}  // namespace
}  // namespace qelvish::go_checkers
