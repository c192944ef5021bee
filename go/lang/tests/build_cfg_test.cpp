#include "go/lang/module/build_cfg.hpp"

#include "go/lang/module/go_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/go_corpus.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::go_lang {
namespace {

const BuildCtx kLinux = BuildCtx::target("linux", "amd64", true, GoVersion{19});

TEST(BuildCfgTest, Constraints) {
  struct Row {
    std::string text;
    bool built;
  };
  const std::vector<Row> rows = {
      {"//go:build linux\n\npackage p\n", true},
      {"//go:build windows\n\npackage p\n", false},
      {"//go:build linux && !cgo\n\npackage p\n", false},
      {"//go:build (linux || darwin) && amd64\n\npackage p\n", true},
      {"//go:build unix && gc && goexperiment.regabiargs\n\npackage p\n", true},
      {"//go:build gccgo || ignore\n\npackage p\n", false},
      {"//go:build go1.18 && !go1.20\n\npackage p\n", true},
      // Syntax errors keep the file out, as do two //go:build lines.
      {"//go:build !!linux\n\npackage p\n", false},
      {"//go:build linux &&\n\npackage p\n", false},
      {"//go:build linux & amd64\n\npackage p\n", false},
      {"//go:build\n\npackage p\n", false},
      {"//go:build linux\n//go:build amd64\n\npackage p\n", false},
      // "//go:buildx" is no constraint; neither is a line after the package clause.
      {"//go:buildx windows\n\npackage p\n", true},
      {"package p\n\n//go:build windows\n", true},
      // A //go:build line counts anywhere in the header, and it decides over +build lines.
      {"// Copyright\n/* c */\n//go:build windows\n\npackage p\n", false},
      {"//go:build linux\n// +build windows\n\npackage p\n", true},
      // +build lines: blanks separate options, commas join terms; only the header that ends with
      // a blank line counts.
      {"// +build linux,amd64 windows\n\npackage p\n", true},
      {"// +build windows\n\npackage p\n", false},
      {"// +build !windows,!plan9\n// +build cgo\n\npackage p\n", true},
      {"// +build windows\npackage p\n", true},
      {"//+build windows\n\npackage p\n", false},
      {"// +build !\n\npackage p\n", false},
      {"//go:build windows\r\n\r\npackage p\r\n", false},
  };
  for (const Row& r : rows) EXPECT_EQ(constraint_holds(kLinux, r.text), r.built) << r.text;

  // Release tags follow the toolchain; an unknown one holds them all.
  const std::string go120 = "//go:build go1.20\n\npackage p\n";
  EXPECT_FALSE(constraint_holds(kLinux, go120));
  EXPECT_TRUE(constraint_holds(BuildCtx::target("linux", "amd64", true), go120));
}

// Constraint lines read as Go's go/build/constraint reads them (a helper run with the installed
// `go`): which lines parse, the //go:build text of each expression, and the // +build lines that
// say the same.
TEST(BuildCfgTest, ConstraintLinesAsGoReadsThem) {
  const std::vector<std::string> lines = {
      // //go:build: precedence, parentheses kept only where needed, negations.
      "//go:build linux",
      "//go:build linux && amd64 || darwin",
      "//go:build linux && (amd64 || arm64)",
      "//go:build ((linux))",
      "//go:build (a && b) && (c && d)",
      "//go:build a || (b || c)",
      "//go:build !(a && b) || !c",
      "//go:build !(!a)",
      "//go:build (a || b) && (c || d) && !(e && (f || g))",
      "//go:build !(a || (b && (c || d)))",
      "//go:build a || (b && (c || d))",
      "//go:build go1.18 && !purego\t",
      "//go:build unix && gc && goexperiment.regabiargs",
      // Syntax errors and lines that are no constraint.
      "//go:build !!linux",
      "//go:build linux &&",
      "//go:build linux & amd64",
      "//go:build (linux",
      "//go:build linux)",
      "//go:build",
      "//go:buildx linux",
      "// go:build linux",
      "//go:build a \xe2\x82\xac b",
      "//go:build \xff",
      // Unicode: letters and digits of any script are tags; NBSP is white space.
      "//go:build \xc3\xa9t\xc3\xa9 || \xd9\xa3",
      "//go:build\xc2\xa0linux",
      "//go:build linux\xc2\xa0",
      // // +build: blanks separate options, commas join tags, bad tags stand for "ignore".
      "// +build linux darwin",
      "// +build linux,amd64 !cgo",
      "//+build  a\t!b,c  ",
      "//   +build a",
      "// +build",
      "// +build !",
      "// +build !!a b",
      "// +build a,,b",
      "// +build a-b c",
      "// +build a\xc2\xa0"
      "b",
      "// +buildx a",
      "/* +build a */",
      "// +build \xe2\x82\xac",
  };
  test::TempDir dir;
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  dir.write("lines.txt", input);
  auto run = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/lang/tests/constraint_helper/main.go",
      {"'" + dir.path("lines.txt").string() + "'"});
  ASSERT_TRUE(run) << run.error();
  std::istringstream want(*run);
  for (const std::string& l : lines) {
    std::string expected;
    ASSERT_TRUE(std::getline(want, expected)) << l;
    std::string got = "-";
    if (const std::optional<BuildExpr> e = BuildExpr::parse(l)) {
      std::string plus;
      if (const auto pl = e->plus_build_lines()) {
        for (const std::string& p : *pl) plus += (plus.empty() ? "" : "|") + p;
      } else {
        plus = "error: expression too complex for // +build lines";
      }
      got = e->text() + "\t" + plus;
    }
    EXPECT_EQ(got, expected) << l;
  }
  // The lines of a header combine with `&&`; the // +build lines of the whole then gather every
  // tag on one line while no option has a choice.
  const auto a = BuildExpr::parse("// +build linux,amd64");
  const auto b = BuildExpr::parse("// +build !cgo");
  ASSERT_TRUE(a && b);
  const std::optional<BuildExpr> both = BuildExpr::both(*a, *b);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->text(), "linux && amd64 && !cgo");
  EXPECT_EQ(both->plus_build_lines(), std::vector<std::string>{"// +build linux,amd64,!cgo"});
  EXPECT_TRUE(both->holds(BuildCtx::target("linux", "amd64", false)));
  EXPECT_FALSE(both->holds(kLinux));
}

