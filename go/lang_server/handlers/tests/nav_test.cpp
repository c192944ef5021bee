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

// Fixture with one shared workspace, rebuilt for each test. Needles become positions through
// pos(), go to a handler through def() or refs(), and the answers are turned back into short
// strings by where(), which are compared with the strings where_of() builds from the wanted
// needles.
class Nav : public ::testing::Test {
 protected:
  // The files are split so that each lookup has to leave its own file in a different way: a2.go
  // calls helper from a3.go in the same package, b_test.go uses Shared from a test file of b, and
  // c.go uses it twice on one line from an importing package. A failed sync is fatal here, and
  // gtest then skips the test body, so no test runs without docs_map.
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

  // Finds the nth occurrence of the needle, counted from zero, and converts its byte offset plus
  // delta into the line and character that the protocol uses. With delta 0 the cursor sits on the
  // first character of the needle, so a needle has to begin with the identifier under test:
  // "b.Shared" asks about b, "Shared" about the variable.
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

  // Takes a raw URI instead of a workspace path, so that the tests of odd documents can pass
  // strings that name no file of the workspace. The final {true} asks for the declaration to be
  // part of the answer, and the expected lists count on that.
  lang_server::HandlerResult<lsp::ReferencesResult> refs(const std::string& uri, lsp::Position p) {
    return provide_refs(tc.client, {{uri}, p, {true}}, fx.snapshot(), docs_map->view());
  }

  // "file:line:col" of a location.
  std::string where(const lsp::Location& l) {
    // The name is cut down to the last directory and the file, so the result matches where_of()
    // just for paths of the form "dir/file.go". A file at the workspace root or two directories
    // deep would give a different string on each side.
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
  // Declared before docs_map because docs_map is built from its reader: members are destroyed in
  // reverse order, so the map goes first and the data it was built from outlives it.
  std::unique_ptr<vdata::VData> docs_vd;
  std::unique_ptr<lang_server::DocVersions> docs_map;
};

// Each row puts the cursor on a use and names the declaration that has to come back. The needles
// carry some following text to pick one occurrence: "x\n}" is the x of the final return, and
// "T\n\t_ = t" is the T in "var t T", not the one in the signature.
TEST_F(Nav, DefinitionLandsOnTheDeclaredName) {
  struct Case {
    std::string rel;
    std::string use;
    int nth;
    std::string want_rel, want;
    int want_nth;
  };
  // For an import without a name of its own there is no identifier to land on, so the package name
  // b is expected to answer with the start of the quoted import path.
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
    // Two layers are checked in turn: the outer one fails if the handler returned an error, the
    // inner one if it answered null. Only after both can the variant inside be read, and it has to
    // hold a single Location.
    ASSERT_TRUE(*r) << c.use;
    auto* loc = std::get_if<lsp::Location>(&**r);
    ASSERT_TRUE(loc) << c.use;
    EXPECT_EQ(where(*loc), where_of(c.want_rel, c.want, c.want_nth)) << c.use;
  }
  auto ev = tc.telemetry();
  // One event per request is expected, so the count equals the number of rows, here nine. A lookup
  // that reported twice or not at all would break this check even if every location were right.
  ASSERT_EQ(ev.size(), cases.size());
  EXPECT_EQ(ev[0]["event"], "feature.goto-def");
  EXPECT_EQ(ev[0]["data"]["found"], true);
}

TEST_F(Nav, DefinitionRangeIsTheNameToken) {
  auto r = def("a/a2.go", "helper()");
  ASSERT_TRUE(r && *r);
  auto& loc = std::get<lsp::Location>(**r);
  // The needle is "helper()" but the answered range has to cover the name alone: 6 characters for
  // helper, without the parentheses or the rest of the declaration. Subtracting the characters is
  // enough because a Go identifier cannot span lines.
  EXPECT_EQ(loc.range.end.character - loc.range.start.character, 6u);
}

// A null answer has to be a success with an empty value, not a handler error, for both definition
// and references. The rows also fix when telemetry is sent: the URIs that name no workspace file
// send none, while a known file with a useless position still sends an event with found set to
// false.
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
    // Two events, one from each handler. The same client serves all rows, so the count per row
    // relies on telemetry() returning just what was recorded since the previous call; with a
    // running total the second row on a/a.go would already see 4.
    EXPECT_EQ(ev.size(), c.event ? 2u : 0u) << c.uri;
    for (const auto& e : ev) EXPECT_EQ(e["data"]["found"], false);
  }
}

// The search starts from a use in package a, whose target is declared in b, so the handler has to
// go to the declaring package first and then out again to its test file and to the other importer.
TEST_F(Nav, ReferencesAcrossPackagesAndTests) {
  auto r = refs(std::string(fx.url("a/a.go").as_str()), pos("a/a.go", "Shared"));
  ASSERT_TRUE(r && *r);
  std::vector<std::string> got;
  for (const auto& l : **r) got.push_back(where(l));
  // The declaration's name token comes first within its package's locations.
  auto decl = std::find(got.begin(), got.end(), where_of("b/b.go", "Shared"));
  ASSERT_NE(decl, got.end());
  // Five places are wanted. In b_test.go the needle needs the trailing " }", because the plain
  // word would first match inside the name useShared. In c.go the two uses share a line and are
  // told apart by the occurrence number.
  std::vector<std::string> want = {where_of("b/b.go", "Shared"), where_of("a/a.go", "Shared"),
                                   where_of("b/b_test.go", "Shared }"),
                                   where_of("c/c.go", "Shared", 0),
                                   where_of("c/c.go", "Shared", 1)};
  std::vector<std::string> sorted = got;
  // Both lists are sorted as strings before the comparison, so the test does not depend on the
  // order in which packages are visited. The unsorted list is kept for the order check that
  // follows.
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  const auto& first_of_b = std::find_if(
      got.begin(), got.end(), [](const std::string& s) { return s.starts_with("b/b.go"); });
  EXPECT_EQ(first_of_b, decl);
}

