// Go to definition and references over a small workspace: locals, parameters, names of other
// files and packages, imports, promoted methods, composite-literal keys, labels, type
// parameters; references in the declaring file, across packages and test packages; the answers
// to odd documents and positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "go/lang_server/handlers/definition.hpp"
#include "go/lang_server/handlers/references.hpp"
#include "go/lang_server/handlers/tests/test_client.hpp"
#include "go/proj/testing/proj_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using go_ls::testing::TestClient;
using go_proj::testing::ProjFixture;

namespace nav_tests {
namespace {

const char* const kA =
    "package a\n\nimport \"example.com/m/b\"\n\n"
    "type Base struct{ ID int }\n\n"
    "func (Base) Hello() string { return \"\" }\n\n"
    "type Wrap struct {\n\tBase\n\tName string\n}\n\n"
    "func Use[T any](x T) T {\n"
    "\tvar local = b.Shared\n"
    "\tw := Wrap{Name: \"n\"}\n"
    "\t_ = w.Hello()\n"
    "\t_ = local\n"
    "outer:\n"
    "\tfor {\n\t\tbreak outer\n\t}\n"
    "\tvar t T\n\t_ = t\n"
    "\treturn x\n}\n";

class Nav : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.write("a/a.go", kA);
    fx.write("a/a2.go", "package a\n\nfunc Other() int { return helper() }\n");
    fx.write("a/a3.go", "package a\n\nfunc helper() int { return 1 }\n");
    fx.write("b/b.go", "package b\n\nvar Shared = 1\n");
    fx.write("b/b_test.go", "package b\n\nfunc useShared() int { return Shared }\n");
    fx.write("c/c.go", "package c\n\nimport \"example.com/m/b\"\n\nvar C = b.Shared + b.Shared\n");
    ASSERT_TRUE(fx.sync());
    docs_vd = std::make_unique<vdata::VData>();
    docs_map = std::make_unique<lang_server::DocVersions>(docs_vd->reader());
  }

  lsp::Position pos(const std::string& rel, std::string_view needle, int nth = 0,
                    std::size_t delta = 0) {
    auto f = fx.file(rel);
    EXPECT_TRUE(f) << rel;
    auto off = fx.offset(rel, needle, nth);
    EXPECT_TRUE(off) << needle;
    const pos_conv::LineIndex li(f->second.text());
    const pos_conv::Pos p = li.offset_to_pos(*off + delta);
    return {p.line, p.character};
  }

  lang_server::HandlerResult<lsp::DefinitionResult> def(const std::string& rel,
                                                        std::string_view needle, int nth = 0) {
    return goto_def(tc.client, {{fx.url(rel).as_str().data()}, pos(rel, needle, nth)},
                    fx.snapshot(), docs_map->view());
  }

  lang_server::HandlerResult<lsp::ReferencesResult> refs(const std::string& uri, lsp::Position p) {
    return provide_refs(tc.client, {{uri}, p, {true}}, fx.snapshot(), docs_map->view());
  }

  // "file:line:col" of a location.
  std::string where(const lsp::Location& l) {
    const std::string root = std::string(fx.url("").as_str());
    std::string file = l.uri.substr(l.uri.rfind('/', l.uri.size()) + 1);
    std::string dir = l.uri.substr(0, l.uri.rfind('/'));
    dir = dir.substr(dir.rfind('/') + 1);
    return dir + "/" + file + ":" + std::to_string(l.range.start.line) + ":" +
           std::to_string(l.range.start.character);
  }
  std::string where_of(const std::string& rel, std::string_view needle, int nth = 0) {
    lsp::Position p = pos(rel, needle, nth);
    return rel + ":" + std::to_string(p.line) + ":" + std::to_string(p.character);
  }

  ProjFixture fx;
  TestClient tc;
  std::unique_ptr<vdata::VData> docs_vd;
  std::unique_ptr<lang_server::DocVersions> docs_map;
};

TEST_F(Nav, DefinitionLandsOnTheDeclaredName) {
  struct Case {
    std::string rel;
    std::string use;
    int nth;
    std::string want_rel, want;
    int want_nth;
  };
  const std::vector<Case> cases = {
      {"a/a.go", "local\n", 0, "a/a.go", "local =", 0},               // a local variable
      {"a/a.go", "x\n}", 0, "a/a.go", "x T)", 0},                     // a parameter
      {"a/a2.go", "helper()", 0, "a/a3.go", "helper()", 0},           // another file of the package
      {"a/a.go", "Shared", 0, "b/b.go", "Shared", 0},                 // an imported name
      {"a/a.go", "b.Shared", 0, "a/a.go", "\"example.com/m/b\"", 0},  // a package name: the spec
      {"a/a.go", "Hello()", 1, "a/a.go", "Hello()", 0},               // a method through embedding
      {"a/a.go", "Name:", 0, "a/a.go", "Name string", 0},             // a composite-literal key
      {"a/a.go", "outer\n\t}", 0, "a/a.go", "outer:", 0},             // a label
      {"a/a.go", "T\n\t_ = t", 0, "a/a.go", "T any", 0},              // a type parameter
  };
  for (const Case& c : cases) {
    auto r = def(c.rel, c.use, c.nth);
    ASSERT_TRUE(r) << c.use;
    ASSERT_TRUE(*r) << c.use;
    auto* loc = std::get_if<lsp::Location>(&**r);
    ASSERT_TRUE(loc) << c.use;
    EXPECT_EQ(where(*loc), where_of(c.want_rel, c.want, c.want_nth)) << c.use;
  }
  auto ev = tc.telemetry();
  ASSERT_EQ(ev.size(), cases.size());
  EXPECT_EQ(ev[0]["event"], "feature.goto-def");
  EXPECT_EQ(ev[0]["data"]["found"], true);
}

