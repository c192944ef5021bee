// Each inspection over small workspaces: exact messages, ranges, severities and data.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/checkers/broken_refs.hpp"
#include "go/checkers/depr_refs.hpp"
#include "go/checkers/parse.hpp"
#include "go/checkers/shadow_decls.hpp"
#include "go/checkers/tests/check_fixture.hpp"
#include "go/checkers/unused_imports.hpp"

namespace qelvish::go_checkers {
namespace {

using testing::Files;
using testing::Workspace;
using V = std::vector<std::string>;

// The node a diagnostic's data names, as "Kind 'text'".
std::string data_node(const Workspace& ws, const std::string& rel, const go_checker::Diag& d) {
  auto c = ws.ctx(rel);
  const auto& j = d.data.get();
  if (!j.is_number_unsigned()) return "no node: " + j.dump();
  auto n = c->pack.node_at(c->file.url(), core::NodeId{j.get<std::uint32_t>()});
  if (!n) return "dead node";
  return "'" + n->text_string() + "'";
}

TEST(ParseChecker, NodesThenRecordedErrors) {
  Workspace ws(Files{
      {"ok.go", "package p\n\nfunc f() {}\n"},
      {"bad.go",
       "package p\n\nfunc g() {\n\tx := [1, 2\n}\n\ntype I interface{ 1 }\n\nvar s = \"abc\n"},
  });
  EXPECT_EQ(ws.check_with<ParseChecker>("ok.go").shown(), V{});
  auto got = ws.check_with<ParseChecker>("bad.go");
  // Every recorded syntax error is shown, lexical ones included ("Closing quote is expected").
  const auto shown = got.shown();
  ASSERT_FALSE(shown.empty());
  bool invalid_elem = false, closing_quote = false;
  for (const auto& s : shown) {
    invalid_elem |= s.find("Invalid interface element") != std::string::npos;
    closing_quote |= s.find("Closing quote is expected") != std::string::npos;
  }
  EXPECT_TRUE(invalid_elem) << ::testing::PrintToString(shown);
  EXPECT_TRUE(closing_quote) << ::testing::PrintToString(shown);
  // Recorded errors are points and come after the node diagnostics.
  bool seen_point = false;
  for (const auto& d : got.diags) {
    if (d.len == 0)
      seen_point = true;
    else
      EXPECT_FALSE(seen_point) << d.message;
  }
}

TEST(ParseChecker, MissingTokenMessages) {
  Workspace ws(Files{{"a.go", "package p\n\nfunc f(a int b int) {}\n"}});
  auto got = ws.check_with<ParseChecker>("a.go");
  ASSERT_FALSE(got.diags.empty());
  EXPECT_EQ(got.shown()[0].substr(0, 3), "''@");
  EXPECT_NE(got.diags[0].message.find("' is "), std::string::npos) << got.diags[0].message;
}

TEST(BrokenRefsChecker, UnresolvedIdentifiersOfThisFile) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport \"net/url\"\n\nfunc f() int {\n\tu := url.URL{}\n\t_ = u.Path\n"
       "\treturn y + y + g()\n}\n"},
      {"b.go", "package p\n\nfunc g() int { return z }\n"},
  });
  auto got = ws.check_with<BrokenRefsChecker>("a.go");
  EXPECT_EQ(got.shown(), (V{"'y'@80 Unresolved Reference [broken.ref]",
                            "'y'@84 Unresolved Reference [broken.ref]"}));
  ASSERT_EQ(got.diags.size(), 2u);
  EXPECT_NE(got.diags[0].data.get(), got.diags[1].data.get());
  EXPECT_EQ(data_node(ws, "a.go", got.diags[0]), "'y'");
  EXPECT_EQ(got.diags[0].broken_ref_node(),
            core::NodeId{got.diags[0].data.get().get<std::uint32_t>()});
  EXPECT_EQ(ws.check_with<BrokenRefsChecker>("b.go").shown(),
            (V{"'z'@33 Unresolved Reference [broken.ref]"}));
}

