// Each inspection over small workspaces: exact messages, ranges, severities and data.

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/core/base/memory.hpp"
#include "core/fs/tests/log_capture.hpp"

#include "go/checkers/assign.hpp"
#include "go/checkers/broken_refs.hpp"
#include "go/checkers/data_flow.hpp"
#include "go/checkers/depr_refs.hpp"
#include "go/checkers/local.hpp"
#include "go/checkers/parse.hpp"
#include "go/checkers/shadow_decls.hpp"
#include "go/checkers/tests/check_fixture.hpp"
#include "go/checkers/top_level.hpp"
#include "go/checkers/unused_imports.hpp"

namespace qelvish::go_checkers {
namespace {

using testing::Files;
using testing::Workspace;
using V = std::vector<std::string>;

// The node a diagnostic's data names, as "Kind 'text'".
std::string data_node(const Workspace& ws, const std::string& rel, const go_checker::Diag& d) {
  // Precondition: rel names a file the workspace can find, since c is dereferenced below without a
  // test. The callers pass the file they have just checked.
  auto c = ws.ctx(rel);
  const auto& j = d.data.get();
  // Data that is not a plain node id, such as the object an unused write carries, comes back as
  // its JSON text, so a failed comparison shows what was there instead.
  if (!j.is_number_unsigned()) return "no node: " + j.dump();
  // An id is looked up together with the file's URL. The node's quoted text is what callers
  // compare with the text under the diagnostic's range, which ties the data to the range.
  auto n = c->pack.node_at(c->file.url(), core::NodeId{j.get<std::uint32_t>()});
  if (!n) return "dead node";
  return "'" + n->text_string() + "'";
}

TEST(ParseChecker, NodesThenRecordedErrors) {
  // bad.go is broken in three places: an index bracket left open, a number as an interface
  // element, and a string that runs to the end of its line without a closing quote. ok.go is the
  // control that must give nothing.
  Workspace ws(Files{
      {"ok.go", "package p\n\nfunc f() {}\n"},
      {"bad.go",
       "package p\n\nfunc g() {\n\tx := [1, 2\n}\n\ntype I interface{ 1 }\n\nvar s = \"abc\n"},
  });
  EXPECT_EQ(ws.check_with<ParseChecker>("ok.go").shown(), V{});
  auto got = ws.check_with<ParseChecker>("bad.go");
  // Every recorded syntax error is shown, lexical ones included ("Closing quote is expected").
  const auto shown = got.shown();
  // The loops below pass over an empty list without a failure, so emptiness is ruled out first.
  ASSERT_FALSE(shown.empty());
  bool invalid_elem = false, closing_quote = false;
  for (const auto& s : shown) {
    // The flags gather over the whole list, so neither the position nor the number of these
    // messages is fixed, just that each turns up somewhere.
    invalid_elem |= s.find("Invalid interface element") != std::string::npos;
    closing_quote |= s.find("Closing quote is expected") != std::string::npos;
  }
  EXPECT_TRUE(invalid_elem) << ::testing::PrintToString(shown);
  EXPECT_TRUE(closing_quote) << ::testing::PrintToString(shown);
  // Recorded errors are points and come after the node diagnostics.
  bool seen_point = false;
  // Checks the order with one flag: after the first zero-length diagnostic, one with a length
  // fails the test. Lengths 4, 1, 0, 0 would pass, while 4, 0, 1 would fail at the last.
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
  // show() puts the covered text in quotes before the offset, so an empty pair of quotes means
  // that the first diagnostic is a point. The comma missing between the two parameters has no text
  // to cover.
  EXPECT_EQ(got.shown()[0].substr(0, 3), "''@");
  // Matches just the middle of the message, a quoted token followed by "is", so the test does not
  // depend on which tokens the parser lists.
  EXPECT_NE(got.diags[0].message.find("' is "), std::string::npos) << got.diags[0].message;
}

TEST(BrokenRefsChecker, UnresolvedIdentifiersOfThisFile) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport \"net/url\"\n\nfunc f() int {\n\tu := url.URL{}\n\t_ = u.Path\n"
       "\treturn y + y + g()\n}\n"},
      {"b.go", "package p\n\nfunc g() int { return z }\n"},
  });
  // The call g() resolves to b.go, and url.URL and its field Path resolve through the import, so
  // just the two uses of y remain. The z in b.go is broken too but must not show up here: findings
  // belong to the checked file.
  auto got = ws.check_with<BrokenRefsChecker>("a.go");
  EXPECT_EQ(got.shown(), (V{"'y'@80 Unresolved Reference [broken.ref]",
                            "'y'@84 Unresolved Reference [broken.ref]"}));
  ASSERT_EQ(got.diags.size(), 2u);
  // The two findings have the same text and message, so their node ids are what tells them apart;
  // equal ids would send both to one place in the file.
  EXPECT_NE(got.diags[0].data.get(), got.diags[1].data.get());
  EXPECT_EQ(data_node(ws, "a.go", got.diags[0]), "'y'");
  // The typed accessor must agree with the raw JSON number, as both are ways to read the same id.
  EXPECT_EQ(got.diags[0].broken_ref_node(),
            core::NodeId{got.diags[0].data.get().get<std::uint32_t>()});
  EXPECT_EQ(ws.check_with<BrokenRefsChecker>("b.go").shown(),
            (V{"'z'@33 Unresolved Reference [broken.ref]"}));
}

