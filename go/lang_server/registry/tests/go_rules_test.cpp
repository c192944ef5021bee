// Rows whose answers come from go/types: every row is one package of a workspace, checked with
// every inspection on, and the go_scopes helper type-checks the same folders. Errors must stand
// exactly where go/types reports one, and shadowing warnings exactly where go/types finds the
// declared name in scope already, a constant called a constant. The rows cover what lives in no
// scope ("init"), what a shadowed constant is called, "fallthrough;" and repeated defaults.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "go/checkers/tests/check_fixture.hpp"
#include "go/checkers/tests/shadow_kind.hpp"
#include "go/lang_server/registry/registry.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_checkers {
namespace {

using testing::Files;
using testing::Workspace;
using V = std::vector<std::string>;

go_checker::CheckerList all_checkers() {
  go_config::GoLsConfig all;
  all.full_lsp = all.broken_refs_enabled = all.unused_imports_enabled = all.depr_refs_enabled =
      all.shadow_inspection_enabled = all.go_checks = true;
  return *go_ls::Registry::build(all).checkers;
}

// "<offset> error" for an error, "<offset> shadows <kind>" for a shadowing warning, sorted.
V findings(const Workspace::Checked& c) {
  V out;
  for (const go_checker::Diag& d : c.diags) {
    if (d.severity == go_checker::DiagSeverity::Error)
      out.push_back(std::to_string(d.start) + " error");
    else if (d.id == "shadow.decl")
      out.push_back(std::to_string(d.start) + " shadows " + testing::shadow_kind(d.message));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GoRules, AgreeWithGoTypes) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const std::vector<std::pair<std::string, std::string>> rows = {
      // "init" is in no scope: no shadowing, and no name resolves to it.
      {"init",
       "package p\n\nfunc init() {}\n\nfunc f() {\n\tinit := 1\n\t_ = init\n}\n\n"
       "func g() { init() }\n"},
      // Shadowed constants (package, local, predeclared) and a variable.
      {"consts",
       "package p\n\nconst c = 1\n\nvar v = 2\n\nfunc f() {\n\tc := 3\n\tv := 4\n"
       "\ttrue := 5\n\t_, _, _ = c, v, true\n\tconst k = 6\n\tif k > 0 {\n\t\tk := 7\n"
       "\t\t_ = k\n\t}\n}\n"},
      {"params", "package p\n\nconst n = 1\n\nfunc f(n int, iota string) int { return n }\n"},
      // An empty statement after fallthrough keeps it the last statement of its clause.
      {"fallthrough",
       "package p\n\nfunc f(x int) int {\n\tswitch x {\n\tcase 1:\n\t\tx++\n"
       "\t\tfallthrough;\n\tcase 2:\n\t\treturn x\n\t}\n\treturn 0\n}\n"},
      {"misplaced",
       "package p\n\nfunc f(x int) {\n\tswitch x {\n\tcase 1:\n\t\tfallthrough\n"
       "\t\tx++\n\tcase 2:\n\t}\n}\n"},
      // Every default after the first is reported, the first is not.
      {"defaults",
       "package p\n\nfunc f(x int, c chan int) {\n\tswitch x {\n\tdefault:\n"
       "\tcase 1:\n\tdefault:\n\tdefault:\n\t}\n\tselect {\n\tdefault:\n"
       "\tcase <-c:\n\tdefault:\n\t}\n}\n"},
  };
  Files files;
  for (const auto& [name, src] : rows) files.emplace_back(name + "/a.go", src);
  Workspace ws(files);
  const go_checker::CheckerList checkers = all_checkers();

  std::vector<std::string> dirs;
  for (const auto& [name, src] : rows) dirs.push_back(ws.path(name));
  auto text = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/checkers/tests/testdata/go_scopes/main.go", dirs,
      "GO111MODULE=off GOFLAGS=");
  ASSERT_TRUE(text) << text.error();
  std::map<std::string, V> want;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string tag, file, off, name, kind;
    ls >> tag >> file >> off >> name >> kind;
    const std::string dir = file.substr(0, file.rfind('/'));
    if (tag == "e") want[dir].push_back(off + " error");
    // The inspection leaves these names alone on purpose.
    if (tag == "s" && name != "err" && name != "ok") want[dir].push_back(off + " shadows " + kind);
  }
  for (const auto& [name, src] : rows) {
    V w = want[ws.path(name)];
    std::sort(w.begin(), w.end());
    EXPECT_EQ(findings(ws.check(name + "/a.go", checkers)), w) << name << "\n" << src;
  }
  // The rows do say something.
  EXPECT_EQ(want[ws.path("consts")].size(), 4u);
  EXPECT_EQ(want[ws.path("defaults")].size(), 3u);
}

// The builtins clear, max and min exist from Go 1.21 on: an older module gets no such name (an
// error where it is used, nothing to shadow).
TEST(GoRules, BuiltinsFollowTheGoLine) {
  const std::string src =
      "package p\n\nfunc f(m map[int]int) int {\n\tclear(m)\n\tn := max(1, 2)\n"
      "\tmin := n\n\treturn min\n}\n";
  struct Row {
    std::string go_line;
    V want;
  };
  const std::vector<Row> rows = {
      {"1.19",
       {"'clear'@40 Unresolved Reference [broken.ref]",
        "'max'@55 Unresolved Reference "
        "[broken.ref]"}},
      {"1.21", {"'min'@66 Declaration shadows function min [shadow.decl] sev=1"}},
  };
  for (const Row& r : rows) {
    Workspace ws(Files{{"a.go", src}}, r.go_line);
    EXPECT_EQ(ws.check("a.go", all_checkers()).shown(), r.want) << r.go_line;
  }
}

}  // namespace
}  // namespace qelvish::go_checkers
