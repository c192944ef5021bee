// Resolves real Go code of every shape, package level and every function body, against imports
// whose stubs are empty or absent: every package of the Go toolchain's sources (outside
// testdata), and the toolchain's own test programs and testdata files, many of them deliberately
// broken or odd. None may reach a broken invariant of the resolver (FatalError) or crash it; under
// the sanitizers this also finds memory and undefined-behaviour faults on the way.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "core/core/base/fatal.hpp"
#include "go/ty/tests/resolve_diff_adapter.hpp"
#include "go/ty/tests/resolve_diff_corpus.hpp"
#include "tests/support/sleeping_pool.hpp"

namespace qelvish::go_ty {
namespace {

namespace fs = std::filesystem;
using testing::CorpusPack;

struct Outcome {
  std::vector<std::string> failures;
  std::size_t recorded = 0;  // identifier tokens recorded, resolved or not
};

// Resolves every package in parallel; a FatalError fails its package only.
Outcome resolve_all(const std::vector<CorpusPack>& packs) {
  const testing::FakeProvider provider(packs);
  // Worker threads of the server get 64 MiB stacks; deep code must fit in what they have.
  tbb::global_control stack(tbb::global_control::thread_stack_size, 64u << 20);
  std::mutex mu;
  Outcome out;
  test_support::parallel_each(packs.size(), [&](std::size_t i) {
    const go_lang::GoPack& pack = packs[i].pack;
    std::string failure;
    std::size_t recorded = 0;
    try {
      recorded = testing::resolve_with_bodies(pack, provider).recorded();
    } catch (const core::FatalError& e) {
      failure = pack.pid().to_string() + ": " + e.what();
    }
    std::lock_guard lock(mu);
    out.recorded += recorded;
    if (!failure.empty()) out.failures.push_back(std::move(failure));
  });
  return out;
}

void expect_no_failures(const Outcome& o, std::size_t packs) {
  for (std::size_t i = 0; i < o.failures.size() && i < 20; ++i) ADD_FAILURE() << o.failures[i];
  EXPECT_TRUE(o.failures.empty()) << o.failures.size() << " of " << packs << " packages failed";
}

TEST(ResolveCorpus, EveryGorootPackageResolves) {
  const std::vector<CorpusPack> packs = testing::goroot_packs();
  if (packs.empty()) GTEST_SKIP() << "no Go toolchain";
  const Outcome o = resolve_all(packs);
  expect_no_failures(o, packs.size());
  // The walks ran: the toolchain has millions of identifiers, nearly all of them recorded.
  EXPECT_GT(o.recorded, 1'000'000u);
}

TEST(ResolveCorpus, BrokenAndOddProgramsResolve) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  std::vector<CorpusPack> packs = testing::corpus_packs(src, testing::Testdata::Only, true);
  const fs::path programs = fs::path(src).parent_path() / "test";
  if (fs::is_directory(programs)) {
    auto more = testing::corpus_packs(programs, testing::Testdata::Skip, true);
    for (auto& p : more) packs.push_back(std::move(p));
  }
  ASSERT_GT(packs.size(), 100u);
  expect_no_failures(resolve_all(packs), packs.size());
}

// Nesting far deeper than any real code, in every construct whose walk recurses; resolved on
// this thread's ordinary stack. Chains the parser builds without recursing (selectors, calls,
// indexing, binary operators) give trees as deep as they are long.
TEST(ResolveCorpus, DeepNestingResolves) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Chains stay below 65536 links: the tree builder counts the nodes that start at one token in
  // 16 bits, and a left-deep chain starts every link at its first token.
  constexpr int kDeep = 60'000;
  struct Case {
    std::string name, body;
  };
  const std::vector<Case> cases = {
      {"selectors", "_ = x" + repeat(".f", kDeep)},
      {"calls", "_ = x" + repeat("()", kDeep)},
      {"indexing", "_ = x" + repeat("[0]", kDeep)},
      {"binary", "_ = x" + repeat(" + x", kDeep)},
      {"mixed binary", "_ = x" + repeat(" + x * x", kDeep / 2)},
      {"unary", "_ = " + repeat("-", kDeep) + "x"},
      {"parentheses", "_ = " + repeat("(", kDeep) + "x" + repeat(")", kDeep)},
      {"blocks", repeat("{", kDeep) + repeat("}", kDeep)},
      {"function literals", "_ = " + repeat("func() {", 5000) + "x = 1" + repeat("}", 5000)},
      {"composite literals", "_ = " + repeat("[]any{", kDeep) + repeat("}", kDeep)},
      {"pointer types", "var _ " + repeat("*", kDeep) + "int"},
      {"slice types", "var _ " + repeat("[]", kDeep) + "int"},
      {"if chains", repeat("if x { } else ", kDeep) + "{ }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "package p\n\nvar x int\n\nfunc f() {\n" + c.body + "\n}\n";
    auto file =
        go_lang::GoFile::make(*url::Url::parse("file:///deep/p.go"), core::make_shared_str(text));
    const auto pack = go_lang::GoPack::make({"deep", go_lang::GoPackKind::Prod}, "p", {file});
    const testing::FakeProvider provider({});
    try {
      EXPECT_GT(testing::resolve_with_bodies(pack, provider).recorded(), 0u);
    } catch (const core::FatalError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
}  // namespace qelvish::go_ty