// Covers targets that stay within a/a.go, asked both from a use and from the declaring name. For
// Base the wanted places include the receiver in "func (Base) Hello()" besides the embedded field.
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
    // The first wanted entry of each row is the declaration, and the handler must return it first.
    // This has to be checked before the sort below, which loses the answered order; the rest of
    // the list is compared as a set of places.
    EXPECT_EQ(got.front(), c.want.front()) << c.needle;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.needle;
  }
}

TEST_F(Nav, ReferencesParseOnlyTheFilesTheyRead) {
  // With no checker of the package kept, the target is named from its own file: the package's
  // other files are parsed only where they could hold a reference.
  for (std::string_view needle : {"local\n", "Shared", "Hello()"}) {
    // A new workspace for each needle, because a search may leave parsed files behind and the next
    // needle would then start from a different state. The a/a2.go written here contains none of
    // the three names, so no search has a reason to parse it.
    ProjFixture fresh;
    fresh.write("a/a.go", kA);
    fresh.write("a/a2.go", "package a\n\nfunc Other() int { return helper() }\n");
    fresh.write("b/b.go", "package b\n\nvar Shared = 1\n");
    ASSERT_TRUE(fresh.sync());
    // As the server keeps them with no document open: nothing parsed.
    fresh.drop_parsed_trees({});
    const pos_conv::LineIndex li(fresh.file("a/a.go")->second.text());
    const pos_conv::Pos p = li.offset_to_pos(*fresh.offset("a/a.go", needle));
    auto r = provide_refs(
        tc.client, {{std::string(fresh.url("a/a.go").as_str())}, {p.line, p.character}, {true}},
        fresh.snapshot(), docs_map->view());
    ASSERT_TRUE(r && *r && !(*r)->empty()) << needle;
    EXPECT_FALSE(fresh.file("a/a2.go")->second.parsed()) << needle;
  }
}

TEST_F(Nav, CancelledReferencesAnswerCancelled) {
  // The flag is raised before the request starts, so the same search that finds five places in the
  // test above has to stop. It must come back as an error and not as an empty or partial list,
  // which a client could mistake for a complete answer.
  tc.cancelled->store(true);
  auto r = refs(std::string(fx.url("a/a.go").as_str()), pos("a/a.go", "Shared"));
  ASSERT_FALSE(r);
  // -32800 is the code the Language Server Protocol defines for a cancelled request.
  EXPECT_EQ(r.error().code.number(), -32800);
  EXPECT_EQ(r.error().message, "cancelled");
}

// Definition and references on the Go people write, one small workspace per row. A spot is a
// piece of a file's text with "|" where the cursor (or the expected location) is.
struct Spot {
  std::string rel;
  // The "|" is removed before the search, so the text around it serves to single out one place
  // while the bar marks the exact column. Without a bar the position is the start of the match.
  std::string text;
  // Counted from zero over the text without its bar. {"g.|elems", 1} therefore means the second
  // "g.elems" in the file.
  int nth = 0;
};

// One row is one workspace, one cursor and the full list of wanted places. The list must be
// complete: check() compares for equality, so a surplus location fails the row just as a missing
// one does.
struct NavRow {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  bool refs;  // references (with the declaration), else definition
  Spot at;
  std::vector<Spot> want;
};

// Fixture for the table tests. A test hands rows to check(), or builds a workspace itself and uses
// refs_in_workspace() and sorted_wheres() when it has to change files between searches. Both ways
// reduce locations to "path:line:col" strings and compare sorted lists.
class NavRows : public ::testing::Test {
 protected:
  // The position and the "dir/file:line:col" of a spot in the row's workspace.
  static std::optional<lsp::Position> spot_pos(const ProjFixture& fx, const Spot& s) {
    const std::size_t bar = s.text.find('|');
    std::string needle = s.text;
    if (bar != std::string::npos) needle.erase(bar, 1);
    auto f = fx.file(s.rel);
    auto off = fx.offset(s.rel, needle, s.nth);
    // A spot that does not match gives no position instead of a wrong one, so a mistyped needle
    // shows up as a failure with its text and is never taken for column 0.
    if (!f || !off) return std::nullopt;
    const pos_conv::LineIndex li(f->second.text());
    const pos_conv::Pos p = li.offset_to_pos(*off + (bar == std::string::npos ? 0 : bar));
    return lsp::Position{p.line, p.character};
  }
  static std::string spot_where(const ProjFixture& fx, const Spot& s) {
    auto p = spot_pos(fx, s);
    // Returns a string that no location can equal, so a wanted spot missing from the files makes
    // the comparison fail and the printed difference names the text that was not found.
    if (!p) return s.rel + ": no " + s.text;
    return s.rel + ":" + std::to_string(p->line) + ":" + std::to_string(p->character);
  }
  static std::string loc_where(const ProjFixture& fx, const lsp::Location& l) {
    const std::string root = std::string(fx.url("").as_str());
    // Keeps the whole path below the workspace root, and the full URI for a file outside it. The
    // slash is removed separately so the result is the same whether or not the root URI ends with
    // one.
    std::string rel = l.uri.starts_with(root) ? l.uri.substr(root.size()) : l.uri;
    if (rel.starts_with("/")) rel.erase(0, 1);
    return rel + ":" + std::to_string(l.range.start.line) + ":" +
           std::to_string(l.range.start.character);
  }

