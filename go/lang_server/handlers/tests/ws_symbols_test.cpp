// Workspace symbols over a small workspace: matching, kinds, workspace packages only, and the
// resolution of a listed symbol, also after the file changed under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "go/lang_server/handlers/tests/proj_fixture.hpp"
#include "go/lang_server/handlers/tests/test_client.hpp"
#include "go/lang_server/handlers/ws_symbols.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using go_ls::testing::TestClient;

namespace {

const char* const kA =
    "package a\n\nimport \"strings\"\n\nvar Count = 1\n\nconst limit = 2\n\n"
    "func Upper(s string) string { return strings.ToUpper(s) }\n\n"
    "type Point struct {\n\tX, Y int\n\tstrings.Builder\n}\n\n"
    "func (p Point) Norm() int { return p.X }\n\n"
    "type Shape interface {\n\tArea() int\n}\n\n"
    "type Alias = Point\n";
const char* const kB =
    "package b\n\ntype Other struct{ Norm int }\n\nfunc (Other) Area() int { return 0 }\n";

class WsSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.load({{"app/a/a.go", kA}, {"app/b/b.go", kB}});
    // An editor that resolves symbols, unless a test says otherwise.
    lsp::EditorCaps caps;
    caps.ws_symbol_resolve = true;
    tc.client.set_editor_caps(caps);
  }

  std::vector<lsp::WorkspaceSymbol> query(const std::string& q) {
    auto r = provide_ws_symbols(tc.client, {q}, fx.snap());
    EXPECT_TRUE(r && *r);
    return std::get<std::vector<lsp::WorkspaceSymbol>>(**r);
  }
  // "name:kind" of each symbol, sorted.
  static std::multiset<std::string> names(const std::vector<lsp::WorkspaceSymbol>& v) {
    std::multiset<std::string> out;
    for (const auto& s : v) out.insert(s.name + ":" + std::to_string(s.kind));
    return out;
  }

  go_ls::testing::ProjFixture fx;
  TestClient tc;
};

TEST_F(WsSymbols, EmptyQueryListsEveryWorkspaceDeclaration) {
  auto v = query("");
  EXPECT_EQ(names(v),
            (std::multiset<std::string>{"Count:13", "limit:13", "Upper:12", "Point:5", "Shape:5",
                                        "Alias:5", "Norm:6", "Area:6", "X:8", "Y:8", "Builder:8",
                                        "Other:5", "Area:6", "Norm:8"}));
  // Listed symbols carry no range for an editor that resolves them.
  for (const auto& s : v) EXPECT_TRUE(std::holds_alternative<lsp::UriLocation>(s.location));
  auto ev = tc.telemetry();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["event"], "feature.ws-symbols");
  EXPECT_TRUE(ev[0]["data"]["ms"].is_number_unsigned());
}

// An editor that cannot resolve symbols gets each with the range resolving would give: as
// loaded, and after an edit inside a function body moved the declarations below it (the index
// then reads only the edited file again, and the ranges must follow).
TEST_F(WsSymbols, WithoutResolveSupportEverySymbolHasItsRange) {
  tc.client.set_editor_caps(lsp::EditorCaps{});
  std::string body_edit = kA;
  const std::string body = "{ return strings.ToUpper(s) }";
  body_edit.replace(body_edit.find(body), body.size(),
                    "{\n\t// two more lines\n\treturn strings.ToUpper(s)\n}");
  for (const std::string& text : {std::string(kA), body_edit}) {
    SCOPED_TRACE(text == kA ? "as loaded" : "after a body edit");
    fx.edit("app/a/a.go", text.c_str());
    auto v = query("");
    ASSERT_EQ(v.size(), 14u);
    for (const lsp::WorkspaceSymbol& s : v) {
      auto* loc = std::get_if<lsp::Location>(&s.location);
      ASSERT_TRUE(loc) << s.name;
      lsp::WorkspaceSymbol bare = s;
      bare.location = lsp::UriLocation{loc->uri};
      auto r = resolve_ws_symbol(bare, fx.snap());
      ASSERT_TRUE(r);
      EXPECT_EQ(std::get<lsp::Location>(r->location), *loc) << s.name;
    }
    if (text != kA) {
      auto shape = query("Shape");
      ASSERT_EQ(shape.size(), 1u);
      EXPECT_EQ(std::get<lsp::Location>(shape[0].location).range.start,
                (lsp::Position{20, 5}));  // three lines further down than loaded
    }
  }
}

TEST_F(WsSymbols, MatchingIsCaseSensitiveSubstring) {
  struct Case {
    std::string q;
    std::multiset<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"oin", {"Point:5"}},
           {"point", {}},
           {"Are", {"Area:6", "Area:6"}},  // methods whose types do not match
           {"Norm", {"Norm:6", "Norm:8"}},
           {"ToUpper", {}},  // the standard library is never searched
       })
    EXPECT_EQ(names(query(c.q)), c.want) << c.q;
}

