/*
 * Runs move_decls over one small Go workspace and compares the edited files, or the refusal
 * message, with what each table row expects. A successful result goes through changed(), which
 * reduces the returned packages to the files whose text differs from the project and checks their
 * gofmt layout; several tests then hand those files to go_check_tree for type-checking. A move
 * returns edited copies and leaves the project as it was, so the tests share one workspace and the
 * rows of a table do not build on each other.
 */
#include "go/code_mods/move_decls.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "go/code_mods/tests/mods_fixture.hpp"

namespace qelvish::go_code_mods {
namespace move_decls_tests {
namespace {

using testing::ModsFixture;
using K = ExtRefTarget::Kind;

// Most declarations here serve a particular row below, and expected texts quote them exactly.
// Greet is the sole user of fmt and Shout of strings, so moving either one leaves an import
// unused. The local a in Lonely has the name that package a's qualifier would take, and P fills
// the unexported fields of Pair by position. An added use of one of these names can turn an
// accepted move into a refused one.
constexpr std::string_view kA = R"(package a

import (
	"fmt"
	"strings"
)

// Greet says hello.
// It uses Shout.
func Greet(name string) string {
	return fmt.Sprint("hi ", Shout(name))
}

// Shout upper-cases.
func Shout(s string) string { return strings.ToUpper(s) }

func quiet(s string) string { return s }

func UsesQuiet() string { return quiet("x") }

type (
	// Alpha is first.
	Alpha int
	Beta  string // beta
)

var (
	One = 1
	Two = 2
)

var X, Y = 1, 2

type Point struct{ X, Y int }

func (p Point) Sum() int { return p.X + p.Y }

type Hidden struct{ n int }

func NewHidden() Hidden { return Hidden{n: 1} }

func ReadHidden(h Hidden) int { return h.n }

func Dup() int { return 1 }

// Lonely is used nowhere.
func Lonely() int {
	a := 1
	return a + One
}

func Third() int { return 3 }

var Z = 3

func List() int { return 0 }

type Sealed interface{ seal() }

func (Point) seal() {}

func Seal(s Sealed) {}

type Pair struct{ a, b int }

var P = Pair{1, 2}
)";

// One-line methods aligned as gofmt aligns them, and a blank line before each comment.
constexpr std::string_view kE = R"(package e

type T struct{}

func (T) A() int             { return 1 }
func (T) LongerName() string { return "" }
func (T) C() int             { return 3 }

// D is documented.
func D() {}

func Moved() {}

// E is documented.
func E() {}

func init() { D() }

func init() { E() }
)";

// The last of two aligned one-line methods before a commented declaration.
constexpr std::string_view kH = R"(package h

type T struct{}

func (T) B() int              { return 2 }
func (T) Longer(x int) string { return "" }

// C follows.
func C() {}
)";

// Methods whose receivers the package resolves oddly or not at all.
constexpr std::string_view kG = R"(package g

func (Missing) Lost() {}

func (int) OnInt() {}

func (e *Elsewhere) Far() {}

type Box[T any] struct{ v T }

func (b *Box[T]) Get() T { return b.v }

type Twice struct{}

func (Twice) M() {}

func (*Twice) M() {}

func () NoName() {}

type Inst = Box[int]

func (Inst) OnInst() {}

type PtrAlias = *Twice

func (PtrAlias) OnPtrAlias() {}
)";

