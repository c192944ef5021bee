/*
 * Drives move_files over a small Go module and checks either the message of a refusal or the
 * edited workspace. In the table, relative paths become urls, move_files answers against one
 * snapshot, and an accepted answer is laid over the original texts, written to a temporary folder
 * and passed to gofmt and go vet. The tests of MoveFilesTest share one workspace that is filled
 * once and then only read, while the test of broken code builds its own. The expected fragments
 * depend on the exact source texts in files(), so editing one source can change the outcome of
 * rows that do not name it.
 */
#include "go/code_mods/move_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "go/code_mods/tests/mods_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods {
namespace move_files_tests {
namespace {

using testing::ModsFixture;

// The workspace: package lib with files that move in the rows below, package tools that
// refers to lib, a command that refers to both, and in-package and external tests of lib.
const std::map<std::string, std::string>& files() {
  // The same map fills the fixture and is the starting point of check_workspace, so both see the
  // same sources. Some names collide only after a move: the local lib in Extra hides the qualifier
  // needed for lib.Base() once the file has left lib, and the locals tools and newpkg in
  // app/main.go hide the names of two destination packages. Renaming such a local takes away the
  // case that its row checks.
  static const std::map<std::string, std::string> f = {
      {"lib/lib.go", R"(package lib

type Conf struct{ N int }

func Base() int { return 1 }

var hidden = 2

func UsesCyc() int { return Cyc() + privHelper() }

func Hidden() int { return hidden }

func Area(s Shape) int { return s.area() }
)"},
      {"lib/extra.go", R"(package lib

import (
	_ "embed"
	str "strings"
)

// Extra is moved around.
func Extra(s string) string {
	lib := str.ToUpper(s)
	return lib + str.Repeat("x", Base())
}

var ExtraN, ExtraM = 1, 2

var _ interface{} = Conf{}

var _ = Extra
)"},
      {"lib/shape.go",
       "package lib\n\ntype Shape struct{ W int }\n\nfunc (s Shape) area() int { "
       "return s.W }\n"},
      {"lib/shape_m.go", "package lib\n\nfunc (s Shape) Double() int { return 2 * s.W }\n"},
      {"lib/cyc.go", "package lib\n\nfunc Cyc() int { return Base() }\n"},
      {"lib/priv.go", "package lib\n\nfunc privHelper() int { return 1 }\n"},
      {"lib/usehidden.go", "package lib\n\nfunc UsesHidden() int { return hidden }\n"},
      {"lib/clash.go", "package lib\n\nfunc Tool() int { return 0 }\n"},
      {"lib/pair.go", "package lib\n\ntype Pair struct{ a, b int }\n\nvar P = Pair{1, 2}\n"},
      {"lib/pair_use.go", "package lib\n\nvar Q = Pair{3, 4}\n"},
      {"lib/sealed.go", "package lib\n\ntype Sealed interface{ seal() }\n"},
      {"lib/sealed_use.go",
       "package lib\n\ntype impl struct{}\n\nfunc (impl) seal() {}\n\nvar S Sealed = impl{}\n"},
      {"lib/dot.go",
       "package lib\n\nimport . \"strings\"\n\nfunc Shout(s string) string { return ToUpper(s) + "
       "Repeat(\"!\", Base()) }\n"},
      {"lib/lib_test.go", R"(package lib

import "testing"

func TestBase(t *testing.T) {
	if Base() != 1 {
		t.Fatal("base")
	}
}
)"},
      {"lib/ext_test.go", R"(package lib_test

import (
	"testing"

	"example.com/m/lib"
)

func TestExtra(t *testing.T) {
	if lib.Extra("") == "" {
		t.Fatal("empty")
	}
}
)"},
      {"tools/tools.go", R"(package tools

import "example.com/m/lib"

func Tool() string { return lib.Extra("t") }

func Shadow() string {
	Extra := "s"
	return Extra + lib.Extra(Extra)
}
)"},
      {"app/extra_main.go", "package main\n\nfunc Twice() int { return 2 * Three }\n"},
      {"tools/tools_test.go", R"(package tools

import (
	"testing"

	"example.com/m/lib"
)

func TestTool(t *testing.T) {
	if Tool() == "" || lib.Extra("") == "" {
		t.Fatal("empty")
	}
}
)"},
      // Packages whose test files a move must keep compiling.
      {"ta/ta.go", "package ta\n\nfunc A() int { return U() }\n"},
      {"ta/u.go", "package ta\n\nfunc U() int { return 1 }\n"},
      {"ta/ta_test.go", "package ta\n\nvar tb = A()\n"},
      {"img/img.go", "package img\n\nvar I = 1\n"},
      {"img/img_test.go", "package img\n\nimport \"example.com/m/pal\"\n\nvar _ = pal.P\n"},
      {"pal/pal.go", "package pal\n\nvar P = 2\n"},
      {"util/u.go",
       "package util\n\nimport \"example.com/m/img\"\n\nfunc U() int { return img.I }\n"},
      {"gast/resolve.go", "package gast\n\nfunc Resolve() int { return 1 }\n"},
      {"gast/gast.go", "package gast\n\nvar G = 1\n"},
      {"gast/x_test.go",
       "package gast_test\n\nimport \"example.com/m/gast\"\n\nvar _ = gast.Resolve()\n"},
      {"imgs/internal/iu/iu.go", "package iu\n\nvar V = 1\n"},
      {"app/main.go", R"(package main

import "example.com/m/lib"

func main() {
	println(lib.Extra("a"), lib.ExtraN, lib.Base(), other())
}

const Three = 3

func other() int {
	tools := lib.ExtraM
	newpkg := tools + 1
	return newpkg
}
)"},
  };
  return f;
}

// The fixture is static because gtest makes a new object of this class for each test, while the
// workspace is set up once for the suite. A test that wrote to f_ would change what the tests
// after it see, so tests here only take snapshots and inspect results.
class MoveFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    // The fixture's strings package has just the two functions that files() calls, whereas
    // check_workspace compiles with the standard library of the installed go command. A source
    // that starts to call another function of strings needs it declared here too, with a matching
    // signature.
    f_->write_std("strings/strings.go",
                  "package strings\n\nfunc ToUpper(s string) string { return s }\n\n"
                  "func Repeat(s string, n int) string { return s }\n");
    // A package clause is enough, since embed is only imported under the blank name.
    f_->write_std("embed/embed.go", "package embed\n");
    f_->write_std("testing/testing.go",
                  "package testing\n\ntype T struct{}\n\nfunc (t *T) Fatal(args ...any) {}\n");
    for (const auto& [rel, text] : files()) f_->write(rel, text);
    // Comes after the last write and before any test takes its snapshot, so that the snapshots
    // hold the whole workspace.
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }

  // Turns a url into the key form of files(): with root /w, /w/lib/lib.go gives lib/lib.go. The
  // slash added to the root keeps a sibling such as /w2/a.go from matching, and a path outside the
  // root comes back whole.
  static std::string rel_of(const url::Url& u) {
    const std::string p(u.path());
    const std::string root = f_->proj().root() + "/";
    return p.starts_with(root) ? p.substr(root.size()) : p;
  }

  // The workspace after the move (new texts, moved files at their new places): the output of
  // gofmt -l and go vet over the module, empty when every package is formatted and compiles.
  static std::string check_workspace(const MoveFilesResult& res,
                                     const std::vector<std::pair<std::string, std::string>>& moves,
                                     std::map<std::string, std::string>& out) {
    namespace fs = std::filesystem;
    // Starts from all original texts, so that files the result does not carry are compiled as
    // well; a reference that the move broke in one of them then shows up in the report.
    out = files();
    for (const auto& [pid, copy] : res.packs)
      for (const go_lang::StGoFile& f : copy.files()) out[rel_of(f.url())] = *f.text();
    // Laid over the package copies, so the text of a moved file wins if both hold it. These texts
    // have to be stored under the old paths, because the loop below picks them up there and would
    // otherwise overwrite the destination with the original source.
    for (const go_lang::StGoFile& f : res.files) out[rel_of(f.url())] = *f.text();
    for (const auto& [from, to] : moves) {
      auto it = out.find(from);
      // A file listed twice is already gone from its old path at the second pair. With
      // lib/extra.go given twice, the first pair puts its text at newpkg/extra.go and the second
      // finds nothing and leaves it there.
      if (it == out.end()) continue;
      // Taken out before the erase, which destroys the map's string.
      std::string text = std::move(it->second);
      out.erase(it);
      out[to] = std::move(text);
    }
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Rows of one process reuse the same folder, so it is emptied before writing; a file left from
    // an earlier row would be compiled with this one.
    const fs::path dir =
        fs::temp_directory_path() / ("move_files_check." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    for (const auto& [rel, text] : out) {
      fs::create_directories((dir / rel).parent_path(), ec);
      std::ofstream(dir / rel, std::ios::binary) << text;
    }
    // The module path has to match the example.com/m prefix in the imports of files(), or the
    // packages would not find each other.
    std::ofstream(dir / "go.mod") << "module example.com/m\n\ngo 1.19\n";
    // gofmt -l prints the names of badly formatted files but still exits with 0, so go vet runs
    // after it and both can add to the report. On a syntax error gofmt exits with a failure, go
    // vet is skipped, and the message reaches the report through 2>&1. go vet also type-checks
    // test files, which the rows about tests rely on. GOPROXY=off stops go from downloading
    // modules.
    const std::string report = test_support::command_output(
        "cd '" + dir.string() +
        "' && gofmt -l . 2>&1 && GOFLAGS=-mod=mod GOPROXY=off go vet ./... 2>&1");
    fs::remove_all(dir, ec);
    return report;
  }

  static ModsFixture* f_;
};
ModsFixture* MoveFilesTest::f_ = nullptr;

// One case of the table. refused selects the branch: when it is set, want is not looked at; when
// it is empty, the result must compile and hold each fragment of want. target has to be the import
// path of the folder that the second paths of moves name, as example.com/m/tools for
// tools/extra.go.
struct Row {
  const char* name;
  std::vector<std::pair<std::string, std::string>> moves;  // relative paths
  std::string target;                                      // the destination's import path
  std::string refused;  // a part of the refusal's message; empty when the move is made
  std::vector<std::pair<std::string, std::string>> want;  // (file after the move, text it holds)
};

TEST_F(MoveFilesTest, Table) {
  // Some refusals follow from files that the row does not move. With util/u.go in pal, pal imports
  // img, and img_test.go already imports pal, which closes the cycle. With ta/u.go in tb, ta.go
  // needs the import name tb, but ta_test.go declares a variable tb in the same package. With
  // gast/resolve.go below imgs/internal, x_test.go would have to import a package that Go opens
  // only to code under imgs.
  const std::vector<Row> rows = {
      {"into an existing package: the moved file qualifies what stays in lib, keeps its explicit "
       "import name and its blank import, renames a local that would capture the new qualifier; "
       "the destination's qualified uses become bare and its import of lib goes",
       {{"lib/extra.go", "tools/extra.go"}},
       "example.com/m/tools",
       "",
       {{"tools/extra.go", "package tools\n"},
        {"tools/extra.go", "lib1 := str.ToUpper(s)\n\treturn lib1 + str.Repeat(\"x\", lib.Base())"},
        {"tools/extra.go", "_ \"embed\""},
        {"tools/extra.go", "var _ interface{} = lib.Conf{}"},
        {"tools/tools.go", "func Tool() string { return Extra(\"t\") }"},
        {"tools/tools.go", "Extra1 := \"s\"\n\treturn Extra1 + Extra(Extra1)"},
        {"app/main.go", "tools1 := tools.ExtraM"},
        {"app/main.go", "println(tools.Extra(\"a\"), tools.ExtraN, lib.Base(), other())"}}},
      {"into a new folder: a package named after the folder; a local named like it is renamed",
       {{"lib/extra.go", "newpkg/extra.go"}},
       "example.com/m/newpkg",
       "",
       {{"newpkg/extra.go", "package newpkg\n"},
        {"app/main.go", "newpkg1 := tools + 1"},
        {"app/main.go", "tools := newpkg.ExtraM"},
        {"tools/tools.go", "return newpkg.Extra(\"t\")"},
        {"lib/ext_test.go", "newpkg.Extra(\"\")"}}},
      {"the same file listed twice moves once",
       {{"lib/extra.go", "newpkg/extra.go"}, {"lib/extra.go", "newpkg/extra.go"}},
       "example.com/m/newpkg",
       "",
       {{"newpkg/extra.go", "package newpkg\n"}}},
      {"an in-package test file goes to the destination's package and imports lib",
       {{"lib/lib_test.go", "tools/lib_test.go"}},
       "example.com/m/tools",
       "",
       {{"tools/lib_test.go", "package tools\n"}, {"tools/lib_test.go", "if lib.Base() != 1"}}},
      {"an external test file moved with the file it tests names the new package",
       {{"lib/extra.go", "newpkg/extra.go"}, {"lib/ext_test.go", "newpkg/ext_test.go"}},
       "example.com/m/newpkg",
       "",
       {{"newpkg/ext_test.go", "package newpkg_test\n"},
        {"newpkg/ext_test.go", "\"example.com/m/newpkg\""},
        {"newpkg/ext_test.go", "newpkg.Extra(\"\")"}}},
      {"members reached through a dot import stay bare and keep their dot import",
       {{"lib/dot.go", "newpkg/dot.go"}},
       "example.com/m/newpkg",
       "",
       {{"newpkg/dot.go", "\t. \"strings\"\n"},
        {"newpkg/dot.go", "return ToUpper(s) + Repeat(\"!\", lib.Base())"}}},
      {"a method moved away from its type",
       {{"lib/shape_m.go", "newpkg/shape_m.go"}},
       "example.com/m/newpkg",
       "type Shape and its method Double would be in different packages",
       {}},
      {"a type moved away from its method",
       {{"lib/shape.go", "newpkg/shape.go"}},
       "example.com/m/newpkg",
       "would be in different packages",
       {}},
      {"an unexported method of a moved type that staying code calls",
       {{"lib/shape.go", "newpkg/shape.go"}, {"lib/shape_m.go", "newpkg/shape_m.go"}},
       "example.com/m/newpkg",
       "area is unexported and lib.go of example.com/m/lib uses it",
       {}},
      {"an unexported function that staying code calls",
       {{"lib/priv.go", "newpkg/priv.go"}},
       "example.com/m/newpkg",
       "privHelper is unexported and lib.go",
       {}},
      {"a moved file that uses an unexported variable that stays",
       {{"lib/usehidden.go", "newpkg/usehidden.go"}},
       "example.com/m/newpkg",
       "usehidden.go uses hidden of example.com/m/lib, which is unexported",
       {}},
      {"an import cycle: lib would import the new package and the new package lib",
       {{"lib/cyc.go", "newpkg/cyc.go"}},
       "example.com/m/newpkg",
       "import cycle",
       {}},
      {"a file of a command that uses the command's other declarations",
       {{"app/extra_main.go", "newpkg/extra_main.go"}},
       "example.com/m/newpkg",
       "would import example.com/m/app, a main package",
       {}},
      {"a struct with unexported fields that staying code lists without keys",
       {{"lib/pair.go", "newpkg/pair.go"}},
       "example.com/m/newpkg",
       "a literal of Pair sets its unexported fields (a, b) without keys and pair_use.go",
       {}},
      {"a moved file listing a staying struct's unexported fields without keys",
       {{"lib/pair_use.go", "newpkg/pair_use.go"}},
       "example.com/m/newpkg",
       "a literal of Pair sets its unexported fields (a, b) without keys and pair_use.go uses it",
       {}},
      {"an interface with unexported methods that staying code implements",
       {{"lib/sealed.go", "newpkg/sealed.go"}},
       "example.com/m/newpkg",
       "interface Sealed has unexported methods (seal) and sealed_use.go",
       {}},
      {"a moved file that implements a staying interface's unexported method",
       {{"lib/sealed_use.go", "newpkg/sealed_use.go"}},
       "example.com/m/newpkg",
       "interface Sealed has unexported methods (seal) and sealed_use.go uses it",
       {}},
      {"an import name that a test file of the importing package declares",
       {{"ta/u.go", "tb/u.go"}},
       "example.com/m/tb",
       "ta.go would import example.com/m/tb as tb, which ta_test.go of example.com/m/ta already "
       "declares",
       {}},
      {"an import cycle through another package's tests",
       {{"util/u.go", "pal/u.go"}},
       "example.com/m/pal",
       "import cycle: example.com/m/img -> example.com/m/pal -> example.com/m/img (in its tests)",
       {}},
      {"an external test that would import an internal package of another tree",
       {{"gast/resolve.go", "imgs/internal/iu/resolve.go"}},
       "example.com/m/imgs/internal/iu",
       "x_test.go would import example.com/m/imgs/internal/iu, an internal package of another tree",
       {}},
      {"a name the destination package already declares",
       {{"lib/clash.go", "tools/clash.go"}},
       "example.com/m/tools",
       "Tool is already declared in tools.go of the destination package",
       {}},
  };
  // One snapshot serves all rows, and no result is written back to the fixture. That is why many
  // rows can move files into newpkg and each still finds it a new folder.
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::pair<url::Url, url::Url>> moves;
    for (const auto& [from, to] : r.moves)
      moves.emplace_back(f_->proj().url(from), f_->proj().url(to));
    auto res = move_files(snap, moves, r.target);
    if (!r.refused.empty()) {
      // A row that should be refused but is not ends the whole test, so the rows after it do not
      // run. A refusal with another message only marks a failure and goes on to the next row.
      ASSERT_FALSE(res) << "not refused";
      EXPECT_NE(res.error().message.find(r.refused), std::string::npos) << res.error().message;
      continue;
    }
    ASSERT_TRUE(res) << res.error().message;
    // Every changed file is changed in one copy only.
    std::map<std::string, int> changed;
    // If two package copies changed the same file, check_workspace would keep only the text of the
    // later one and lose the other's edits, so the count per path must not exceed 1. Unchanged
    // files are not counted.
    for (const auto& [pid, copy] : res->packs)
      for (const go_lang::StGoFile& f : copy.files())
        if (f.ast().model().modified()) ++changed[rel_of(f.url())];
    for (const auto& [rel, n] : changed) EXPECT_EQ(n, 1) << rel;
    std::map<std::string, std::string> after;
    // The call fills after before the failure message reads it, so the message can show the first
    // moved file at its new path.
    EXPECT_EQ(check_workspace(*res, r.moves, after), "") << after[r.moves.front().second];
    // Looking up a path that is not in the map gives an empty text, so a file missing after the
    // move fails the search and is reported like a missing fragment.
    for (const auto& [file, text] : r.want)
      EXPECT_NE(after[file].find(text), std::string::npos) << file << ":\n" << after[file];
  }
}