// Names of cgo's pseudo-package "C" come from the C preamble: neither the import nor the names
// selected from it are errors, the file's other names still are.
TEST(Checkers, CgoPseudoPackageIsNoError) {
  // a.go uses C names as a type, a call, a conversion and a struct whose fields are selected, even
  // through a chain such as r.ai_next.ai_flags. The undeclared y in the same return statement
  // proves that the checker still looks at the file. b.go imports "C" without naming it at all,
  // which must not count as an unused import.
  Workspace ws(Files{
      {"a.go",
       "package p\n\n// #include <stdlib.h>\nimport \"C\"\n\nimport \"unsafe\"\n\n"
       "var n C.size_t\n\nfunc f(s string) C.int {\n\tp := C.CString(s)\n"
       "\tdefer C.free(unsafe.Pointer(p))\n\treturn C.int(n) + y\n}\n\n"
       "func g(r *C.struct_addrinfo) (int, C.int) {\n\tvar h C.struct_addrinfo\n"
       "\treturn int(r.ai_family), h.ai_flags + r.ai_next.ai_flags\n}\n"},
      {"b.go", "package p\n\n// #include <stdio.h>\nimport \"C\"\n"},
  });
  EXPECT_EQ(ws.check_with<BrokenRefsChecker>("a.go").shown(),
            (V{"'y'@175 Unresolved Reference [broken.ref]"}));
  // Both files go through both checkers: a.go for an import that is used, b.go for one that is
  // there for its preamble alone.
  for (const char* f : {"a.go", "b.go"}) {
    EXPECT_EQ(ws.check_with<TopLevelChecker>(f).shown(), V{}) << f;
    EXPECT_EQ(ws.check_with<UnusedImportsChecker>(f).shown(), V{}) << f;
  }
}

TEST(UnusedImportsChecker, Table) {
  // Each source is put behind "package p" and a blank line, 11 bytes, so offsets count from there:
  // in a single import the path starts at 11 + 7 = 18, after the word import and a space. With a
  // dot or a name in front, the range starts at that instead and covers the whole spec. A blank
  // import is never reported, as it is there for its side effects.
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
    // A new workspace for each row keeps the declarations of one source from resolving names in
    // the next.
    Workspace ws(Files{{"a.go", "package p\n\n" + src}});
    auto got = ws.check_with<UnusedImportsChecker>("a.go");
    EXPECT_EQ(got.shown(), want) << src;
    // The node named by the data must span the same text as the range. For the dot import that is
    // the whole spec, dot included, and not just the path.
    for (const auto& d : got.diags)
      EXPECT_EQ(data_node(ws, "a.go", d), "'" + got.text.substr(d.start, d.len) + "'");
  }
}