// Owns the workspace and the helpers that name declarations and read results. Packages a to d
// carry the reference and import cases, e and h the layout cases, and g the receivers that do not
// resolve normally.
class MoveDeclsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    f_->write_std("fmt/fmt.go", "package fmt\n\nfunc Sprint(a ...any) string { return \"\" }\n");
    f_->write_std("strings/strings.go",
                  "package strings\n\nfunc ToUpper(s string) string { return s }\n");
    f_->write("a/a.go", std::string(kA));
    // Has no import of its own, so when Greet arrives the import block with fmt must be created,
    // and it names Greet, so moving Greet to another package gives package a a reason to import
    // that package.
    f_->write("a/other.go", "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n");
    // An in-package test file: forTest uses Y from production code and can move there, while
    // UsesForTest needs forTest, which production code cannot see.
    f_->write("a/a_test.go",
              "package a\n\nfunc forTest() int { return Y }\n\n"
              "func UsesForTest() int { return forTest() }\n");
    // Because b already imports a, whatever makes a import b closes a cycle. The file also
    // supplies the uses of Greet, Point, X and Z from outside their package.
    f_->write("b/b.go",
              "package b\n\nimport \"example.com/m/a\"\n\n"
              "func CallsA() string { return a.Greet(\"b\") }\n\n"
              "func Pt() int { return a.Point{X: 1}.Sum() + a.X + a.Z }\n");
    // Declares Dup so that a's Dup clashes with it, and has no import, so a move of Z here shows
    // that none is added.
    f_->write("b/target.go", "package b\n\nfunc Dup() {}\n");
    f_->write("c/c.go", "package c\n\nfunc C() {}\n");
    f_->write_std("container/list/list.go", "package list\n\nfunc New() int { return 0 }\n");
    // The import name List is local to this file, yet Go rejects a package-level List declared in
    // any other file of package c, so c.go is no valid target for it.
    f_->write("c/lst.go", "package c\n\nimport List \"container/list\"\n\nvar _ = List.New\n");
    // UsesC is the one user of the import of c. Once it has moved to c, Keep has to call it as
    // c.UsesC, so the same import is needed again for another reason.
    f_->write("d/d.go",
              "package d\n\nimport \"example.com/m/c\"\n\nfunc UsesC() { c.C() }\n\n"
              "func Keep() { UsesC() }\n");
    // Package a_test lies in a's directory but is a package of its own, which lets a row tell an
    // external test package from an in-package test file.
    f_->write("a/x_test.go", "package a_test\n\nfunc External() {}\n");
    f_->write("e/e.go", std::string(kE));
    // Holds nothing but the package clause, so the whole text expected after a move is that clause
    // and the moved declaration.
    f_->write("e/f.go", "package e\n");
    f_->write("h/h.go", std::string(kH));
    f_->write("h/b.go", "package h\n");
    // Broken code: in the project, but not among the files go/types checks after a move.
    f_->proj().write("g/g.go", std::string(kG));
    // Puts the receiver type of Far in a different file from the method, so a lookup confined to
    // g.go would miss it.
    f_->proj().write("g/h.go", "package g\n\ntype Elsewhere struct{}\n");
    f_->proj().write("g/g_test.go", "package g\n");
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }
  static ModsFixture* f_;

  // Takes the path relative to the module, so "a" becomes example.com/m/a. The result names the
  // production package and a value receiver; callers that need the test variant or a pointer
  // receiver change the field afterwards.
  static ExtRefTarget decl(K k, std::string path, std::string name, std::string ty = {}) {
    return ExtRefTarget{k, GoPackId{"example.com/m/" + path, GoPackKind::Prod}, std::move(name),
                        std::move(ty), false};
  }
  // A declaration of the package's in-package test files.
  static ExtRefTarget test_decl(K k, std::string path, std::string name) {
    ExtRefTarget t = decl(k, std::move(path), std::move(name));
    t.pid.kind = GoPackKind::Test;
    return t;
  }
  // The files a result changes: relative path -> new text. Each must be as gofmt writes it,
  // which is checked here for every result a test looks at.
  static std::map<std::string, std::string> changed(const MoveDeclsResult& r) {
    std::map<std::string, std::string> out;
    const std::string base(f_->proj().url("x").as_str());
    // Cuts the final x off the URL, which leaves the workspace root with its trailing slash.
    // Removing that many characters from a file's URL gives a relative path such as a/a.go.
    const std::string prefix = base.substr(0, base.size() - 1);
    for (const auto& [pid, pack] : r.packs)
      for (const go_lang::StGoFile& file : pack.files()) {
        const std::string text(*file.text());
        const std::string rel(std::string(file.url().as_str()).substr(prefix.size()));
        auto old = f_->proj().file(rel);
        // A file the project does not have counts as changed. Unchanged files are left out, so if
        // a package and its test variant both hold a file, an unedited copy cannot replace the
        // edited text already stored.
        if (!old || std::string(*old->second.text()) != text) out[rel] = text;
      }
    // An EXPECT, so the map is still returned after a layout failure and the caller's own
    // comparisons can show which text is wrong.
    EXPECT_EQ(testing::gofmt_unclean(out), "") << "not as gofmt writes them";
    return out;
  }
};
ModsFixture* MoveDeclsTest::f_ = nullptr;