  // The references (with the declaration) of the spot `at`, answered inside the workspace, as
  // sorted places.
  std::vector<std::string> refs_in_workspace(const ProjFixture& fx, const Spot& at) {
    vdata::VData vd;
    lang_server::DocVersions docs(vd.reader());
    std::vector<std::string> got;
    auto p = spot_pos(fx, at);
    // Uses EXPECT and an explicit return because the ASSERT macros return without a value and so
    // cannot be used in a function that returns a list. A failure is recorded and the caller goes
    // on with an empty list.
    EXPECT_TRUE(p) << at.text;
    if (!p) return got;
    auto a = provide_refs(tc.client, {{std::string(fx.url(at.rel).as_str())}, *p, {true}},
                          fx.snapshot(), docs.view());
    EXPECT_TRUE(a) << at.text;
    if (a && *a)
      for (const auto& l : **a)
        if (std::string w = loc_where(fx, l); !w.starts_with("file:")) got.push_back(w);
    std::sort(got.begin(), got.end());
    return got;
  }
  static std::vector<std::string> sorted_wheres(const ProjFixture& fx,
                                                const std::vector<Spot>& spots) {
    std::vector<std::string> out;
    for (const Spot& s : spots) out.push_back(spot_where(fx, s));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs every row in a workspace of its own: the answered locations, sorted, against the wanted
  // ones.
  void check(const std::vector<NavRow>& rows) {
    for (const NavRow& r : rows) {
      ProjFixture fx;
      // Small stand-alone sources for the two standard packages that the rows import: fmt for the
      // renamed import, and unsafe for the array lengths that depend on Sizeof. They are written
      // before sync() along with the row's own files.
      fx.write_std("fmt/print.go", "package fmt\n\nfunc Println(a ...any) {}\n");
      fx.write_std(
          "unsafe/unsafe.go",
          "package unsafe\n\ntype ArbitraryType int\n\nfunc Sizeof(x ArbitraryType) uintptr\n");
      for (const auto& [rel, text] : r.files) fx.write(rel, text);
      ASSERT_TRUE(fx.sync()) << r.what;
      vdata::VData vd;
      lang_server::DocVersions docs(vd.reader());
      auto at = spot_pos(fx, r.at);
      ASSERT_TRUE(at) << r.what << ": no " << r.at.text;
      const std::string uri(fx.url(r.at.rel).as_str());
      std::vector<std::string> got;
      if (r.refs) {
        auto a = provide_refs(tc.client, {{uri}, *at, {true}}, fx.snapshot(), docs.view());
        ASSERT_TRUE(a) << r.what;
        // A null answer leaves the list empty, which then differs from the wanted places and fails
        // the row. The same holds for a definition answer that is not a single Location.
        if (*a)
          for (const auto& l : **a) got.push_back(loc_where(fx, l));
      } else {
        auto a = goto_def(tc.client, {{uri}, *at}, fx.snapshot(), docs.view());
        ASSERT_TRUE(a) << r.what;
        if (*a)
          if (auto* l = std::get_if<lsp::Location>(&**a)) got.push_back(loc_where(fx, *l));
      }
      std::vector<std::string> want;
      for (const Spot& s : r.want) want.push_back(spot_where(fx, s));
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << r.what;
    }
  }

  TestClient tc;
};

// The field elems is reached in three ways: through an instance gen[int], through the receiver
// gen[T] inside the generic type's own method, and by promotion from gen[string] embedded in
// outer. All three have to lead back to the one declaration in the generic type, though each
// selection sees a different element type.
const char* const kGen =
    "package a\n\n"
    "type gen[T any] struct{ elems []T }\n\n"
    "func _(g gen[int]) { _ = g.elems }\n\n"
    "func (g *gen[T]) Len() int { return len(g.elems) }\n\n"
    "type outer struct{ gen[string] }\n\n"
    "func _(o outer) []string { return o.elems }\n";
const char* const kBox = "package b\n\ntype Box[T any] struct{ Val T }\n";
// x.Val has type int in this package, but the field is declared once, as "Val T" in b. The rows
// that use it check that the way from the instance to the generic declaration also works across
// packages, in both directions.
const char* const kBoxUse =
    "package c\n\nimport \"example.com/m/b\"\n\nfunc _(x b.Box[int]) int { return x.Val }\n";

// The first three rows go from a selection to the declaration, and the reference row goes the
// other way and has to collect all of them, so a selection that resolves to a field of the
// instance instead of the generic type's field would be lost there.
TEST_F(NavRows, FieldsOfGenericStructTypes) {
  check({
      {"a field of an instance",
       {{"a/a.go", kGen}},
       false,
       {"a/a.go", "g.|elems"},
       {{"a/a.go", "|elems []T"}}},
      {"a field in a method of the generic type",
       {{"a/a.go", kGen}},
       false,
       {"a/a.go", "g.|elems", 1},
       {{"a/a.go", "|elems []T"}}},
      {"a field through an embedded instance",
       {{"a/a.go", kGen}},
       false,
       {"a/a.go", "o.|elems"},
       {{"a/a.go", "|elems []T"}}},
      {"references of the field",
       {{"a/a.go", kGen}},
       true,
       {"a/a.go", "|elems []T"},
       {{"a/a.go", "|elems []T"},
        {"a/a.go", "g.|elems"},
        {"a/a.go", "g.|elems", 1},
        {"a/a.go", "o.|elems"}}},
      {"a field of another package's generic type",
       {{"b/b.go", kBox}, {"c/c.go", kBoxUse}},
       false,
       {"c/c.go", "x.|Val"},
       {{"b/b.go", "|Val T"}}},
      {"references of another package's generic field",
       {{"b/b.go", kBox}, {"c/c.go", kBoxUse}},
       true,
       {"b/b.go", "|Val T"},
       {{"b/b.go", "|Val T"}, {"c/c.go", "x.|Val"}}},
  });
}

// G is declared in L alone. M is a new type with the same underlying struct, and A is another name
// for M, so the keys in M{G: 1} and A{G: 2} and the selectors m.G and p.G all belong to that one
// field.
const char* const kDefined =
    "package a\n\n"
    "type L struct{ G int }\n\n"
    "type M L\n\n"
    "type A = M\n\n"
    "func _() int {\n"
    "\tm := M{G: 1}\n"
    "\tp := &A{G: 2}\n"
    "\treturn m.G + p.G\n"
    "}\n";

TEST_F(NavRows, KeysInLiteralsOfDefinedStructTypes) {
  check({
      {"a key of a defined type",
       {{"a/a.go", kDefined}},
       false,
       {"a/a.go", "M{|G"},
       {{"a/a.go", "{ |G int"}}},
      {"a key of an alias of it",
       {{"a/a.go", kDefined}},
       false,
       {"a/a.go", "A{|G"},
       {{"a/a.go", "{ |G int"}}},
      {"references of the field",
       {{"a/a.go", kDefined}},
       true,
       {"a/a.go", "{ |G int"},
       {{"a/a.go", "{ |G int"},
        {"a/a.go", "M{|G"},
        {"a/a.go", "A{|G"},
        {"a/a.go", "m.|G"},
        {"a/a.go", "p.|G"}}},
  });
}

// Types that have no name to look up: an interface written inside a type assertion, a struct of a
// local variable, and structs of two package variables, one held by value and one through a
// pointer.
const char* const kAnon =
    "package a\n\n"
    "func _(err error) error {\n"
    "\tif u, ok := err.(interface{ Unwrap() error }); ok {\n"
    "\t\treturn u.Unwrap()\n"
    "\t}\n"
    "\tv := struct{ X, Y int }{1, 2}\n"
    "\t_ = v.Y\n"
    "\treturn nil\n"
    "}\n\n"
    "var cfg struct{ Port int }\n\n"
    "var pcfg = &struct{ Host string }{}\n";
// Placed in a second file of package a, so the variable's type literal has to be found outside the
// file that holds the cursor.
const char* const kAnonUse = "package a\n\nfunc _() (int, string) { return cfg.Port, pcfg.Host }\n";
// Unnamed types of package b, selected in package c. `Twin` has the field names of `Syms` in
// another type: only the literal of the selected value's type may be answered.
const char* const kAnonExported =
    "package b\n\n"
    "import \"unsafe\"\n\n"
    "var Twin struct{ A, B string }\n\n"
    "var Syms struct {\n"
    "\tA, B int\n"
    "\tInner struct{ Deep bool }\n"
    "}\n\n"
    "var List []struct{ Item int }\n\n"
    "func Get() *struct{ Got int } { return nil }\n\n"
    "var Face interface{ Do() }\n\n"
    "type Entry = struct{ Path string }\n\n"
    "var _ = Entry{Path: \"b\"}\n\n"
    "var Text [2]struct{ Sym, Size int }\n\n"
    "var Data [2]struct{ Sym, Size int }\n\n"
    "const Pad = 64\n\n"
    "var Heap struct {\n"
    "\tCentral [4]struct {\n"
    "\t\tH   hold\n"
    "\t\tpad [Pad - unsafe.Sizeof(hold{})%Pad]byte\n"
    "\t}\n"
    "}\n\n"
    "type hold struct{ n int }\n";
// Each statement reaches a member of an unnamed type in b by another kind of expression: index,
// call, explicit dereference, nested field, alias literal, range variable. For el2 the way back
// leads through two locals, from *el to &b.Data[0], before the literal in b is reached.
const char* const kAnonImporter =
    "package c\n\n"
    "import \"example.com/m/b\"\n\n"
    "func _() {\n"
    "\tb.Syms.B = b.List[0].Item + b.Get().Got\n"
    "\t_ = b.Syms.Inner.Deep\n"
    "\t_ = (*b.Get()).Got\n"
    "\tb.Face.Do()\n"
    "\t_ = b.Twin.B\n"
    "\t_ = b.Entry{Path: \"c\"}\n"
    "\tfor _, ss := range b.Data {\n"
    "\t\t_ = ss.Sym + ss.Size\n"
    "\t}\n"
    "\tel := &b.Data[0]\n"
    "\tvar el2 = *el\n"
    "\t_ = el2.Size\n"
    "\t_ = b.Heap.Central[1].H\n"
    "}\n";
// Identical unnamed struct types in one package: a member answers the literal of the selected
// value's declaration, whichever literal comes first.
const char* const kAnonSame =
    "package a\n\n"
    "import \"unsafe\"\n\n"
    "var builtins = [...]struct {\n"
    "\tname string\n"
    "\top   int\n"
    "}{{\"len\", 1}}\n\n"
    "var unsafes = [...]struct {\n"
    "\tname string\n"
    "\top   int\n"
    "}{{\"Sizeof\", 2}}\n\n"
    "var funcCache struct{ m map[int]int }\n\n"
    "var structCache struct{ m map[int]int }\n\n"
    "const pad = 64\n\n"
    "type heap struct {\n"
    "\tcentral [4]struct {\n"
    "\t\thold hold\n"
    "\t\tpad [pad - unsafe.Sizeof(hold{})%pad]byte\n"
    "\t}\n"
    "}\n\n"
    "var heap_ heap\n\n"
    "type hold struct{ n int }\n\n"
    "func _() int {\n"
    "\tfor _, s := range &unsafes {\n"
    "\t\t_ = s.name\n"
    "\t}\n"
    "\tfirst := []struct{ k int }{}\n"
    "\tsecond := []struct{ k int }{}\n"
    "\tfor i := range second {\n"
    "\t\tv := second[i]\n"
    "\t\t_ = v.k\n"
    "\t}\n"
    "\t_ = first\n"
    "\t_ = heap_.central[0].hold.n\n"
    "\treturn structCache.m[0]\n"
    "}\n";

// In Go two struct literals with the same fields and tags are identical types, so the type alone
// cannot say which literal was meant. Several rows therefore use occurrence 1 for the wanted
// place: s ranges over unsafes, so "name string" must be the second one, and the first, in
// builtins, would be a wrong answer.
TEST_F(NavRows, MembersOfAnonymousTypes) {
  check({
      {"a method of an anonymous interface",
       {{"a/a.go", kAnon}},
       false,
       {"a/a.go", "u.|Unwrap"},
       {{"a/a.go", "{ |Unwrap() error"}}},
      {"a field of a local variable's anonymous struct",
       {{"a/a.go", kAnon}},
       false,
       {"a/a.go", "v.|Y"},
       {{"a/a.go", "X, |Y int"}}},
      {"a field of a package variable's anonymous struct",
       {{"a/a.go", kAnon}, {"a/b.go", kAnonUse}},
       false,
       {"a/b.go", "cfg.|Port"},
       {{"a/a.go", "{ |Port int"}}},
      {"a field through a pointer to an anonymous struct",
       {{"a/a.go", kAnon}, {"a/b.go", kAnonUse}},
       false,
       {"a/b.go", "pcfg.|Host"},
       {{"a/a.go", "{ |Host string"}}},
      {"a range variable over an array of a struct type that an earlier variable repeats",
       {{"a/a.go", kAnonSame}},
       false,
       {"a/a.go", "s.|name"},
       {{"a/a.go", "|name string", 1}}},
      {"a package variable whose struct type an earlier variable repeats",
       {{"a/a.go", kAnonSame}},
       false,
       {"a/a.go", "structCache.|m"},
       {{"a/a.go", "structCache struct{ |m map"}}},
      {"a local variable through an index of a slice whose type an earlier local repeats",
       {{"a/a.go", kAnonSame}},
       false,
       {"a/a.go", "v.|k"},
       {{"a/a.go", "{ |k int", 1}}},
      {"an array element whose struct has a length that Sizeof computes",
       {{"a/a.go", kAnonSame}},
       false,
       {"a/a.go", "[0].|hold"},
       {{"a/a.go", "\t|hold hold"}}},
  });
  const std::vector<std::pair<std::string, std::string>> two = {{"b/b.go", kAnonExported},
                                                                {"c/c.go", kAnonImporter}};
  // The same question across a package border. Text and Data in b have identical element types,
  // and since the code ranges over b.Data the wanted "Sym, |Size int" is occurrence 1. The last
  // row needs the array length Pad - Sizeof(hold{})%Pad to be worked out, which is 64 - 8 = 56
  // where an int takes eight bytes.
  check({
      {"a field of another package's variable",
       two,
       false,
       {"c/c.go", "Syms.|B ="},
       {{"b/b.go", "A, |B int"}}},
      {"a field of another package's variable with the same field names",
       two,
       false,
       {"c/c.go", "Twin.|B"},
       {{"b/b.go", "A, |B string"}}},
      {"a field of a field's unnamed type",
       two,
       false,
       {"c/c.go", "Inner.|Deep"},
       {{"b/b.go", "{ |Deep bool"}}},
      {"a field of a slice element",
       two,
       false,
       {"c/c.go", "[0].|Item"},
       {{"b/b.go", "{ |Item int"}}},
      {"a field of a call's result",
       two,
       false,
       {"c/c.go", "+ b.Get().|Got"},
       {{"b/b.go", "{ |Got int"}}},
      {"a field through a dereference in parentheses",
       two,
       false,
       {"c/c.go", "Get()).|Got"},
       {{"b/b.go", "{ |Got int"}}},
      {"a method of another package's unnamed interface",
       two,
       false,
       {"c/c.go", "Face.|Do"},
       {{"b/b.go", "{ |Do() }"}}},
      {"a key of a literal of an alias of a struct type",
       two,
       false,
       {"b/b.go", "Entry{|Path"},
       {{"b/b.go", "{ |Path string"}}},
      {"a key of a literal of another package's alias of a struct type",
       two,
       false,
       {"c/c.go", "Entry{|Path"},
       {{"b/b.go", "{ |Path string"}}},
      {"a range variable over another package's array of a struct type that repeats",
       two,
       false,
       {"c/c.go", "ss.|Size"},
       {{"b/b.go", "Sym, |Size int", 1}}},
      {"a variable that a dereference of another package's element initialises",
       two,
       false,
       {"c/c.go", "el2.|Size"},
       {{"b/b.go", "Sym, |Size int", 1}}},
      {"another package's array element whose struct has a length that Sizeof computes",
       two,
       false,
       {"c/c.go", "[1].|H"},
       {{"b/b.go", "\t|H   hold"}}},
  });
}

// Keys of literals that spell a parameter or a local variable in scope: a struct literal's key
// names the field, a map literal's key the variable.
const char* const kKeys =
    "package a\n\n"
    "type T struct{ x, y int }\n\n"
    "func _(x int) (*T, map[int]int, []T) {\n"
    "\ty := 2\n"
    "\treturn &T{x: x, y: y}, map[int]int{y: x}, []T{{y: y}}\n"
    "}\n";

// In "x: x" the two names are different things, the left one the field and the right one the
// parameter. In map[int]int{y: x} the key is an ordinary expression, so there y is the local. What
// the key means depends on the literal's type, also where that type is left out, as in []T{{y:
// y}}. The reference row wants just the field and its key, not the parameter or its uses.
TEST_F(NavRows, KeysThatSpellALocalVariable) {
  check({
      {"a struct literal's key that spells a parameter",
       {{"a/a.go", kKeys}},
       false,
       {"a/a.go", "&T{|x: x"},
       {{"a/a.go", "{ |x, y int"}}},
      {"a struct literal's key that spells a local variable",
       {{"a/a.go", kKeys}},
       false,
       {"a/a.go", "x, |y: y}, map"},
       {{"a/a.go", "x, |y int"}}},
      {"an elided literal's key",
       {{"a/a.go", kKeys}},
       false,
       {"a/a.go", "{{|y: y}}"},
       {{"a/a.go", "x, |y int"}}},
      {"a map literal's key",
       {{"a/a.go", kKeys}},
       false,
       {"a/a.go", "int{|y: x}"},
       {{"a/a.go", "|y := 2"}}},
      {"references from a struct literal's key",
       {{"a/a.go", kKeys}},
       true,
       {"a/a.go", "&T{|x: x"},
       {{"a/a.go", "{ |x, y int"}, {"a/a.go", "&T{|x: x"}}},
  });
}

// The import has a name of its own, so unlike the unnamed import in kA there is an identifier in
// the spec to land on and to list.
const char* const kImportName =
    "package a\n\n"
    "import fmt2 \"fmt\"\n\n"
    "func _() {\n"
    "\tfmt2.Println()\n"
    "\tfmt2.Println(1)\n"
    "}\n";

// Members of types without a name: two test tables of one shape in two functions, a package
// variable's struct used from another file beside a named type's field of the same name, and an
// unnamed interface's method.
const char* const kAnonRefs =
    "package a\n\n"
    "func TestOne() {\n"
    "\ttests := []struct {\n\t\tname string\n\t\twant int\n\t}{\n"
    "\t\t{name: \"a\", want: 1},\n\t}\n"
    "\tfor _, tt := range tests {\n\t\t_ = tt.name + tt.name\n\t}\n"
    "}\n\n"
    "func TestTwo() {\n"
    "\ttests := []struct {\n\t\tname string\n\t\twant int\n\t}{\n"
    "\t\t{name: \"b\"},\n\t}\n"
    "\tfor _, tt := range tests {\n\t\t_ = tt.name\n\t}\n"
    "}\n\n"
    "var cfg struct{ Port int }\n\n"
    "func _(x interface{ Close() error }) error { return x.Close() }\n";
// T has the same shape as the struct of cfg and a field of the same name. t.Port must stay out of
// the references of cfg.Port, so matching by field name or by shape is not enough.
const char* const kAnonRefsUse =
    "package a\n\n"
    "type T struct{ Port int }\n\n"
    "func _(t T) int {\n\tcfg.Port = 1\n\treturn cfg.Port + t.Port\n}\n";

TEST_F(NavRows, ReferencesOfMembersOfAnonymousTypes) {
  const std::vector<std::pair<std::string, std::string>> files = {{"a/a.go", kAnonRefs},
                                                                  {"a/b.go", kAnonRefsUse}};
  // The complete set for the table in TestOne, shared by three rows that start from the
  // declaration, a use and a key: the answer may not depend on where the cursor was. Two of the
  // places are on one line, "tt.name + tt.name", and the plus sign tells their needles apart.
  const std::vector<Spot> one = {{"a/a.go", "\t|name string"},
                                 {"a/a.go", "{|name: \"a\""},
                                 {"a/a.go", "tt.|name +"},
                                 {"a/a.go", "+ tt.|name"}};
  // Holds both uses in the second file but leaves out t.Port, which belongs to the named type T.
  const std::vector<Spot> port = {
      {"a/a.go", "{ |Port int"}, {"a/b.go", "cfg.|Port = 1"}, {"a/b.go", "cfg.|Port +"}};
  // The row for TestTwo is the counterpart of the first three: its table has an identical type,
  // yet none of TestOne's places may appear. Its needle "_ = tt.|name\n" matches in TestTwo alone,
  // because in TestOne the first tt.name is followed by a plus sign.
  check({
      {"a test table's field, from its declaration",
       files,
       true,
       {"a/a.go", "\t|name string"},
       one},
      {"a test table's field, from a use", files, true, {"a/a.go", "+ tt.|name"}, one},
      {"a test table's field, from a key", files, true, {"a/a.go", "{|name: \"a\""}, one},
      {"the same shape in another function",
       files,
       true,
       {"a/a.go", "{|name: \"b\""},
       {{"a/a.go", "\t|name string", 1},
        {"a/a.go", "{|name: \"b\""},
        {"a/a.go", "_ = tt.|name\n"}}},
      {"a field that no use names",
       files,
       true,
       {"a/a.go", "\t|want int"},
       {{"a/a.go", "\t|want int"}, {"a/a.go", "|want: 1"}}},
      {"a package variable's field, from another file",
       files,
       true,
       {"a/b.go", "cfg.|Port +"},
       port},
      {"a package variable's field, from its declaration",
       files,
       true,
       {"a/a.go", "{ |Port int"},
       port},
      {"definition of a package variable's field beside a named type of the same shape",
       files,
       false,
       {"a/b.go", "cfg.|Port +"},
       {{"a/a.go", "{ |Port int"}}},
      {"a method of an unnamed interface",
       files,
       true,
       {"a/a.go", "x.|Close()"},
       {{"a/a.go", "{ |Close() error"}, {"a/a.go", "x.|Close()"}}},
  });
  // Another package's unnamed types, selected in package c; `Twin` has the field names of `Syms`
  // with other types.
  const std::vector<std::pair<std::string, std::string>> two = {{"b/b.go", kAnonExported},
                                                                {"c/c.go", kAnonImporter}};
  // B occurs in both Syms and Twin, and each has to collect its own selector only. In kAnonSame
  // the two tables have identical types: the second literal gets the use s.name, while the first
  // is left with its declaration alone, as its values are written without keys and nothing selects
  // the field.
  check({
      {"another package's variable's field, from a use",
       two,
       true,
       {"c/c.go", "Syms.|B ="},
       {{"b/b.go", "A, |B int"}, {"c/c.go", "Syms.|B ="}}},
      {"another package's variable's field, from its declaration",
       two,
       true,
       {"b/b.go", "A, |B int"},
       {{"b/b.go", "A, |B int"}, {"c/c.go", "Syms.|B ="}}},
      {"a field of the same name in another shape",
       two,
       true,
       {"b/b.go", "A, |B string"},
       {{"b/b.go", "A, |B string"}, {"c/c.go", "Twin.|B"}}},
      {"a field of a call's result",
       two,
       true,
       {"b/b.go", "{ |Got int"},
       {{"b/b.go", "{ |Got int"}, {"c/c.go", "Get().|Got"}, {"c/c.go", "Get()).|Got"}}},
      {"one of two literals of the same type",
       {{"a/a.go", kAnonSame}},
       true,
       {"a/a.go", "\t|name string", 1},
       {{"a/a.go", "\t|name string", 1}, {"a/a.go", "s.|name"}}},
      {"the other literal of that type",
       {{"a/a.go", kAnonSame}},
       true,
       {"a/a.go", "\t|name string"},
       {{"a/a.go", "\t|name string"}}},
      {"a method of another package's unnamed interface",
       two,
       true,
       {"c/c.go", "Face.|Do"},
       {{"b/b.go", "{ |Do() }"}, {"c/c.go", "Face.|Do"}}},
  });
}

// The name of an import is visible in its own file only, so the whole answer lies there: the spec
// and both qualified calls. Asking from the spec and from a use must give the same three places.
TEST_F(NavRows, ReferencesFromAnImportName) {
  check({
      {"from the import spec",
       {{"a/a.go", kImportName}},
       true,
       {"a/a.go", "|fmt2 \""},
       {{"a/a.go", "|fmt2 \""}, {"a/a.go", "|fmt2.Println()"}, {"a/a.go", "|fmt2.Println(1)"}}},
      {"from a use",
       {{"a/a.go", kImportName}},
       true,
       {"a/a.go", "|fmt2.Println(1)"},
       {{"a/a.go", "|fmt2 \""}, {"a/a.go", "|fmt2.Println()"}, {"a/a.go", "|fmt2.Println(1)"}}},
  });
}

// Go allows parentheses around the receiver type, and the methods here put them in different
// places: inside the pointer, around the plain type, and around the pointer as a whole. To attach
// the method to T, the parentheses and the star have to be peeled off in whichever order they
// come.
const char* const kParenRecv =
    "package a\n\n"
    "type T struct{}\n\n"
    "func (*(T)) Method1() {}\n\n"
    "func ((T)) M() {}\n\n"
    "func (t ((*T))) N() {}\n\n"
    "func _(t *T) {\n"
    "\tt.Method1()\n"
    "\tt.M()\n"
    "\tt.N()\n"
    "}\n";

// Each method is selected on the same variable t, so a row fails if its form of receiver is not
// recognised as a method of T. The last row starts at a declaration and checks that the link also
// works from there to the call.
TEST_F(NavRows, MethodsWithParenthesisedReceivers) {
  check({
      {"definition of a method on *(T)",
       {{"a/a.go", kParenRecv}},
       false,
       {"a/a.go", "t.|Method1"},
       {{"a/a.go", "|Method1() {}"}}},
      {"definition of a method on (T)",
       {{"a/a.go", kParenRecv}},
       false,
       {"a/a.go", "t.|M()"},
       {{"a/a.go", "|M() {}"}}},
      {"definition of a method on ((*T))",
       {{"a/a.go", kParenRecv}},
       false,
       {"a/a.go", "t.|N()"},
       {{"a/a.go", "|N() {}"}}},
      {"references from the declaration",
       {{"a/a.go", kParenRecv}},
       true,
       {"a/a.go", "|Method1() {}"},
       {{"a/a.go", "|Method1() {}"}, {"a/a.go", "t.|Method1"}}},
  });
}

// References of a universe name leave out what a file's scopes (a parameter, a local type, a
// struct field and its literal key) or its package's package-level names declare under that
// name. A repeated search reads the places it kept for unchanged files, and must answer the same;
// so must a search after another file of a package gains or loses a package-level declaration
// of the name, though the file that uses it did not change.
TEST_F(NavRows, UniverseNamesLeaveOutWhatShadowsThem) {
  ProjFixture fx;
  fx.write("s/s.go",
           "package s\n\nimport . \"strings\"\n\n"
           "type S struct{ string int }\n\n"
           "func f(bool int) int { return bool }\n\n"
           "func g(x []int) bool {\n\ttype string = int\n\tvar y string = len(x)\n"
           "\t_ = S{string: y}\n\treturn ToUpper(\"\") == \"\"\n}\n\n"
           "func h(x []int) (bool, string) { return len(x) > 0, \"\" }\n");
  fx.write_std("strings/strings.go",
               "package strings\n\nfunc ToUpper(s string) string { return s }\n");
  // Where the universe names are declared, as in the toolchain's sources.
  fx.write_std("builtin/builtin.go",
               "package builtin\n\ntype bool bool\n\ntype string string\n\ntype Type int\n\n"
               "func len(v Type) int\n");
  // t.go declares a len of its own for the whole package, so the call in t2.go does not mean the
  // universe's len at first. That call is the one whose meaning changes later in this test while
  // its file stays the same.
  fx.write("t/t.go", "package t\n\nfunc len(x []int) int { return 0 }\n");
  fx.write("t/t2.go", "package t\n\nfunc k(x []int) int { return len(x) }\n");
  ASSERT_TRUE(fx.sync());
  // The lambdas hold the fixture by reference, and each search takes a new snapshot, so after a
  // write and a sync() the same calls see the changed workspace.
  const auto refs_of = [&](const Spot& at) { return refs_in_workspace(fx, at); };
  const auto wheres = [&](const std::vector<Spot>& spots) { return sorted_wheres(fx, spots); };
  const Spot len_at{"s/s.go", "return |len(x) > 0"};
  // s.go does not redeclare len, so both calls count. For bool the parameter of f and its use are
  // left out, and the result types of g and h remain. For string the field, the local alias in g
  // and the literal key are left out, and just the result type of h remains.
  const std::vector<std::string> lens =
      wheres({{"s/s.go", "= |len(x)"}, {"s/s.go", "return |len(x) > 0"}});
  const std::vector<std::string> bools =
      wheres({{"s/s.go", "int) |bool {"}, {"s/s.go", "(|bool, string)"}});
  const std::vector<std::string> strings = wheres({{"s/s.go", "bool, |string)"},
                                                   {"strings/strings.go", "s |string)"},
                                                   {"strings/strings.go", ") |string {"}});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(refs_of(len_at), lens) << round;
    EXPECT_EQ(refs_of({"s/s.go", "(|bool, string)"}), bools) << round;
    std::vector<std::string> got = refs_of({"s/s.go", "bool, |string)"});
    // Entries of the strings package are removed from both lists, so this comparison covers the
    // workspace's own uses and not those in the standard library's file.
    std::erase_if(got, [](const std::string& w) { return w.starts_with("strings/"); });
    std::vector<std::string> want = strings;
    std::erase_if(want, [](const std::string& w) { return w.starts_with("strings/"); });
    EXPECT_EQ(got, want) << round;
  }
  // t.go no longer declares len: t2.go, unchanged, now uses the universe's.
  fx.write("t/t.go", "package t\n\nfunc other() {}\n");
  // A written file takes part in the search only after sync(), so each change in this test is
  // followed by one before the next answer is compared.
  ASSERT_TRUE(fx.sync());
  std::vector<std::string> more = lens;
  more.push_back(spot_where(fx, {"t/t2.go", "return |len(x)"}));
  // The added place is at the end of the list, while refs_in_workspace() returns a sorted one, so
  // the order has to be restored before comparing.
  std::sort(more.begin(), more.end());
  EXPECT_EQ(refs_of(len_at), more);
  // ... and declares it again.
  fx.write("t/t.go", "package t\n\nfunc len(x []int) int { return 0 }\n");
  ASSERT_TRUE(fx.sync());
  // Has to equal the first answer exactly. A place in t2.go kept from the search before would show
  // up here as a surplus entry.
  EXPECT_EQ(refs_of(len_at), lens);
}

