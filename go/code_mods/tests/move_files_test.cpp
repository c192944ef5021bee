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
namespace {

using testing::ModsFixture;

// The workspace: package lib with files that move in the rows below, package tools that
// refers to lib, a command that refers to both, and in-package and external tests of lib.
const std::map<std::string, std::string>& files() {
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
      {"lib/shape.go", "package lib\n\ntype Shape struct{ W int }\n\nfunc (s Shape) area() int { "
                       "return s.W }\n"},
      {"lib/shape_m.go", "package lib\n\nfunc (s Shape) Double() int { return 2 * s.W }\n"},
      {"lib/cyc.go", "package lib\n\nfunc Cyc() int { return Base() }\n"},
      {"lib/priv.go", "package lib\n\nfunc privHelper() int { return 1 }\n"},
      {"lib/usehidden.go", "package lib\n\nfunc UsesHidden() int { return hidden }\n"},
      {"lib/clash.go", "package lib\n\nfunc Tool() int { return 0 }\n"},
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
)"},
      {"app/main.go", R"(package main

import "example.com/m/lib"

func main() {
	println(lib.Extra("a"), lib.ExtraN, lib.Base(), other())
}

func other() int {
	tools := lib.ExtraM
	newpkg := tools + 1
	return newpkg
}
)"},
  };
  return f;
}

class MoveFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    f_->write_std("strings/strings.go",
                  "package strings\n\nfunc ToUpper(s string) string { return s }\n\n"
                  "func Repeat(s string, n int) string { return s }\n");
    f_->write_std("embed/embed.go", "package embed\n");
    f_->write_std("testing/testing.go",
                  "package testing\n\ntype T struct{}\n\nfunc (t *T) Fatal(args ...any) {}\n");
    for (const auto& [rel, text] : files()) f_->write(rel, text);
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }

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
    out = files();
    for (const auto& [pid, copy] : res.packs)
      for (const go_lang::StGoFile& f : copy.files()) out[rel_of(f.url())] = *f.text();
    for (const go_lang::StGoFile& f : res.files) out[rel_of(f.url())] = *f.text();
    for (const auto& [from, to] : moves) {
      auto it = out.find(from);
      if (it == out.end()) continue;
      std::string text = std::move(it->second);
      out.erase(it);
      out[to] = std::move(text);
    }
    const fs::path dir =
        fs::temp_directory_path() / ("move_files_check." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(dir, ec);
    for (const auto& [rel, text] : out) {
      fs::create_directories((dir / rel).parent_path(), ec);
      std::ofstream(dir / rel, std::ios::binary) << text;
    }
    std::ofstream(dir / "go.mod") << "module example.com/m\n\ngo 1.19\n";
    const std::string report = test_support::command_output(
        "cd '" + dir.string() + "' && gofmt -l . 2>&1 && GOFLAGS=-mod=mod GOPROXY=off go vet ./... 2>&1");
    fs::remove_all(dir, ec);
    return report;
  }

  static ModsFixture* f_;
};
ModsFixture* MoveFilesTest::f_ = nullptr;

struct Row {
  const char* name;
  std::vector<std::pair<std::string, std::string>> moves;  // relative paths
  std::string target;                                       // the destination's import path
  std::string refused;  // a part of the refusal's message; empty when the move is made
  std::vector<std::pair<std::string, std::string>> want;  // (file after the move, text it holds)
};

TEST_F(MoveFilesTest, Table) {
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
      {"a name the destination package already declares",
       {{"lib/clash.go", "tools/clash.go"}},
       "example.com/m/tools",
       "Tool is already declared in tools.go of the destination package",
       {}},
  };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::pair<url::Url, url::Url>> moves;
    for (const auto& [from, to] : r.moves) moves.emplace_back(f_->proj().url(from), f_->proj().url(to));
    auto res = move_files(snap, moves, r.target);
    if (!r.refused.empty()) {
      ASSERT_FALSE(res) << "not refused";
      EXPECT_NE(res.error().message.find(r.refused), std::string::npos) << res.error().message;
      continue;
    }
    ASSERT_TRUE(res) << res.error().message;
    std::map<std::string, std::string> after;
    EXPECT_EQ(check_workspace(*res, r.moves, after), "") << after[r.moves.front().second];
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
  for (const Case& c : std::vector<Case>{{"example.com/m/x/util", {"util", "util", "util_test"}},
                                         {"example.com/m/tools", {"tools", "tools", "tools_test"}},
                                         {"example.com/m/lib", {"lib", "lib", "lib_test"}}}) {
    SCOPED_TRACE(c.path);
    const OwnPacks packs = move_target_packs(snap, c.path);
    ASSERT_EQ(packs.size(), 3u);
    int i = 0;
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
  EXPECT_EQ(got, (std::vector<std::string>{"Extra", "ExtraN", "ExtraM", "Shape", "Shape.area"}));
}

}  // namespace
}  // namespace qelvish::go_code_mods