TEST_F(WsSymbols, ResolveGivesTheDeclarationRange) {
  auto v = query("Upper");
  ASSERT_EQ(v.size(), 1u);
  auto r = resolve_ws_symbol(v[0], fx.snap());
  ASSERT_TRUE(r);
  auto* loc = std::get_if<lsp::Location>(&r->location);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->uri, fx.uri("app/a/a.go"));
  // The function declaration, line 8 (0-based).
  EXPECT_EQ(loc->range.start, (lsp::Position{8, 0}));
  EXPECT_EQ(r->name, "Upper");
  EXPECT_EQ(r->data, v[0].data);
}

TEST_F(WsSymbols, ResolveAfterTheFileChangedFindsTheNameAgain) {
  auto v = query("Shape");
  ASSERT_EQ(v.size(), 1u);
  // New declarations in front: the recorded node id names something else now.
  fx.edit("app/a/a.go", (std::string("package a\n\nvar (\n\tq1 = 1\n\tq2 = 2\n)\n") +
                         (std::string(kA).substr(10)))
                            .c_str());
  auto r = resolve_ws_symbol(v[0], fx.snap());
  ASSERT_TRUE(r);
  auto* loc = std::get_if<lsp::Location>(&r->location);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->range.start,
            (lsp::Position{22, 5}));  // "Shape interface", five lines further down
}

TEST_F(WsSymbols, UnreadableOrStaleDataAnswersTheSymbolUnchanged) {
  auto v = query("Count");
  ASSERT_EQ(v.size(), 1u);
  std::vector<lsp::Json> bad_data = {
      lsp::Json(nullptr),
      lsp::Json("x"),
      lsp::Json{{"url", fx.uri("app/a/a.go")}},
      lsp::Json{{"url", "not a url"}, {"id", 1}},
      lsp::Json{{"url", fx.uri("app/none.go")}, {"id", 1}},
      lsp::Json{{"url", fx.uri("app/a/a.go")}, {"id", 4000000000u}, {"name", "Gone"}, {"kind", 13}},
      lsp::Json{{"url", fx.uri("app/a/a.go")}, {"id", -1}},
  };
  for (const lsp::Json& d : bad_data) {
    lsp::WorkspaceSymbol s = v[0];
    s.data = d;
    auto r = resolve_ws_symbol(s, fx.snap());
    ASSERT_TRUE(r) << d.dump();
    EXPECT_EQ(*r, s) << d.dump();
  }
  // The declaration removed: nothing to point at.
  fx.edit("app/a/a.go", "package a\n");
  auto r = resolve_ws_symbol(v[0], fx.snap());
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<lsp::UriLocation>(r->location));
}

// A package that declares more matches than are answered: the best are kept, equal names first,
// then names that start with the query, shorter names first; an editor without resolution gets
// the ranges of the kept ones.
TEST_F(WsSymbols, ManyMatchesAreCutToTheBest) {
  std::string gen = std::string(kA) + "\nfunc XSym() {}\n\n";
  for (int i = 0; i < 1500; ++i)
    gen += "var Sym" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  gen += "func Sym() {}\n";
  fx.edit("app/a/a.go", gen.c_str());
  tc.client.set_editor_caps(lsp::EditorCaps{});
  auto v = query("Sym");
  ASSERT_EQ(v.size(), 1000u);
  EXPECT_EQ(v[0].name, "Sym");
  EXPECT_EQ(v[1].name, "Sym0");
  EXPECT_EQ(v[10].name, "Sym9");
  EXPECT_EQ(v[11].name, "Sym10");
  EXPECT_EQ(v[999].name, "Sym998");
  for (const auto& s : v) {
    EXPECT_NE(s.name, "XSym");  // a match inside the name ranks below 1,000 that start with it
    EXPECT_TRUE(std::holds_alternative<lsp::Location>(s.location)) << s.name;
  }
  // Fewer matches than the cap: all of them, in the index's order.
  auto few = query("Sym149");
  EXPECT_EQ(few.size(), 11u);
}

TEST_F(WsSymbols, CancelledRequestAnswersCancelled) {
  tc.cancelled->store(true);
  auto r = provide_ws_symbols(tc.client, {""}, fx.snap());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code.number(), -32800);
  EXPECT_EQ(r.error().message, "cancelled");
}

// Receivers written in parentheses declare methods as plain ones do.
TEST_F(WsSymbols, MethodsWithParenthesisedReceivers) {
  fx.edit("app/b/b.go",
          "package b\n\ntype T struct{}\n\nfunc (*(T)) Method1() {}\n\nfunc ((T)) Method2() {}\n\n"
          "func (t (*T)) Method3() {}\n");
  tc.client.set_editor_caps(lsp::EditorCaps{});
  auto v = query("Method");
  EXPECT_EQ(names(v), (std::multiset<std::string>{"Method1:6", "Method2:6", "Method3:6"}));
  // Each at its declaration: Method1 on line 4, Method2 on 6, Method3 on 8.
  for (const auto& s : v) {
    const auto* l = std::get_if<lsp::Location>(&s.location);
    ASSERT_TRUE(l) << s.name;
    EXPECT_EQ(l->range.start, (lsp::Position{2 + 2 * std::uint32_t(s.name.back() - '0'), 0}))
        << s.name;
  }
}

}  // namespace