// References of universe names where a file's text tells them apart without binding: a file
// that spells the name only as plain references is read from its identifiers, one that spells it
// otherwise in some declarations is bound in those declarations alone, and one whose imports
// spell it is bound whole. Selectors, field and method names, literal keys, locals, parameters,
// an imported package's name and package-level names of another file all stay out; embedded
// fields and type switch cases stay in. Each search runs twice (the second reads kept places),
// and again after another file of the package gains and loses a package-level declaration.
TEST_F(NavRows, UniverseNamesFromPlainUses) {
  ProjFixture fx;
  // Declares len, bool, string and cap as fields or as a method, which does not hide the
  // universe's names from plain uses in the same file: in "t.len + len(t.string)" the first len is
  // the field and the second the builtin. The last line does the same with cap and t.cap().
  fx.write("p/a.go",
           "package p\n\ntype T struct {\n\tlen  int\n\tbool bool\n\tstring\n}\n\n"
           "func (T) cap() int { return 0 }\n\n"
           "func (t T) size() int { return t.len + len(t.string) }\n\n"
           "func use(t T, x any) bool {\n\tswitch x.(type) {\n\tcase bool:\n\t\treturn t.bool\n"
           "\t}\n\treturn cap(make([]int, t.cap())) > 0\n}\n");
  // One file with the name shadowed in one function and plain in another: inside shadow, len is a
  // local and bool a parameter, whereas plain uses the universe's. The parameter's type and the
  // result type string in the inner function still count, since nothing there declares string.
  fx.write("p/b.go",
           "package p\n\nfunc shadow(x []int) int {\n\tlen := 2\n"
           "\tf := func(bool string) string { return bool }\n\t_ = f\n\treturn len\n}\n\n"
           "func plain(x []int) (bool, string) { return len(x) > 0, \"\" }\n\n"
           "func keys() T { return T{len: 1, bool: true} }\n");
  // The import takes the name len for this file, so len.ToUpper is no use of the builtin. The call
  // of cap in the same function still is one.
  fx.write("p/c.go",
           "package p\n\nimport len \"strings\"\n\n"
           "func c(x []int) int { _ = len.ToUpper; return cap(x) }\n");
  // A package of its own with nothing that shadows cap, so this use stays in the answer when
  // package p declares the name later. The search for cap starts here for that reason.
  fx.write("q/q.go", "package q\n\nfunc q(x []int) int { return cap(x) }\n");
  fx.write_std("strings/strings.go",
               "package strings\n\nfunc ToUpper(s string) string { return s }\n");
  fx.write_std("builtin/builtin.go",
               "package builtin\n\ntype bool bool\n\ntype string string\n\ntype Type int\n\n"
               "func len(v Type) int\n\nfunc cap(v Type) int\n");
  ASSERT_TRUE(fx.sync());
  const auto refs_of = [&](const Spot& at) { return refs_in_workspace(fx, at); };
  const auto wheres = [&](const std::vector<Spot>& spots) { return sorted_wheres(fx, spots); };
  struct Row {
    const char* what;
    Spot at;
    std::vector<Spot> want;
  };
  const Spot cap_at{"q/q.go", "return |cap(x)"};
  // The rows are compared as complete lists, so every use that has to stay out is checked by its
  // absence. The cap row must remain the last one, because the end of the test takes its wanted
  // places through rows.back().
  const std::vector<Row> rows = {
      {"len: not a field, a selector, a local, a key or an imported package",
       {"p/b.go", "return |len(x) > 0"},
       {{"p/a.go", "+ |len(t.string)"}, {"p/b.go", "return |len(x) > 0"}}},
      {"bool: a field's type and a type switch case, not a parameter or a key",
       {"p/b.go", "(|bool, string)"},
       {{"p/a.go", "bool |bool\n"},
        {"p/a.go", "x any) |bool {"},
        {"p/a.go", "case |bool:"},
        {"p/b.go", "(|bool, string)"}}},
      {"string: an embedded field and types, not a selector",
       {"p/b.go", "bool, |string)"},
       {{"p/a.go", "\t|string\n}"},
        {"p/b.go", "func(bool |string)"},
        {"p/b.go", "string) |string {"},
        {"p/b.go", "bool, |string)"}}},
      {"cap: calls, not a method's name or selector",
       cap_at,
       {{"p/a.go", "return |cap(make"},
        {"p/c.go", "return |cap(x)"},
        {"q/q.go", "return |cap(x)"}}},
  };
  for (int round = 0; round < 2; ++round)
    for (const Row& r : rows) EXPECT_EQ(refs_of(r.at), wheres(r.want)) << r.what << " " << round;
  // A package-level cap in a new file of p takes every cap of p from the universe ...
  fx.write("p/d.go", "package p\n\nvar cap = 0\n");
  // The new variable is in d.go, but it covers the whole package, so the calls in a.go and c.go
  // drop out although neither file was touched. Only the use in q is left.
  ASSERT_TRUE(fx.sync());
  EXPECT_EQ(refs_of(cap_at), wheres({{"q/q.go", "return |cap(x)"}}));
  // ... until it goes again.
  fx.write("p/d.go", "package p\n\nvar other = 0\n");
  ASSERT_TRUE(fx.sync());
  // After cap is gone from d.go the three original places must come back, which shows that the
  // shorter answer was not kept for the unchanged files of p.
  EXPECT_EQ(refs_of(cap_at), wheres(rows.back().want));
}

}  // namespace
}  // namespace nav_tests