// One move that must succeed. With an empty want, the row relies on the type check and, where
// given, on the use counts in same_uses.
struct Row {
  const char* name;
  std::vector<ExtRefTarget> decls;
  std::string target;
  // Expected texts of changed files (others may change too; all must type-check).
  std::map<std::string, std::string> want;
  // "<old path> <name>" -> "<new path> <name>": go/types counts as many uses after the move.
  std::map<std::string, std::string> same_uses = {};
};

// Covers moves that are accepted, within a package and across packages. Each row is judged three
// ways: exact text for the files it lists, a type check of the whole changed workspace, and for
// some rows the number of uses before and after.
TEST_F(MoveDeclsTest, MovesWithinThePackageAndToPackagesWithoutReferences) {
  // The Lonely row combines two rewrites. One stays in a, so the moved code must say a.One, but
  // the local a := 1 would capture that qualifier; the local is therefore renamed to a1, and the
  // return line reads a1 + a.One. The import of a into c is allowed because a does not import c.
  const std::vector<Row> rows = {
      {"a function moves with its comment; the target gains the import it needs, the source "
       "loses the one only it used",
       {decl(K::Func, "a", "Greet")},
       "a/other.go",
       {{"a/other.go",
         "package a\n\nimport (\n\t\"fmt\"\n)\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
         "// Greet says hello.\n// It uses Shout.\nfunc Greet(name string) string {\n"
         "\treturn fmt.Sprint(\"hi \", Shout(name))\n}\n"}}},
      {"a type spec is split out of its group; its comments go with it",
       {decl(K::Ty, "a", "Alpha")},
       "a/other.go",
       {{"a/other.go",
         "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
         "// Alpha is first.\ntype Alpha int\n"}}},
      {"a var group moves whole, with every name",
       {decl(K::Var, "a", "Two")},
       "a/other.go",
       {{"a/other.go",
         "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
         "var (\n\tOne = 1\n\tTwo = 2\n)\n"}}},
      {"declarations arrive in the order requested; one listed twice moves once",
       {decl(K::Func, "a", "Third"), decl(K::Func, "a", "Dup"), decl(K::Func, "a", "Third")},
       "a/other.go",
       {{"a/other.go",
         "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
         "func Third() int { return 3 }\n\nfunc Dup() int { return 1 }\n"}}},
      {"references elsewhere get the new package's qualifier and its import; an import only the "
       "moved code used leaves the source",
       {decl(K::Func, "a", "Shout")},
       "c/c.go",
       {},
       {{"example.com/m/a Shout", "example.com/m/c Shout"},
        {"example.com/m/a Greet", "example.com/m/a Greet"}}},
      {"a type moves with its methods; a composite literal and a method call elsewhere follow",
       {decl(K::Ty, "a", "Point"), decl(K::Method, "a", "Sum", "Point"),
        decl(K::Method, "a", "seal", "Point")},
       "c/c.go",
       {},
       {{"example.com/m/a Point", "example.com/m/c Point"}}},
      {"the source keeps the import of the target package that only the moved code used when "
       "code that stays now names the moved declaration through it",
       {decl(K::Func, "d", "UsesC")},
       "c/c.go",
       {{"d/d.go",
         "package d\n\nimport (\n\t\"example.com/m/c\"\n)\n\nfunc Keep() { c.UsesC() }\n"}},
       {{"example.com/m/d UsesC", "example.com/m/c UsesC"}}},
      {"into the referring package: the reference becomes a bare name",
       {decl(K::Var, "a", "Z")},
       "b/target.go",
       {{"b/target.go", "package b\n\nfunc Dup() {}\n\nvar Z = 3\n"}},
       {{"example.com/m/a Z", "example.com/m/b Z"}}},
      {"a member of the target package loses its qualifier and needs no import",
       {decl(K::Func, "b", "CallsA")},
       "a/other.go",
       {{"a/other.go",
         "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
         "func CallsA() string { return Greet(\"b\") }\n"}}},
      {"from a test file into a production file of the package",
       {test_decl(K::Func, "a", "forTest")},
       "a/other.go",
       {{"a/other.go",
         "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
         "func forTest() int { return Y }\n"}}},
      {"into another package: a member that stays behind gets the source's qualifier, a local "
       "that would capture it a fresh name",
       {decl(K::Func, "a", "Lonely")},
       "c/c.go",
       {{"c/c.go",
         "package c\n\nimport (\n\t\"example.com/m/a\"\n)\n\nfunc C() {}\n\n// Lonely is used "
         "nowhere.\n"
         "func Lonely() int {\n\ta1 := 1\n\treturn a1 + a.One\n}\n"}}},
  };
  // Taken once for the whole table: each row starts from the same unedited project, so a
  // declaration moved by one row is still in a.go for the next.
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto moved = move_decls(snap, r.decls, f_->proj().url(r.target));
    ASSERT_TRUE(moved) << moved.error().message;
    const std::map<std::string, std::string> files = changed(*moved);
    for (const auto& [rel, text] : r.want) {
      auto it = files.find(rel);
      ASSERT_NE(it, files.end()) << rel;
      EXPECT_EQ(it->second, text);
    }
    std::string all;
    for (const auto& [rel, text] : files) all += "== " + rel + "\n" + text;
    // Checks the workspace with the changed files in place, which also covers files that no row
    // spells out, such as the source file that lost a declaration.
    const std::string check = f_->go_check_tree(files);
    // The loop below passes when it finds no line to look at, so the output must first be shown to
    // contain at least one.
    EXPECT_NE(check.find("dir "), std::string::npos) << check;
    // Visits the output line by line from each "dir " match; the step of one moves past the match
    // just handled, or find would return it again. A line such as "dir c clean ok" passes, and
    // other endings are printed with all changed texts.
    for (std::size_t at = 0; (at = check.find("dir ", at)) != std::string::npos; ++at) {
      const std::string line = check.substr(at, check.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with(" clean ok")) << line << "\n" << all;
    }
    if (r.same_uses.empty()) continue;
    std::vector<std::string> before, after;
    // Filling both lists in one pass keeps the old and the new name of a declaration at the same
    // index, which the comparison by position relies on.
    for (const auto& [old_obj, new_obj] : r.same_uses) {
      before.push_back(old_obj);
      after.push_back(new_obj);
    }
    // Reduces the output to the last word of each "obj " line, the count. The names have to go,
    // because the package path differs before and after the move and the lines would not compare
    // equal.
    auto counts = [](const std::string& out) {
      std::vector<std::string> lines;
      for (std::size_t at = 0; (at = out.find("obj ", at)) != std::string::npos; ++at) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        lines.push_back(line.substr(line.rfind(' ') + 1));
      }
      return lines;
    };
    // The baseline comes from the workspace without changed files, so a row need not state a
    // number, and extra uses added to the fixture do not break it.
    const std::vector<std::string> was = counts(f_->go_check_tree({}, before));
    EXPECT_EQ(counts(f_->go_check_tree(files, after)), was) << all;
    // Two zeros would also compare equal, so a baseline of zero would say nothing about whether
    // references followed the move.
    for (const std::string& n : was) EXPECT_NE(n, "0");
  }
}