// A file past the size whose function bodies are skipped: its only import is used in a body and
// its function returns there. No checker may report what it cannot see: the import is not
// unused, the function does not lack a return, and nothing else is said about it either.
TEST(Checkers, NothingFromBodiesOfAFileWithSkippedBodies) {
  // The helper takes the head and the function text and builds a file large enough for its bodies
  // to be skipped. The size limit stays in one place that way, and the test holds when it changes.
  const std::string big = go_proj::testing::skipped_bodies_text(
      "package p\n\nimport \"fmt\"\n\n", "func Big() int { fmt.Println(); return 1 }\n");
  Workspace ws(
      Files{{"big.go", big}, {"small.go", "package p\n\nfunc small() int { return Big() }\n"}});
  auto ctx = ws.ctx("big.go");
  ASSERT_TRUE(ctx);
  // Without this the test could pass for the wrong reason: if the bodies were parsed, the import
  // would be in use and the return would be present, and an empty result would say nothing about
  // skipped bodies.
  ASSERT_TRUE(ctx->file.bodies_skipped());
  // The data-flow checker has both of its reports switched on, so that neither is silent merely
  // because it is off.
  const go_checker::CheckerList all{std::make_shared<const UnusedImportsChecker>(),
                                    std::make_shared<const BrokenRefsChecker>(),
                                    std::make_shared<const DataFlowChecker>(true, true),
                                    std::make_shared<const DeprRefsChecker>(),
                                    std::make_shared<const ShadowDeclChecker>(),
                                    std::make_shared<const TopLevelChecker>(),
                                    std::make_shared<const AssignChecker>(),
                                    std::make_shared<const LocalChecker>(),
                                    std::make_shared<const ParseChecker>()};
  EXPECT_EQ(ws.check("big.go", all).shown(), V{});
  // The signature of Big is still known although its body is not, so a call from a normal file of
  // the package must resolve and fit the int result.
  EXPECT_EQ(ws.check("small.go", all).shown(), V{});
}

TEST(ShadowDeclChecker, Table) {
  // sev=1 marks a severity other than plain error. A := that repeats a name of its own scope, as
  // in "x, y := 2, 3" after "x := 1", assigns to the old x and shadows nothing, while the same
  // name in an inner block does. An inner err over an outer one is left unreported. For a type
  // parameter the range covers its constraint too, "T any". The last row shows that function
  // literals in package variables are searched as well.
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
    // The data must name the node under the range: the bare name for a variable, the whole
    // declaration for a type parameter.
    for (const auto& d : got.diags)
      EXPECT_EQ(data_node(ws, "a.go", d), "'" + got.text.substr(d.start, d.len) + "'");
  }
}

// One checker serves the files of a package with the scopes it kept for the package, and a
// changed package (a workspace whose b.go no longer declares x) with new ones.
TEST(ShadowDeclChecker, KeptScopesFollowThePackage) {
  // One instance is shared through the whole test, since what it keeps between calls is the thing
  // under test. check_with would make a new checker each time and hide it.
  const auto checker = std::make_shared<const ShadowDeclChecker>();
  const go_checker::CheckerList list{checker};
  const std::string a = "package p\n\nfunc f() {\n\tx := 1\n\t_ = x\n}\n";
  const std::string b = "package p\n\nvar x int\n\nfunc g(x int) {}\n";
  Workspace ws(Files{{"a.go", a}, {"b.go", b}});
  EXPECT_EQ(ws.check("a.go", list).shown(),
            V{"'x'@23 Declaration shadows variable x [shadow.decl] sev=1"});
  // The parameter x of g is judged against the same package variable as the local x in a.go, so
  // both files must see the one set of package scopes.
  EXPECT_EQ(ws.check("b.go", list).shown(),
            V{"'x'@29 Declaration shadows variable x [shadow.decl] sev=1"});
  const auto c = ws.ctx("a.go");
  ASSERT_TRUE(c);
  const auto stubs = c->snapshot.stub_provider();
  // Held on to so that later calls can be compared with it. Asked twice for an unchanged package,
  // the checker must hand back the same scopes and not build them again.
  const auto kept = checker->scopes_for(c->pack, stubs);
  EXPECT_EQ(kept, checker->scopes_for(c->pack, stubs));

  // The changed package's scopes replace the older version's: those are not kept (they would
  // hold the old trees), and asking for them again makes new ones that still answer right.
  Workspace changed(Files{{"a.go", a}, {"b.go", "package p\n\nfunc g(x int) {}\n"}});
  // The text of a.go is the same as before, and just b.go has lost its variable. A checker still
  // answering from the older scopes would report x at 23 here.
  EXPECT_EQ(changed.check("a.go", list).shown(), V{});
  EXPECT_EQ(changed.check("b.go", list).shown(), V{});
  // This call also puts the first package back in the place of the changed one, so the check after
  // it runs on rebuilt scopes and must find the same shadowing as at the start.
  EXPECT_NE(checker->scopes_for(c->pack, stubs), kept);
  EXPECT_EQ(ws.check("a.go", list).shown(),
            V{"'x'@23 Declaration shadows variable x [shadow.decl] sev=1"});

  // A release of free memory empties what the checker keeps.
  const auto before_release = checker->scopes_for(c->pack, stubs);
  // The scopes were asked for just before and the package has not changed, so if they come back
  // different, the release is what dropped them.
  memory::release_free_memory();
  EXPECT_NE(checker->scopes_for(c->pack, stubs), before_release);
}