// The destination packages of each kind, existing or new, with their names.
TEST_F(MoveFilesTest, TargetPacks) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  struct Case {
    std::string path;
    std::vector<std::string> names;  // Prod, Test, TestPack
  };
  // x/util has no files in the workspace, so its name can only come from the last element of its
  // path, although another package util exists. tools has no external test and still gets the name
  // tools_test.
  for (const Case& c : std::vector<Case>{{"example.com/m/x/util", {"util", "util", "util_test"}},
                                         {"example.com/m/tools", {"tools", "tools", "tools_test"}},
                                         {"example.com/m/lib", {"lib", "lib", "lib_test"}}}) {
    SCOPED_TRACE(c.path);
    const OwnPacks packs = move_target_packs(snap, c.path);
    // Checked first because at() throws when a kind is missing.
    ASSERT_EQ(packs.size(), 3u);
    int i = 0;
    // The kinds run in the order of the names in Case, and i moves on once per kind, since
    // EXPECT_EQ evaluates its arguments once.
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack})
      EXPECT_EQ(packs.at(GoPackId{c.path, k}).name(), c.names[i++]);
  }
}

// The declarations a moved file contributes: blank names and init are left out, a spec with two
// names gives two, methods are filed under their type.
TEST_F(MoveFilesTest, MovedTargets) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  auto at = f_->proj().file("lib/extra.go");
  auto sm = f_->proj().file("lib/shape.go");
  ASSERT_TRUE(at && sm);
  std::vector<std::string> got;
  for (const ExtRefTarget& t :
       moved_file_targets(snap, {{at->first, at->second}, {sm->first, sm->second}}))
    got.push_back(t.ty_name.empty() ? t.name : t.ty_name + "." + t.name);
  // The order counts too: files as they were passed, and declarations as they stand in each file.
  // The two blank variables of extra.go give nothing, the field W of Shape is not listed, and
  // Double is absent because shape_m.go was not passed.
  EXPECT_EQ(got, (std::vector<std::string>{"Extra", "ExtraN", "ExtraM", "Shape", "Shape.area"}));
}

}  // namespace
}  // namespace move_files_tests
}  // namespace qelvish::go_code_mods