// Looks at the file that is left behind, and at moved_decls, when one move takes a spec out of a
// group together with a whole var declaration.
TEST_F(MoveDeclsTest, SourceFileAfterSplitsAndGroupMoves) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  auto moved = move_decls(snap, {decl(K::Ty, "a", "Alpha"), decl(K::Var, "a", "X")},
                          f_->proj().url("a/other.go"));
  ASSERT_TRUE(moved) << moved.error().message;
  const std::string src = changed(*moved).at("a/a.go");
  // Beta had two spaces after it to line up with Alpha. Alone in the group it gets one, while the
  // parentheses and its trailing comment stay.
  EXPECT_NE(src.find("type (\n\tBeta string // beta\n)\n"), std::string::npos) << src;
  // The name also occurs in the comment above the spec, so this fails if that comment is left
  // behind.
  EXPECT_EQ(src.find("Alpha"), std::string::npos) << src;
  EXPECT_EQ(src.find("var X, Y"), std::string::npos) << src;
  // The entries follow the request: index 0 is Alpha and index 1 the var declaration. Asking for X
  // alone yields the full text with Y, since the declaration moves whole.
  ASSERT_EQ(moved->moved_decls.size(), 2u);
  EXPECT_EQ(moved->moved_decls[1].node().text(), "var X, Y = 1, 2");
}