TEST(UnusedImportsChecker, Table) {
  const std::vector<std::pair<std::string, V>> cases = {
      {"import \"fmt\"\n\nfunc f() { fmt.Println() }\n", {}},
      {"import \"fmt\"\n\nfunc f() {}\n", {"'\"fmt\"'@18 Unused import [unused.import]"}},
      {"import f \"fmt\"\n\nfunc g() { f.Println() }\n", {}},
      {"import _ \"embed\"\n", {}},
      {"import . \"strings\"\n\nfunc f() { ToUpper(\"\") }\n", {}},
      {"import . \"strings\"\n\nfunc f() {}\n",
       {"'. \"strings\"'@18 Unused import [unused.import]"}},
      // A path the project does not know is never reported.
      {"import \"nowhere/x\"\n", {}},
      // ... and with an unresolved identifier expression, nothing of the file is.
      {"import (\n\t\"nowhere/x\"\n\t\"fmt\"\n)\n\nfunc f() { q.F() }\n", {}},
      {"import (\n\t\"fmt\"\n\t`strings`\n)\n",
       {"'\"fmt\"'@21 Unused import [unused.import]",
        "'`strings`'@28 Unused import [unused.import]"}},
      // The package's own name, not the last path element, names it.
      {"import \"math/rand/v2\"\n\nfunc f() { rand.Int() }\n", {}},
  };
  for (const auto& [src, want] : cases) {
    Workspace ws(Files{{"a.go", "package p\n\n" + src}});
    auto got = ws.check_with<UnusedImportsChecker>("a.go");
    EXPECT_EQ(got.shown(), want) << src;
    for (const auto& d : got.diags)
      EXPECT_EQ(data_node(ws, "a.go", d), "'" + got.text.substr(d.start, d.len) + "'");
  }
}

TEST(ShadowDeclChecker, Table) {
  const std::vector<std::pair<std::string, V>> cases = {
      {"func run() {}\n\nfunc f(run int) {}\n",
       {"'run'@33 Declaration shadows function run [shadow.decl] sev=1"}},
      {"func f() {\n\tx := 1\n\tif true {\n\t\tx := 2\n\t\t_ = x\n\t}\n\t_ = x\n}\n",
       {"'x'@43 Declaration shadows variable x [shadow.decl] sev=1"}},
      {"func f() {\n\tx := 1\n\tx, y := 2, 3\n\t_, _ = x, y\n}\n", {}},
      {"func f() (err error) {\n\t{\n\t\terr := error(nil)\n\t\t_ = err\n\t}\n\treturn\n}\n", {}},
      {"import \"net/url\"\n\nfunc f() {\n\turl := 1\n\t_ = url\n}\n",
       {"'url'@41 Declaration shadows imported package url (net/url) [shadow.decl] sev=1"}},
      {"type T int\n\nfunc f[T any](x T) {}\n",
       {"'T any'@30 Declaration shadows type T [shadow.decl] sev=1"}},
      {"var x int\n\nvar y = func() int { x := 1; return x }()\n",
       {"'x'@43 Declaration shadows variable x [shadow.decl] sev=1"}},
  };
  for (const auto& [src, want] : cases) {
    Workspace ws(Files{{"a.go", "package p\n\n" + src}});
    auto got = ws.check_with<ShadowDeclChecker>("a.go");
    EXPECT_EQ(got.shown(), want) << src;
    for (const auto& d : got.diags)
      EXPECT_EQ(data_node(ws, "a.go", d), "'" + got.text.substr(d.start, d.len) + "'");
  }
}

TEST(DeprRefsChecker, DeprecatedDeclarations) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport \"strings\"\n\n// Old is old.\n//\n// Deprecated: use New.\n"
       "type Old int\n\nfunc f(o Old) Old {\n\tvar x Old\n\t_ = x\n\treturn "
       "Old(strings.Title(\"\")[0])\n}\n"},
  });
  auto got = ws.check_with<DeprRefsChecker>("a.go");
  EXPECT_EQ(got.shown(), (V{"'Old'@94 Deprecated: use New. [depr.ref] sev=1",
                            "'Old'@99 Deprecated: use New. [depr.ref] sev=1",
                            "'Old'@112 Deprecated: use New. [depr.ref] sev=1",
                            "'Old'@131 Deprecated: use New. [depr.ref] sev=1",
                            "'Title'@143 Deprecated: use cases.Title. [depr.ref] sev=1"}));
  for (const auto& d : got.diags) {
    EXPECT_EQ(d.tags, std::vector<go_checker::DiagTag>{go_checker::DiagTag::Deprecated});
    EXPECT_EQ(data_node(ws, "a.go", d), "'" + got.text.substr(d.start, d.len) + "'");
  }
}

}  // namespace
}  // namespace qelvish::go_checkers