TEST(BuildCfgTest, FileNamesAndCgo) {
  const std::vector<std::pair<std::string, bool>> names = {{"a_linux.go", true},
                                                           {"a_windows.go", false},
                                                           {"linux.go", true},
                                                           {"windows.go", true},
                                                           {"a_linux_amd64.go", true},
                                                           {"a_linux_arm64.go", false},
                                                           {"a_windows_amd64.go", false},
                                                           {"a_linux_amd64_test.go", true},
                                                           {"a_windows_test.go", false},
                                                           {"a_unix.go", true},
                                                           {"a_amd64.go", true},
                                                           {"a_arm.go", false},
                                                           {"a_js_wasm.go", false},
                                                           {"a_linux_b.go", true},
                                                           {"x_test.go", true}};
  for (const auto& [name, built] : names) EXPECT_EQ(good_os_arch_file(kLinux, name), built) << name;

  const std::vector<std::string> c = {"fmt", "C"};
  EXPECT_TRUE(builds_file(kLinux, "a.go", "package p\n", "p", c));
  EXPECT_FALSE(
      builds_file(BuildCtx::target("linux", "amd64", false), "a.go", "package p\n", "p", c));
  EXPECT_FALSE(builds_file(kLinux, "doc.go", "package documentation\n", "documentation", {}));
  EXPECT_FALSE(builds_file(kLinux, "a_windows.go", "package p\n", "p", {}));

  EXPECT_EQ(GoVersion::parse("1.21").minor, 21);
  EXPECT_EQ(GoVersion::parse("go1.19.8").minor, 19);
  EXPECT_EQ(GoVersion::parse("1.21rc1").minor, 21);
  EXPECT_FALSE(GoVersion::parse("").known());
  EXPECT_FALSE(GoVersion::parse("2.0").known());
  EXPECT_TRUE(GoVersion::parse("1.20").at_least(20));
  EXPECT_FALSE(GoVersion::parse("1.20").at_least(21));
  EXPECT_TRUE(GoVersion{}.at_least(21));
}

