// The composed registry over small workspaces with every inspection on: how build
// configurations reach the checks.

#include <gtest/gtest.h>

#include "go/checkers/tests/check_fixture.hpp"
#include "go/lang_server/registry/registry.hpp"

namespace qelvish::go_checkers {
namespace {

using testing::Files;
using testing::Workspace;
using V = std::vector<std::string>;

// A file the build leaves out is parsed and searched, never checked together with the built
// files: no duplicates, unknown imports or type errors from mixing configurations reach either
// side, its own syntax errors are still reported, and deprecation notes are those of the
// declarations in the build.
TEST(BuildConfig, LeftOutFilesAreCheckedAlone) {
  Workspace ws(Files{
      {"a.go", "package p\n\nvar V = Load() + 1\n\nfunc Old() {}\n"},
      {"load.go", "package p\n\nfunc Load() int { return 1 }\n"},
      {"load_other.go",
       "//go:build ignore\n\npackage p\n\nimport \"nowhere/x\"\n\n// Deprecated: not in this "
       "build.\nfunc Old() {}\n\nfunc Load() string { return x.Y + w }\n\nfunc broken( {}\n"},
      {"b.go", "package p\n\nfunc f() { Old() }\n"},
  });
  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  const go_checker::CheckerList checkers = *go_ls::Registry::build(all).checkers;
  for (const char* f : {"a.go", "load.go", "b.go"})
    EXPECT_EQ(ws.check(f, checkers).shown(), V{}) << f;
  const auto other = ws.check("load_other.go", checkers).shown();
  ASSERT_FALSE(other.empty());
  for (const auto& d : other) EXPECT_TRUE(d.starts_with("''@")) << d;  // syntax errors only
  auto c = ws.ctx("load_other.go");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->file.in_build());
  EXPECT_FALSE(c->pack.import_ids().contains(go_lang::GoPackId{"nowhere/x"}));
}

}  // namespace
}  // namespace qelvish::go_checkers

namespace qelvish::go_checkers {
namespace {

// An external test package sees the package under test together with its in-package test files
// (export_test.go exports test-only names to it), through a plain or a dot import; the dot import
// that only such names use is used. Unexported names stay out of reach.
TEST(BuildConfig, ExternalTestPackageSeesTheInPackageTests) {
  Workspace ws(Files{
      {"p/p.go", "package p\n\nfunc count() int { return 1 }\n"},
      {"p/export_test.go", "package p\n\nvar Count = count\n\nconst hidden = 2\n"},
      {"p/dot_test.go", "package p_test\n\nimport . \"example.com/m/p\"\n\nvar n = Count()\n"},
      {"p/plain_test.go",
       "package p_test\n\nimport \"example.com/m/p\"\n\nvar m = p.Count() + n\n"},
      {"p/bad_test.go", "package p_test\n\nimport \"example.com/m/p\"\n\nvar k = p.hidden\n"},
  });
  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  const go_checker::CheckerList checkers = *go_ls::Registry::build(all).checkers;
  for (const char* f : {"p/p.go", "p/export_test.go", "p/dot_test.go", "p/plain_test.go"})
    EXPECT_EQ(ws.check(f, checkers).shown(), V{}) << f;
  const V bad = ws.check("p/bad_test.go", checkers).shown();
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(bad[0].starts_with("'hidden'@")) << bad[0];
}

}  // namespace
}  // namespace qelvish::go_checkers