TEST_F(Nav, DefinitionRangeIsTheNameToken) {
  auto r = def("a/a2.go", "helper()");
  ASSERT_TRUE(r && *r);
  auto& loc = std::get<lsp::Location>(**r);
  EXPECT_EQ(loc.range.end.character - loc.range.start.character, 6u);
}

TEST_F(Nav, OddDocumentsAndPositionsAnswerNull) {
  const std::string a = std::string(fx.url("a/a.go").as_str());
  struct Case {
    std::string uri;
    lsp::Position p;
    bool event;
  };
  const std::vector<Case> cases = {
      {"file:///nowhere/x.go", {0, 0}, false},
      {"not a uri", {0, 0}, false},
      {"untitled:Untitled-1", {0, 0}, false},
      {a, {999, 0}, true},  // past the last line
      {a, {0, 999}, true},  // past the end of the line
      {a, {1, 0}, true},    // on no identifier
  };
  for (const Case& c : cases) {
    auto d = goto_def(tc.client, {{c.uri}, c.p}, fx.snapshot(), docs_map->view());
    ASSERT_TRUE(d) << c.uri;
    EXPECT_FALSE(*d) << c.uri;
    auto r = refs(c.uri, c.p);
    ASSERT_TRUE(r) << c.uri;
    EXPECT_FALSE(*r) << c.uri;
    auto ev = tc.telemetry();
    EXPECT_EQ(ev.size(), c.event ? 2u : 0u) << c.uri;
    for (const auto& e : ev) EXPECT_EQ(e["data"]["found"], false);
  }
}

TEST_F(Nav, ReferencesAcrossPackagesAndTests) {
  auto r = refs(std::string(fx.url("a/a.go").as_str()), pos("a/a.go", "Shared"));
  ASSERT_TRUE(r && *r);
  std::vector<std::string> got;
  for (const auto& l : **r) got.push_back(where(l));
  // The declaration's name token comes first within its package's locations.
  auto decl = std::find(got.begin(), got.end(), where_of("b/b.go", "Shared"));
  ASSERT_NE(decl, got.end());
  std::vector<std::string> want = {where_of("b/b.go", "Shared"), where_of("a/a.go", "Shared"),
                                   where_of("b/b_test.go", "Shared }"),
                                   where_of("c/c.go", "Shared", 0),
                                   where_of("c/c.go", "Shared", 1)};
  std::vector<std::string> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  const auto& first_of_b = std::find_if(
      got.begin(), got.end(), [](const std::string& s) { return s.starts_with("b/b.go"); });
  EXPECT_EQ(first_of_b, decl);
}

TEST_F(Nav, ReferencesOfLocalsAndFromDeclarations) {
  struct Case {
    std::string needle;
    int nth;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // From a use of a local: its declaration and uses in the function.
      {"local\n", 0, {where_of("a/a.go", "local ="), where_of("a/a.go", "local\n")}},
      // From the declaring name of a type: the embedded field uses it.
      {"Base struct",
       0,
       {where_of("a/a.go", "Base struct"), where_of("a/a.go", "Base)"),
        where_of("a/a.go", "Base\n")}},
      // From a label.
      {"outer:", 0, {where_of("a/a.go", "outer:"), where_of("a/a.go", "outer\n\t}")}},
  };
  for (const Case& c : cases) {
    auto r = refs(std::string(fx.url("a/a.go").as_str()), pos("a/a.go", c.needle, c.nth));
    ASSERT_TRUE(r && *r) << c.needle;
    std::vector<std::string> got;
    for (const auto& l : **r) got.push_back(where(l));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), c.want.front()) << c.needle;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.needle;
  }
}

TEST_F(Nav, CancelledReferencesAnswerCancelled) {
  tc.cancelled->store(true);
  auto r = refs(std::string(fx.url("a/a.go").as_str()), pos("a/a.go", "Shared"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code.number(), -32800);
  EXPECT_EQ(r.error().message, "cancelled");
}

}  // namespace
}  // namespace nav_tests