TEST(DeprRefsChecker, DeprecatedDeclarations) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport \"strings\"\n\n// Old is old.\n//\n// Deprecated: use New.\n"
       "type Old int\n\nfunc f(o Old) Old {\n\tvar x Old\n\t_ = x\n\treturn "
       "Old(strings.Title(\"\")[0])\n}\n"},
  });
  // Uses are reported, the declaration is not: "type Old" has its name at 76, and the first
  // finding is the parameter type at 94. The conversion Old(...) counts as a use as well. The
  // message is the Deprecated paragraph without the rest of the doc comment, and for strings.Title
  // the range is just the selected name.
  auto got = ws.check_with<DeprRefsChecker>("a.go");
  EXPECT_EQ(got.shown(), (V{"'Old'@94 Deprecated: use New. [depr.ref] sev=1",
                            "'Old'@99 Deprecated: use New. [depr.ref] sev=1",
                            "'Old'@112 Deprecated: use New. [depr.ref] sev=1",
                            "'Old'@131 Deprecated: use New. [depr.ref] sev=1",
                            "'Title'@143 Deprecated: use cases.Title. [depr.ref] sev=1"}));
  // The Deprecated tag must be on each finding, beside the severity that show() prints, since
  // show() leaves tags out.
  for (const auto& d : got.diags) {
    EXPECT_EQ(d.tags, std::vector<go_checker::DiagTag>{go_checker::DiagTag::Deprecated});
    EXPECT_EQ(data_node(ws, "a.go", d), "'" + got.text.substr(d.start, d.len) + "'");
  }
}

TEST(TopLevelChecker, Rules) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport (\n\t\"fmt\"\n\t\"nowhere/x\"\n\t`net/url`\n)\n\n"
       "func init()\nfunc init(a int) {}\nfunc init() int { return 0 }\nfunc main(a int) {}\n"
       "type T int\n\nfunc (T) init() {}\nfunc (T) M() {}\nfunc (*T) M() {}\n"
       "func (t T) N() {}\nfunc (T) N() {}\n\nvar V, _ = 1, 2\nvar V2 = 0\n"},
      {"b.go", "package p\n\nvar V = 3\n\nfunc init() {}\n\nvar _ = 0\n"},
      {"c.go", "//go:build !ignore\n\npackage p\n\nvar V2 = 1\n"},
      {"d.go", "//go:build ignore\n\npackage p\n\nvar V = 4\n"},
      {"e.go", "package q\n\nvar V = 5\n"},
      {"f.go", "var W = 1\n"},
  });
  // Findings come grouped by rule and not by position: imports, then init functions, then repeated
  // names, then repeated methods, which is why N at 210 follows V2 at 254. The three bad forms of
  // init lack a body, take a parameter or return a result. A method named init is no init
  // function, and main with a parameter is fine in a package not called main.
  EXPECT_EQ(ws.check_with<TopLevelChecker>("a.go").shown(),
            (V{"'\"nowhere/x\"'@28 Can't find a package with 'nowhere/x' path",
               "''@54 Invalid init function", "''@66 Invalid init function",
               "''@86 Invalid init function", "'V'@238 Duplicate declaration name",
               "'V2'@254 Duplicate declaration name", "'N'@210 Duplicate method in T",
               "'N'@226 Duplicate method in T"}));
  // b.go also has an init and a blank variable, and a.go has both as well. Neither counts as a
  // repeated name: a package may have several init functions, and the blank name declares nothing.
  EXPECT_EQ(ws.check_with<TopLevelChecker>("b.go").shown(),
            (V{"'V'@15 Duplicate declaration name"}));
  // A built file with a build constraint repeats a name like any other; a file the build leaves
  // out is never checked with the others.
  EXPECT_EQ(ws.check_with<TopLevelChecker>("c.go").shown(),
            (V{"'V2'@35 Duplicate declaration name"}));
  EXPECT_EQ(ws.check_with<TopLevelChecker>("d.go").shown(), V{});
  // Another clause: reported, and its names are not counted (but its own are collected).
  EXPECT_EQ(ws.check_with<TopLevelChecker>("e.go").shown(),
            (V{"'q'@8 Unexpected package name (p expected)", "'V'@15 Duplicate declaration name"}));
  // Without a package clause there is no text to point at, so the finding is a point at the start
  // of the file.
  EXPECT_EQ(ws.check_with<TopLevelChecker>("f.go").shown(), (V{"''@0 No package declaration"}));
}