// Every spec of a group moving: each arrives in a declaration of its own, the group goes.
TEST_F(MoveDeclsTest, AllSpecsOfAGroup) {
  // Requested in the reverse of their order in the source, which shows that the target follows the
  // request: Beta comes first there, with its trailing comment, and Alpha after it with the
  // comment above it.
  auto moved = move_decls(f_->snapshot(), {decl(K::Ty, "a", "Beta"), decl(K::Ty, "a", "Alpha")},
                          f_->proj().url("a/other.go"));
  ASSERT_TRUE(moved) << moved.error().message;
  const std::map<std::string, std::string> files = changed(*moved);
  EXPECT_EQ(files.at("a/a.go").find("type ("), std::string::npos) << files.at("a/a.go");
  EXPECT_EQ(files.at("a/other.go"),
            "package a\n\nfunc UseGreet() string { return Greet(\"x\") }\n\n"
            "type Beta string // beta\n\n// Alpha is first.\ntype Alpha int\n");
}

// One move that must be refused. The message is matched from its beginning, so a row has to
// include the "move_decl: " prefix but may stop before the details at the end.
struct Refusal {
  const char* name;
  std::vector<ExtRefTarget> decls;
  std::string target;
  std::string message;  // a part of the error message
};

// Each row asks for a move that is malformed or whose result Go would reject, and the message must
// name the particular obstacle, not just report failure.
TEST_F(MoveDeclsTest, RefusesWhatWouldNotCompile) {
  // Several rows rest on Go's rule that an unexported name belongs to its package. A seal declared
  // in c differs from the seal in a, so Point would no longer satisfy a moved Sealed; likewise P
  // could not fill a and b of a Pair that lives elsewhere. Point is refused here because its
  // methods are not listed, while the table of accepted moves lists Sum and seal with it and
  // succeeds.
  const std::vector<Refusal> rows = {
      {"a declaration that is gone",
       {decl(K::Func, "a", "Nope")},
       "c/c.go",
       "move_decl: can't find the declaration of Nope"},
      {"declarations of two files",
       {decl(K::Func, "a", "Greet"), decl(K::Func, "a", "UseGreet")},
       "c/c.go",
       "move_decl: decls should be from the same file"},
      {"the source file as the target",
       {decl(K::Func, "a", "Greet")},
       "a/a.go",
       "move_decl: can't move to the same file"},
      {"a target that is no Go file of the project",
       {decl(K::Func, "a", "Greet")},
       "a/notes.txt",
       "move_decl: the target is not a Go file of the project"},
      {"a struct field alone",
       {decl(K::Field, "a", "X", "Point")},
       "c/c.go",
       "move_decl: a struct field can't move on its own"},
      {"moved code using an unexported member that stays",
       {decl(K::Func, "a", "UsesQuiet")},
       "c/c.go",
       "move_decl: the moved code uses quiet, which is unexported in package a"},
      {"an unexported declaration still used in its package",
       {decl(K::Func, "a", "quiet")},
       "c/c.go",
       "move_decl: quiet is unexported and still used in a.go"},
      {"an unexported field of a moved type still used",
       {decl(K::Ty, "a", "Hidden")},
       "c/c.go",
       "move_decl: the unexported field or method n of a moved type is still used in a.go"},
      {"an import cycle: b imports a, and a would import b for Greet",
       {decl(K::Func, "a", "Greet")},
       "b/target.go",
       "move_decl: the move would create an import cycle"},
      {"a name the target package declares already",
       {decl(K::Func, "a", "Dup")},
       "b/target.go",
       "move_decl: package b already declares Dup"},
      {"a literal that sets unexported fields of a moved type by position",
       {decl(K::Ty, "a", "Pair")},
       "c/c.go",
       "move_decl: a literal of Pair in a.go sets its unexported fields without keys"},
      {"an interface with unexported methods still used",
       {decl(K::Ty, "a", "Sealed")},
       "c/c.go",
       "move_decl: interface Sealed has unexported methods (seal) and is still used in a.go"},
      {"a method without its type",
       {decl(K::Method, "a", "Sum", "Point")},
       "c/c.go",
       "move_decl: method Point.Sum must stay in the package of its type Point"},
      {"a type without its methods",
       {decl(K::Ty, "a", "Point")},
       "c/c.go",
       "move_decl: type Point can't leave its methods behind: Sum, seal"},
      {"a name that an import of a file of the target package binds",
       {decl(K::Func, "a", "List")},
       "c/c.go",
       "move_decl: List would clash with an import of the same name in lst.go"},
      {"production code would depend on an external test package",
       {decl(K::Func, "a", "Shout")},
       "a/x_test.go",
       "move_decl: Shout is used by a.go, which can't see a test file"},
      {"production code would use what only test files declare",
       {test_decl(K::Func, "a", "UsesForTest")},
       "a/other.go",
       "move_decl: the moved code uses forTest, which only test files declare"},
      {"production code would depend on a test file",
       {decl(K::Func, "a", "Shout")},
       "a/a_test.go",
       "move_decl: Shout is used by a.go, which can't see a test file"},
  };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Refusal& r : rows) {
    SCOPED_TRACE(r.name);
    auto moved = move_decls(snap, r.decls, f_->proj().url(r.target));
    // Must be fatal: the next line reads the error, which is there only when the move was refused.
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().message.starts_with(r.message)) << moved.error().message;
  }
}

