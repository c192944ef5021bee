// Checks real Go code of every shape completely (the package stub, then every declaration and
// every function body): every package of the Go toolchain's sources, stubs built in import order
// on the TBB pool, the packages' test files, then the toolchain's test programs and testdata
// files, each file a package of its own, many of them deliberately broken or odd. None may reach a
// broken invariant of our own (FatalError) or crash; under the sanitizers this also finds memory
// and undefined-behaviour faults on the way.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "core/core/base/fatal.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"
#include "tests/support/sleeping_pool.hpp"

namespace qelvish::go_ty {
namespace {

namespace fs = std::filesystem;
using Checker = TyChecker<core::SharedLayer, StubBuildClient>;

// Checks every top-level declaration (bodies included) of the package's own files.
void check_all(Checker& cx) {
  for (const auto& f : cx.pack.files()) {
    if (f.pack_name() != cx.pack.name()) continue;
    const core::RawNode root = f.ast();
    for (auto d = root.first_child(); d; d = d->next_sibling())
      cx.check_decl_on_demand(core::RawRef(*d));
  }
}

struct Failures {
  std::mutex mu;
  std::vector<std::string> list;
  void add(std::string s) {
    std::lock_guard lock(mu);
    list.push_back(std::move(s));
  }
};

void expect_none(const Failures& f, std::size_t packs) {
  for (std::size_t i = 0; i < f.list.size() && i < 20; ++i) ADD_FAILURE() << f.list[i];
  EXPECT_TRUE(f.list.empty()) << f.list.size() << " of " << packs << " packages failed";
}

// The toolchain's packages, stubs built and every package checked, once per process.
struct Toolchain {
  std::vector<testing::ListedPack> packs;
  std::unique_ptr<testing::SlotProvider> provider;
  Failures failures;
};

Toolchain& toolchain() {
  static Toolchain* t = [] {
    auto* t = new Toolchain;
    auto packs = testing::go_list_packs("std cmd");
    if (!packs) return t;
    t->packs = std::move(*packs);
    t->provider = std::make_unique<testing::SlotProvider>(t->packs);
    // Worker threads of the server get 64 MiB stacks; deep code must fit in what they have.
    tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
    testing::for_each_in_import_order(t->packs, [&](std::size_t i) {
      const go_lang::GoPack& pack = t->packs[i].pack;
      std::shared_ptr<const Stub> stub;
      try {
        auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *t->provider, true);
        check_all(*cx);
        stub = freeze(std::move(cx->stub));
      } catch (const core::FatalError& e) {
        t->failures.add(pack.pid().to_string() + ": " + e.what());
      }
      t->provider->publish(i, std::move(stub));
    });
    return t;
  }();
  return *t;
}

TEST(CheckCorpus, EveryToolchainPackageChecks) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  Toolchain& t = toolchain();
  ASSERT_GT(t.packs.size(), 200u);
  expect_none(t.failures, t.packs.size());
  // The stubs came through whole: a few well-known entries of different sections.
  const auto fmt = t.provider->get_stub({"fmt", GoPackKind::Prod});
  ASSERT_TRUE(fmt);
  EXPECT_TRUE(fmt->lookup_func("Println"));
  EXPECT_TRUE(fmt->lookup_ty("Stringer"));
  const auto bytes = t.provider->get_stub({"bytes", GoPackKind::Prod});
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->lookup_method("Buffer", "WriteString"));
  EXPECT_TRUE(bytes->lookup_var_const("MinRead"));
}

// The stubs of the toolchain's packages alone (no bodies checked), for the programs below.
struct StdStubs {
  std::vector<testing::ListedPack> packs;
  std::unique_ptr<testing::SlotProvider> provider;
};

const StdStubs& std_stubs() {
  static const StdStubs* s = [] {
    auto* s = new StdStubs;
    auto packs = testing::go_list_packs("std cmd");
    if (!packs) return s;
    s->packs = std::move(*packs);
    s->provider = std::make_unique<testing::SlotProvider>(s->packs);
    tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
    testing::for_each_in_import_order(s->packs, [&](std::size_t i) {
      std::shared_ptr<const Stub> stub;
      try {
        stub = build_frozen_stub(s->packs[i].pack, *s->provider);
      } catch (const core::FatalError&) {
        // Reported by EveryToolchainPackageChecks; the programs get no stub of it.
      }
      s->provider->publish(i, std::move(stub));
    });
    return s;
  }();
  return *s;
}

TEST(CheckCorpus, BrokenAndOddProgramsCheck) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  const StdStubs& t = std_stubs();
  ASSERT_TRUE(t.provider);
  std::vector<testing::CorpusPack> packs =
      testing::corpus_packs(src, testing::Testdata::Only, true);
  const fs::path programs = fs::path(src).parent_path() / "test";
  if (fs::is_directory(programs))
    for (auto& p : testing::corpus_packs(programs, testing::Testdata::Skip, true))
      packs.push_back(std::move(p));
  ASSERT_GT(packs.size(), 100u);
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  Failures failures;
  test_support::parallel_each(packs.size(), [&](std::size_t i) {
    const go_lang::GoPack& pack = packs[i].pack;
    try {
      auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *t.provider, true);
      check_all(*cx);
    } catch (const core::FatalError& e) {
      failures.add(pack.pid().to_string() + ": " + e.what());
    }
  });
  expect_none(failures, packs.size());
}

// The toolchain's test files: every in-package test variant, then every external test package
// (which imports its in-package variant), each checked completely.
TEST(CheckCorpus, TestFilesCheck) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const StdStubs& t = std_stubs();
  ASSERT_TRUE(t.provider);
  auto tests = testing::go_list_test_packs("std cmd");
  ASSERT_TRUE(tests) << tests.error();
  ASSERT_GT(tests->in_pack.size(), 100u);
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  Failures failures;
  testing::OverlayProvider prov(*t.provider);
  auto check = [&](const std::vector<go_lang::GoPack>& packs, bool publish) {
    std::vector<std::shared_ptr<const Stub>> stubs(packs.size());
    test_support::parallel_each(packs.size(), [&](std::size_t i) {
      try {
        auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(packs[i], prov, true);
        check_all(*cx);
        if (publish) stubs[i] = freeze(std::move(cx->stub));
      } catch (const core::FatalError& e) {
        failures.add(packs[i].pid().to_string() + ": " + e.what());
      }
    });
    for (auto& s : stubs)
      if (s) prov.add(std::move(s));
  };
  check(tests->in_pack, true);
  check(tests->external, false);
  expect_none(failures, tests->in_pack.size() + tests->external.size());
}

}  // namespace
}  // namespace qelvish::go_ty