TEST(TopLevelChecker, MainPackageAndHelpers) {
  // Two folders make two packages, so the two main functions do not clash. The parameter is what
  // makes the first one invalid; the second has no body, which this checker accepts for main
  // although it reports the like for init.
  Workspace ws(Files{{"cmd/main.go", "package main\n\nfunc main(args []string) {}\n"},
                     {"cmd2/main.go", "package main\n\nfunc main()\n"}});
  EXPECT_EQ(ws.check_with<TopLevelChecker>("cmd/main.go").shown(),
            (V{"''@14 Invalid main function"}));
  EXPECT_EQ(ws.check_with<TopLevelChecker>("cmd2/main.go").shown(), V{});
}

TEST(AssignChecker, Table) {
  // A wrong count is reported over the whole variable spec, a wrong type over the value alone.
  // With more names than values the message says so; "a int = 1, 2" gets the general one. A typed
  // value needs an identical type unless one side is unnamed or an interface, so an int does not
  // fit N, while the untyped "lit" fits S. A channel may lose a direction but not gain one.
  // Messages print rune as int32, its underlying name, also where a variable got that type by
  // default from ' '.
  const std::vector<std::pair<std::string, V>> cases = {
      {"func f() { var a, b int = 1; _, _ = a, b }\n",
       {"'a, b int = 1'@26 Number of values on the left is more than on the right"}},
      {"func f() { var a int = 1, 2; _ = a }\n",
       {"'a int = 1, 2'@26 Number of values on the left and on the right doesn't match"}},
      {"func f() { var i int = \"s\"; _ = i }\n",
       {"'\"s\"'@34 Not assignable: untyped string -> int [not.assignable]"}},
      {"type N int\n\nfunc f(i int) { var n N = i; _ = n }\n",
       {"'i'@49 Not assignable: int -> N [not.assignable]"}},
      {"type S string\n\nfunc f(s string) { var x S = s; _ = x }\n",
       {"'s'@55 Not assignable: string -> S [not.assignable]"}},
      {"type S string\n\nfunc f() { var x S = \"lit\"; _ = x }\n", {}},
      {"func f() { var x float64 = 1; var c complex128 = 1.5; _, _ = x, c }\n", {}},
      {"func f() { var p *int = nil; var s []int = nil; var m map[int]int = nil; _, _, _ = p, s, m "
       "}\n",
       {}},
      {"type R struct{}\n\nfunc f() { var r R = nil; _ = r }\n",
       {"'nil'@49 Not assignable: nil -> R [not.assignable]"}},
      {"func f(c chan int, r <-chan int) { var x <-chan int = c; var y chan int = r; _, _ = x, y "
       "}\n",
       {"'r'@85 Not assignable: <-chan int -> chan int [not.assignable]"}},
      {"type I interface{ M() }\ntype A struct{}\n\nfunc (A) M() {}\n\ntype B struct{}\n\n"
       "func f() { var i I = A{}; var j I = B{}; _, _ = i, j }\n",
       {"'B{}'@122 Not assignable: B -> I [not.assignable]"}},
      {"func g[T ~int | ~string](x T) {}\n\nfunc f() { g(1) }\n", {}},
      {"func f(xs []int) { for i := 0; i < len(xs); i++ { _ = xs[i] } }\n", {}},
      // An untyped constant shifted by a variable takes the type its context wants; a typed
      // operand keeps its own.
      {"func f(n uint, y int) { var x int32 = 1<<n - 1; var z int32 = y << n; _, _ = x, z }\n",
       {"'y << n'@73 Not assignable: int -> int32 [not.assignable]"}},
      {"import \"unsafe\"\n\nfunc f(n int64) {\n\tvar x unsafe.IntegerType = n\n"
       "\tvar y unsafe.ArbitraryType = \"s\"\n\tvar z unsafe.IntegerType = \"s\"\n\t_, _, _ = x, "
       "y, z\n}\n",
       {"'\"s\"'@138 Not assignable: untyped string -> unsafe.IntegerType [not.assignable]"}},
      {"func f(n uint, u uint64) { var x uint64 = u & (1<<n - 1); _ = x }\n", {}},
      // Rune constants are untyped numbers: assignable to any numeric type, defaulting to rune.
      {"func f() { var b byte = 'a'; var f float64 = 'a' + 1; var r rune = 'a' * 2; _, _, _ = b, "
       "f, r }\n",
       {}},
      {"const eof = -1\nconst bad = '\\uFFFD'\n\nfunc f() { c := 'a'; var r rune = c; var s int32 "
       "= "
       "bad + eof; _, _ = r, s }\n",
       {}},
      {"func f() { var r rune = 'a'; var i int = r; c := ' '; var j int = c; _, _ = i, j }\n",
       {"'r'@52 Not assignable: int32 -> int [not.assignable]",
        "'c'@77 Not assignable: int32 -> int [not.assignable]"}},
      {"type flag bool\n\nconst (\n\tno flag = false\n\tyes      = true\n)\n\nfunc g(flag) {}\n\n"
       "func f(b bool) { var x flag = true; g(yes); g(false); var y flag = b; _, _ = x, y }\n",
       {"'b'@156 Not assignable: bool -> flag [not.assignable]"}},
      // A condition of a named boolean type is valid; one of another type is not.
      {"type debugT bool\n\nfunc (d debugT) p(n int) {\n\tif d {\n\t}\n\tfor d && true "
       "{\n\t}\n\tif n {\n\t}\n}\n",
       {"'n'@91 Not assignable: int -> bool [not.assignable]"}},
      {"func f() { var s string = 'a'; _ = s }\n",
       {"''a''@37 Not assignable: untyped rune -> string [not.assignable]"}},
  };
  for (const auto& [src, want] : cases) {
    Workspace ws(Files{{"a.go", "package p\n\n" + src}});
    // The result is compared as a whole, so a row with one bad and one good assignment also proves
    // that the good one stays silent.
    EXPECT_EQ(ws.check_with<AssignChecker>("a.go").shown(), want) << src;
  }
}