// The file a declaration leaves stays as gofmt lays it out: the one-line methods around it are
// aligned again, and the blank line before the next comment stays.
TEST_F(MoveDeclsTest, SourceFileStaysGofmtClean) {
  // The last two members default to package e with e/f.go as the target; the rows for package h
  // override both, and dir also gives the name of the source file.
  struct Case {
    const char* name;
    ExtRefTarget what;
    std::string want;  // the source file after the move
    std::string dir = "e";
    std::string target = "e/f.go";
  };
  // The text around the three methods of e/e.go. The tail begins with a newline, which is the
  // blank line before D's comment, so a row that ends its methods with one newline still expects
  // that gap.
  const std::string head = "package e\n\ntype T struct{}\n\n";
  const std::string tail =
      "\n// D is documented.\nfunc D() {}\n\nfunc Moved() {}\n\n// E is documented.\nfunc E() "
      "{}\n\nfunc init() { D() }\n\nfunc init() { E() }\n";
  // gofmt pads neighbouring one-line functions so that their bodies line up. LongerName() string
  // has 19 characters and A() int has 7, so A is followed by 13 spaces while both are there; once
  // LongerName has gone, A and C are equally long and need a single space. Moving the commented
  // neighbour Moved must leave that padding untouched.
  const std::vector<Case> cases = {
      {"the longest of three one-line methods", decl(K::Method, "e", "LongerName", "T"),
       head + "func (T) A() int { return 1 }\nfunc (T) C() int { return 3 }\n" + tail},
      {"a function between two commented ones", decl(K::Func, "e", "Moved"),
       head +
           "func (T) A() int             { return 1 }\nfunc (T) LongerName() string { return \"\" "
           "}\nfunc (T) C() int             { return 3 }\n\n// D is documented.\nfunc D() "
           "{}\n\n// E is documented.\nfunc E() {}\n\nfunc init() { D() }\n\nfunc init() { E() "
           "}\n"},
      {"the last of two aligned one-line methods, before a commented declaration",
       decl(K::Method, "h", "Longer", "T"),
       "package h\n\ntype T struct{}\n\nfunc (T) B() int { return 2 }\n\n// C follows.\n"
       "func C() {}\n",
       "h", "h/b.go"},
      {"the first of two aligned one-line methods", decl(K::Method, "h", "B", "T"),
       "package h\n\ntype T struct{}\n\nfunc (T) Longer(x int) string { return \"\" }\n\n"
       "// C follows.\nfunc C() {}\n",
       "h", "h/b.go"},
  };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto moved = move_decls(snap, {c.what}, f_->proj().url(c.target));
    ASSERT_TRUE(moved) << moved.error().message;
    const std::map<std::string, std::string> files = changed(*moved);
    // The source file carries its directory's name, so dir "h" gives h/h.go.
    EXPECT_EQ(files.at(c.dir + "/" + c.dir + ".go"), c.want);
    const std::string check = f_->go_check_tree(files);
    // The newline in the pattern makes the line end after ok, so further words in the package's
    // state would not match.
    EXPECT_NE(check.find("dir " + c.dir + " clean ok\n"), std::string::npos) << check;
  }
}

