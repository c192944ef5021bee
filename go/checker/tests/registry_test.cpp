#include <gtest/gtest.h>

#include <typeinfo>

#include "core/core/base/fatal.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "go/checker/registry.hpp"
#include "go/checkers/broken_refs.hpp"
#include "go/checkers/parse.hpp"
#include "go/checkers/tests/check_fixture.hpp"

namespace qelvish::go_checker {
namespace {

using go_ls::GoLsConfig;

std::vector<std::string> names(const Registry& r) {
  std::vector<std::string> out;
  for (const auto& c : *r.checkers) {
    std::string n = typeid(*c).name();
    // Mangled "N...7ParseCheckerE": keep the class name.
    auto pos = n.find("Checker");
    auto start = n.find_last_of("0123456789", pos);
    out.push_back(n.substr(start + 1, pos + 7 - start - 1));
  }
  return out;
}

TEST(Registry, CheckersBySettings) {
  GoLsConfig all;
  all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  EXPECT_EQ(names(Registry::build(all)),
            (std::vector<std::string>{"BrokenRefsChecker", "UnusedImportsChecker",
                                      "ShadowDeclChecker", "DataFlowChecker"}));
  GoLsConfig full = all;
  full.full_lsp = true;
  EXPECT_EQ(
      names(Registry::build(full)),
      (std::vector<std::string>{"BrokenRefsChecker", "UnusedImportsChecker", "DeprRefsChecker",
                                "ShadowDeclChecker", "DataFlowChecker", "TopLevelChecker",
                                "AssignChecker", "LocalChecker", "ParseChecker"}));
  // The data-flow checker is always there; its two flags decide what it reports.
  GoLsConfig none;
  EXPECT_EQ(names(Registry::build(none)), (std::vector<std::string>{"DataFlowChecker"}));
  none.full_lsp = true;
  EXPECT_EQ(names(Registry::build(none)), (std::vector<std::string>{"DataFlowChecker"}));
}

TEST(Registry, RebuildsOnlyWhenDirty) {
  Registry r;
  bool dirty = true;
  GoLsConfig s;
  s.broken_refs_enabled = true;
  EXPECT_TRUE(update_registry(r, dirty, s));
  EXPECT_FALSE(dirty);
  auto held = r.checkers;
  EXPECT_EQ(held->size(), 2u);
  s.unused_imports_enabled = true;
  EXPECT_FALSE(update_registry(r, dirty, s));
  EXPECT_EQ(r.checkers, held);
  dirty = true;
  EXPECT_TRUE(update_registry(r, dirty, s));
  EXPECT_EQ(r.checkers->size(), 3u);
  EXPECT_EQ(held->size(), 2u);  // a running job keeps its list
}

// A checker that appends one finding and then fails.
struct Failing final : Checker {
  void check(const FileCheckCtx&, FileTyChecker&, std::vector<Diag>& out) const override {
    out.push_back(Diag::simple("before", 0, 0));
    core::fatal("checker broke");
  }
};

TEST(RunCheckers, FailingCheckerIsContained) {
  go_checkers::testing::Workspace ws(
      go_checkers::testing::Files{{"a.go", "package a\n\nfunc f() { x }\n"}});
  fs::testing::LogCapture logs("qelvish_go_checker::registry");
  auto got = ws.check(
      "a.go", {std::make_shared<Failing>(), std::make_shared<go_checkers::BrokenRefsChecker>(),
               std::make_shared<Failing>()});
  EXPECT_EQ(got.shown(),
            (std::vector<std::string>{"''@0 before", "'x'@22 Unresolved Reference [broken.ref]",
                                      "''@0 before"}));
  const std::string text = logs.text();
  std::size_t n = 0;
  for (auto p = text.find("error One of the checkers failed"); p != std::string::npos;
       p = text.find("error One of the checkers failed", p + 1))
    ++n;
  EXPECT_EQ(n, 2u) << text;
}

}  // namespace
}  // namespace qelvish::go_checker