TEST(LocalChecker, Table) {
  // Offsets include the 11 bytes of the package clause. Of several default clauses the first is
  // accepted and the later ones are reported: with defaults at 40, 50 and 60, the findings are at
  // 50 and 60. Where a built-in has too many arguments the extra one is marked; where it has too
  // few, the call or the name is. The special forms append(b, "x"...) and copy(b, s) from a string
  // are valid for byte slices alone. A package function named len hides the built-in, so the
  // built-in's rules must not be applied to its calls.
  const std::vector<std::pair<std::string, V>> cases = {
      {"func f() { a, b := 1, 2; a, b := 3, 4; _, _ = a, b }\n",
       {"'a, b := 3, 4'@36 Should define at least one new variable"}},
      {"func f() { a := 1; a, b := 3, 4; _, _ = a, b }\n", {}},
      // A type-switch guard declares its name anew, also one the init statement declared.
      {"func f() { switch e := recover(); e := e.(type) {\n\tcase error:\n\t\t_ = e\n\t} }\n", {}},
      {"func f() { x, y := 1, 2; x, y += 1; x += 1, 2; _, _ = x, y }\n",
       {"'x, y'@36 Should be exactly one value", "'1, 2'@52 Should be exactly one value"}},
      {"type N int\n\nfunc f(s string, n N, m map[string]int) { s++; n++; m[s]++ }\n",
       {"'s'@65 Numeric type is expected"}},
      {"func f[T ~int | ~float64](x T) { x++ }\n", {}},
      {"func f[T any](x T) { x++ }\n", {"'x'@32 Numeric type is expected"}},
      {"type T int\n\nfunc g() {}\n\nfunc f() { defer g; go g(); defer T(1); go func() {}() }\n",
       {"'g'@53 Defer should have exactly one call expression",
        "'T(1)'@70 Defer should have exactly one call expression"}},
      {"func f(x int) {\n\tswitch x {\n\tcase 1:\n\t\tfallthrough // next\n\tcase "
       "2:\n\t\tfallthrough\n\t}\n}\n",
       {"'fallthrough'@81 Can't put fallthrough here"}},
      {"func f(n int) { for i := 0; i < n; j := 1 {} }\n",
       {"'j := 1'@46 Can't put short var decl here"}},
      {"func f(x int) {\n\tswitch x {\n\tdefault:\n\tdefault:\n\tdefault:\n\t}\n}\n",
       {"'default:'@50 Too many default cases", "'default:'@60 Too many default cases"}},
      {"func f() { _ = new(); _ = make(); _ = new(1); _ = new(int, 1) }\n",
       {"'new()'@26 'new' should have one type argument",
        "'make()'@37 'make' should have one type argument",
        "'new(1)'@49 The first argument to 'new' should be a type", "'1'@70 Unexpected argument"}},
      {"func f(g float64) { _ = make([]int); _ = make([]int, 1, 2, 3); _ = make([]int, 1.5); _ = "
       "make([]int, g); _ = make(int) }\n",
       // 1.5 is truncated to int: Go rejects it as a size.
       {"'3'@70 Unexpected argument", "'1.5'@90 Invalid argument", "'g'@112 Invalid argument",
        "'int'@125 Can't use this type with 'make'"}},
      {"func f(m map[int]int) { _ = len(5); _ = len(\"abc\"); _ = cap(m); _ = len(m) }\n",
       {"'5'@43 Invalid 'len' argment", "'m'@71 Invalid 'cap' argment"}},
      {"func f(b []byte, s, t []int) { _ = append(); _ = append(b, \"x\"...); _ = append(s, t...); "
       "_ = append(s, 1, t...) }\n",
       {"'append'@46 'append' should have at least one argument",
        "'t'@117 Invalid 'append' argment"}},
      // A slice of a defined type spread after a comment.
      {"type B []int\n\nfunc f() { _ = append(B{2} /* two */, B{3} /* three */ ...) }\n", {}},
      {"func f(m map[int]int, s []int) { delete(m); delete(s, 1); delete(m, \"k\") }\n",
       {"'delete'@44 'delete' should have exactly two arguments", "'s'@62 should be a map",
        "'\"k\"'@79 Incompatible type"}},
      {"func f(a float32, b float64) { _ = complex(1.0, 2.0); _ = complex(a, b); _ = complex() }\n",
       {"'b'@80 Invalid 'complex' argment"}},
      // An untyped complex constant with no imaginary part is a float.
      {"func f(x float64) { _ = complex(x, 0i); _ = complex(2i-2i, x); _ = complex(x, 1i) }\n",
       {"'1i'@89 Invalid 'complex' argment"}},
      // Keys and sizes of defined integer types are fine.
      {"type Off uint32\ntype H uint\n\nconst maxH H = 3\n\n"
       "func f(m map[Off]int, o Off) { delete(m, o); _ = make([]int, maxH); _ = make([]int, o) }\n",
       {}},
      {"func len(x int) int { return x }\n\nfunc f() { _ = len(1, 2) }\n", {}},
      {"func f(a []int, s string, b []byte) { copy(a); copy(b, s); copy(a, s); _ = min(1, 2.5); _ "
       "= max(1, \"s\") }\n",
       {"'copy'@49 'copy' should have exactly two arguments", "'s'@78 Invalid 'copy' argment",
        "'1'@107 Invalid 'max' argment"}},
  };
  for (const auto& [src, want] : cases) {
    Workspace ws(Files{{"a.go", "package p\n\n" + src}});
    // Several rows expect more than one finding, so their order is checked too: within a row they
    // follow the source.
    EXPECT_EQ(ws.check_with<LocalChecker>("a.go").shown(), want) << src;
  }
}