// Two declarations of one name in a file: each moves by its place.
TEST_F(MoveDeclsTest, DeclarationsSharingANameMoveByPlace) {
  // Go lets a file declare init several times, so kind, package and name are the same for both and
  // just the offset tells them apart.
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const char* body : {"func init() { D() }", "func init() { E() }"}) {
    SCOPED_TRACE(body);
    // The search text is the complete declaration, so the offset found is the start of its func
    // keyword, the place that DeclSite expects for a function.
    auto at = f_->proj().offset("e/e.go", body);
    ASSERT_TRUE(at);
    auto moved = move_decls(snap, f_->proj().url("e/e.go"),
                            {DeclSite{decl(K::Func, "e", "init"), std::uint32_t(*at)}},
                            f_->proj().url("e/f.go"));
    ASSERT_TRUE(moved) << moved.error().message;
    const std::map<std::string, std::string> files = changed(*moved);
    // The target was only a package clause, so this also shows that the other init did not come
    // along.
    EXPECT_EQ(files.at("e/f.go"), "package e\n\n" + std::string(body) + "\n");
    EXPECT_EQ(files.at("e/e.go").find(body), std::string::npos);
  }
}

// A method moved by its place out of its package, or into the package's tests, is refused with
// the reason whatever its receiver: a type declared nowhere or in another file, a predeclared
// type, a generic type, a type with the method declared twice.
TEST_F(MoveDeclsTest, MethodsWithOddReceiversAreRefused) {
  // The search text in at picks the declaration by its place, independently of what the target
  // says about the receiver. Each such text occurs once in g.go.
  struct Case {
    const char* name;
    const char* at;  // the start of the method's declaration in g/g.go
    ExtRefTarget method;
    std::string target;
    std::string message;
  };
  auto meth = [](std::string name, std::string ty, bool ptr) {
    ExtRefTarget t = decl(K::Method, "g", std::move(name), std::move(ty));
    // decl() leaves the flag false, so it is set here for receivers written with a star.
    t.ptr = ptr;
    return t;
  };
  // The two endings a refusal can have: the first when the method would leave its package, the
  // second when it would go into the package's own test file.
  const std::string away = "must stay in the package of its type ";
  const std::string tests = "in production code: the package's code can't see a test file";
  // The text "func (*Twice)" selects the second M; the first is written without the star. For Inst
  // and PtrAlias the message names the alias as written in the receiver, not the type behind it.
  // The row without a receiver type pins down just the common prefix of the message.
  const std::vector<Case> cases = {
      {"a receiver type declared nowhere", "func (Missing)", meth("Lost", "Missing", false),
       "c/c.go", "move_decl: method Missing.Lost " + away + "Missing"},
      {"... into the package's tests", "func (Missing)", meth("Lost", "Missing", false),
       "g/g_test.go", "move_decl: method Missing.Lost must stay with its type Missing " + tests},
      {"a predeclared receiver type", "func (int)", meth("OnInt", "int", false), "c/c.go",
       "move_decl: method int.OnInt " + away + "int"},
      {"a receiver type declared in another file", "func (e *Elsewhere)",
       meth("Far", "Elsewhere", true), "c/c.go",
       "move_decl: method Elsewhere.Far " + away + "Elsewhere"},
      {"a generic receiver type", "func (b *Box[T])", meth("Get", "Box", true), "c/c.go",
       "move_decl: method Box.Get " + away + "Box"},
      {"the second of two declarations of a method", "func (*Twice)", meth("M", "Twice", true),
       "g/g_test.go", "move_decl: method Twice.M must stay with its type Twice " + tests},
      {"a method without a name", "func () NoName", meth("NoName", "", false), "c/c.go",
       "move_decl: "},
      {"a receiver alias of an instance", "func (Inst)", meth("OnInst", "Inst", false), "c/c.go",
       "move_decl: method Inst.OnInst " + away + "Inst"},
      {"... into the package's tests", "func (Inst)", meth("OnInst", "Inst", false), "g/g_test.go",
       "move_decl: method Inst.OnInst must stay with its type Inst " + tests},
      {"a receiver alias of a pointer", "func (PtrAlias)", meth("OnPtrAlias", "PtrAlias", false),
       "c/c.go", "move_decl: method PtrAlias.OnPtrAlias " + away + "PtrAlias"},
  };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at = f_->proj().offset("g/g.go", c.at);
    ASSERT_TRUE(at);
    auto moved = move_decls(snap, f_->proj().url("g/g.go"),
                            {DeclSite{c.method, std::uint32_t(*at)}}, f_->proj().url(c.target));
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().message.starts_with(c.message)) << moved.error().message;
  }
}

// With an empty list there is no declaration to take the source file from, yet the call succeeds:
// one package comes back, and no file in it differs from the project.
TEST_F(MoveDeclsTest, NothingToMoveGivesTheUnchangedTarget) {
  auto moved = move_decls(f_->snapshot(), {}, f_->proj().url("c/c.go"));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->packs.size(), 1u);
  EXPECT_TRUE(changed(*moved).empty());
  EXPECT_TRUE(moved->moved_decls.empty());
}

// The requested targets keep their places at the front and the methods follow, in the order the
// source declares them: two requested plus Sum and seal make four. Dup is a function and adds
// nothing.
TEST_F(MoveDeclsTest, WithMethodsAddsTheMethodsOfMovedTypes) {
  const std::vector<ExtRefTarget> got =
      with_methods(f_->snapshot(), {decl(K::Ty, "a", "Point"), decl(K::Func, "a", "Dup")});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], decl(K::Method, "a", "Sum", "Point"));
  EXPECT_EQ(got[3], decl(K::Method, "a", "seal", "Point"));
}

}  // namespace
}  // namespace move_decls_tests
}  // namespace qelvish::go_code_mods