namespace qelvish::go_code_mods {
namespace move_files_tests {
namespace {

// Broken code moves without a crash: a name declared twice, a file of another package than its
// folder's (it declares nothing that others name, and is still adapted).
TEST(MoveFilesBroken, NamesDeclaredTwiceAndStrayFiles) {
  // Uses a fixture of its own, because these sources do not compile and would make go vet fail for
  // every row of the shared workspace. For the same reason only the package clauses and the shape
  // of the results are checked here.
  testing::ModsFixture f;
  f.write("a/a.go",
          "package a\n\nfunc Dup() int { return 1 }\n\nfunc Dup() int { return 2 }\n\n"
          "var X, X = 1, 2\n");
  f.write("a/stray.go", "package other\n\nfunc Stray() int { return 3 }\n");
  f.write("a/noclause.go", "func NoClause() int { return 4 }\n");
  // Gives both names that are declared twice a use in another package, so moving a/a.go has to
  // deal with references to them and not just with the declarations.
  f.write("b/b.go", "package b\n\nimport \"example.com/m/a\"\n\nvar _ = a.Dup() + a.X\n");
  ASSERT_TRUE(f.sync());
  const go_proj::GoProjSnapshot snap = f.snapshot();
  auto moved =
      move_files(snap, {{f.proj().url("a/a.go"), f.proj().url("c/a.go")}}, "example.com/m/c");
  ASSERT_TRUE(moved) << moved.error().message;
  ASSERT_EQ(moved->files.size(), 1u);
  EXPECT_TRUE(moved->files[0].text()->starts_with("package c\n"));
  // A file without package clause gets one.
  ASSERT_TRUE(f.proj().file("a/noclause.go"));
  {
    // Works on the same snapshot, in which c is still a new folder because the first move was not
    // written back. The source starts with func, so the clause has to be put in front of it.
    auto clause = move_files(snap, {{f.proj().url("a/noclause.go"), f.proj().url("c/noclause.go")}},
                             "example.com/m/c");
    ASSERT_TRUE(clause) << clause.error().message;
    EXPECT_TRUE(clause->files[0].text()->starts_with("package c\n")) << *clause->files[0].text();
  }
  auto stray = move_files(snap, {{f.proj().url("a/stray.go"), f.proj().url("c/stray.go")}},
                          "example.com/m/c");
  // Either answer is accepted for the stray file. If it is moved, the result must hold just that
  // file and no package copies, as nothing in the workspace refers to Stray.
  if (stray) {
    ASSERT_EQ(stray->files.size(), 1u);
    EXPECT_TRUE(stray->packs.empty());
  }
}

}  // namespace
}  // namespace move_files_tests
}  // namespace qelvish::go_code_mods