// A checker that appends one finding and then fails.
struct Failing final : go_checker::Checker {
  void check(const go_checker::FileCheckCtx&, go_checker::FileTyChecker&,
             std::vector<go_checker::Diag>& out) const override {
    // Appended before the failure on purpose: the test then shows that findings made up to that
    // point are kept.
    out.push_back(go_checker::Diag::simple("before", 0, 0));
    core::fatal("checker broke");
  }
};

TEST(RunCheckers, FailingCheckerIsContained) {
  testing::Workspace ws(testing::Files{{"a.go", "package a\n\nfunc f() { x }\n"}});
  fs::testing::LogCapture logs("qelvish_go_checker::registry");
  // The working checker stands between two failing ones, so the test covers both directions: a
  // failure must not stop a later checker, nor wipe what an earlier one found.
  auto got = ws.check("a.go", {std::make_shared<Failing>(), std::make_shared<BrokenRefsChecker>(),
                               std::make_shared<Failing>()});
  EXPECT_EQ(got.shown(),
            (std::vector<std::string>{"''@0 before", "'x'@22 Unresolved Reference [broken.ref]",
                                      "''@0 before"}));
  const std::string text = logs.text();
  std::size_t n = 0;
  // Counts the log entries, starting each search one past the last hit so that the loop moves on.
  // Two failing checkers must give two entries, so a failure is logged each time and not just once
  // per check.
  for (auto p = text.find("error One of the checkers failed"); p != std::string::npos;
       p = text.find("error One of the checkers failed", p + 1))
    ++n;
  EXPECT_EQ(n, 2u) << text;
}