// Every copy of a file record keeps the build's verdict: a left-out file must never be checked
// with its package after its tree was dropped and parsed again.
TEST(BuildCfgTest, RecordCopiesKeepTheVerdict) {
  auto url = url::Url::parse_own("file:///m/p/a_windows.go");
  GoFile f = GoFile::make(url, core::make_shared_str("package p\n"), &kLinux);
  ASSERT_FALSE(f.in_build());
  EXPECT_FALSE(f.unparsed().in_build());
  EXPECT_FALSE(f.convert_to_shared().in_build());
  EXPECT_FALSE(f.convert_to_st().in_build());
  EXPECT_TRUE(f.convert_to_shared(true).in_build());
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Our verdict on every Go file of every folder the go command lists for std and cmd, against the
// files it builds there (production, cgo, in-package and external test files), for this system
// with and without cgo and for two other targets.
TEST(BuildCfgTest, AgreesWithGoList) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  GoVersion toolchain;
  {
    std::istringstream in(test_support::read_file(src + "/go.mod"));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("go ")) toolchain = GoVersion::parse(line.substr(3));
  }
  ASSERT_TRUE(toolchain.known());
  const BuildCtx host = BuildCtx::host(toolchain);
  const std::vector<BuildCtx> ctxs = {
      BuildCtx::target(host.goos, host.goarch, true, toolchain),
      BuildCtx::target(host.goos, host.goarch, false, toolchain),
      BuildCtx::target("windows", "amd64", false, toolchain),
      BuildCtx::target("darwin", "arm64", false, toolchain),
  };
  for (const BuildCtx& ctx : ctxs) {
    const std::string cmd = "cd / && GOFLAGS= GOOS=" + ctx.goos + " GOARCH=" + ctx.goarch +
                            " CGO_ENABLED=" + (ctx.cgo ? "1" : "0") +
                            " go list -e -f '{{.Dir}}|{{join .GoFiles \" \"}} {{join .CgoFiles \" "
                            "\"}} {{join .TestGoFiles \" \"}} {{join .XTestGoFiles \" \"}}' std "
                            "cmd 2>/dev/null";
    std::istringstream in(test_support::command_output(cmd));
    std::size_t dirs = 0, files = 0;
    std::vector<std::string> diffs;
    for (std::string line; std::getline(in, line);) {
      const std::size_t bar = line.find('|');
      ASSERT_NE(bar, std::string::npos) << line;
      const std::string dir = line.substr(0, bar);
      const std::vector<std::string> listed = words(line.substr(bar + 1));
      const std::set<std::string> want(listed.begin(), listed.end());
      ++dirs;
      for (const auto& file : test_support::folder_go_files(dir)) {
        const std::string name = file.filename().string();
        ++files;
        auto u = url::Url::parse("file://" + file.string());
        ASSERT_TRUE(u);
        const bool ours =
            GoFile::make(*u, core::make_shared_str(test_support::read_file(file)), &ctx).in_build();
        if (ours != want.contains(name))
          diffs.push_back(dir + "/" + name + (ours ? " built by us only" : " built by go only"));
      }
    }
    EXPECT_GT(dirs, 300u) << ctx.goos;
    EXPECT_GT(files, 4000u) << ctx.goos;
    for (std::size_t i = 0; i < diffs.size() && i < 20; ++i)
      ADD_FAILURE() << ctx.goos << "/" << ctx.goarch << " cgo=" << ctx.cgo << ": " << diffs[i];
  }
}

}  // namespace
}  // namespace qelvish::go_lang