// A checker that notes that it ran, finds one problem and may then ask the check to stop.
struct Raising final : go_checker::Checker {
  // A null pointer gives a checker that just notes its run. The flag is borrowed and must outlive
  // the checker.
  explicit Raising(std::atomic<bool>* raise) : raise_(raise) {}
  void check(const go_checker::FileCheckCtx&, go_checker::FileTyChecker&,
             std::vector<go_checker::Diag>& out) const override {
    // The note comes before the flag is raised, so the checker that asks for the stop is itself
    // counted.
    out.push_back(go_checker::Diag::simple("ran", 0, 0));
    if (raise_) raise_->store(true);
  }
  std::atomic<bool>* raise_;
};

TEST(RunCheckers, StopTestEndsTheCheckEarly) {
  testing::Workspace ws(
      testing::Files{{"a.go", "package a\n\nfunc f() { x }\n\nfunc g() int { return 1 }\n"}});
  // Each checker adds one finding when it runs, so the number of findings is the number of
  // checkers that ran.
  struct Case {
    const char* name;
    bool stop_before;   // the test says stop from the start
    bool first_raises;  // the first checker makes it say stop
    std::size_t findings;
  } const cases[] = {
      {"never asked to stop", false, false, 2},
      {"asked by the first checker", false, true, 1},
      {"asked before the check", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stop test and the first checker both refer to this flag, so it is declared ahead of them
    // and lives for the whole round.
    std::atomic<bool> stop{c.stop_before};
    auto ctx = ws.ctx("a.go");
    ASSERT_TRUE(ctx);
    // Reads the flag at each call rather than copying its value, so a checker that raises it in
    // mid-check is noticed before the next one starts.
    ctx->stop = [&] { return stop.load(); };
    const go_checker::CheckerList checkers{
        std::make_shared<Raising>(c.first_raises ? &stop : nullptr),
        std::make_shared<Raising>(nullptr)};
    // Calls check_file directly because Workspace::check makes its own context, which would lack
    // the stop test. In the second case the first checker adds its finding and raises the flag,
    // the second does not run, and the size is 1.
    EXPECT_EQ(go_checker::check_file(checkers, *ctx).size(), c.findings);
  }
}

}  // namespace
}  // namespace qelvish::go_checkers
