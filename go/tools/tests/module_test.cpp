#include "go/tools/module.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/url/file_path.hpp"
#include "go/tools/env.hpp"
#include "go/tools/tests/test_util.hpp"

namespace qelvish::go_tools {

void PrintTo(const ModData& m, std::ostream* os) {
  *os << "{path=\"" << m.path << "\" v=" << (m.version ? *m.version : "none")
      << " folder=" << m.folder.as_str() << " vendor=" << m.vendor_copy << " main=" << m.main
      << " role=" << mod_role_name(m.role) << " go=" << m.go_version.value_or("none") << "}";
}

namespace module_tests {
namespace {

using testing::LogCapture;
using testing::StubGo;
using testing::TempDir;
using url::file_path_to_url;

url::Url url_of(const std::string& path) {
  auto u = file_path_to_url(path);
  if (!u) throw std::runtime_error("no file URL for " + path);
  return *u;
}

TEST(ModuleTest, GoModGoLine) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"module m\n\ngo 1.21\n", "1.21"},
      {"module m\r\ngo\t1.19.2 // pinned\r\n", "1.19.2"},
      {"module m\n// go 1.5\ngo 1.18\n", "1.18"},
      {"module m\ngopher 1\ngo\n", std::nullopt},
      {"module m\n", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(go_mod_go_line(text), want) << text;
}

TEST(ModuleTest, ListVendored) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"# lib/m v1.0.0\n## explicit\nlib/m\nlib/m/sub\n", {"lib/m"}},
      {"# a v1\n# b v2 => ../b\n\n#\n##x\n#c\n# d", {"a", "b", "d"}},
      // Two blanks after "#" give the empty path; a carriage return stays in its piece.
      {"#  x v1\n# e\r\n# f v1\r\n", {"", "e\r", "f"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir root;
    root.write("vendor/modules.txt", c.text);
    auto got = list_vendored(root.root());
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ModuleTest, ListVendoredMissingAndBroken) {
  TempDir root;
  auto none = list_vendored(root.root());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(list_vendored(root.path("no-such-root")).has_value());

  root.write("vendor/modules.txt", "# lib/\xff v1\n");
  auto bad = list_vendored(root.root());
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("UTF-8"), std::string::npos) << bad.error().message;

  TempDir dir_root;
  std::filesystem::create_directories(dir_root.path("vendor/modules.txt"));
  EXPECT_FALSE(list_vendored(dir_root.root()).has_value());
}

// A stub go: "env" prints an environment with the given GOROOT (or fails when it is empty),
// "list" prints `list` (or fails when it is empty).
std::string stub(std::string_view goroot, std::string_view list) {
  std::string env = "{";
  for (const char* k : {"GO111MODULE", "GCCGO", "GOARCH", "GOBIN", "GOCACHE", "GOMODCACHE", "GOENV",
                        "GOFLAGS", "GOINSECURE", "GOOS", "GOPATH", "GOPROXY", "GOPRIVATE",
                        "GONOPROXY", "GONOSUMDB", "GOSUMDB", "GOTMPDIR", "GOVCS", "GOWORK"})
    env += core::format("\"{}\":\"\",", k);
  env += core::format("\"GOROOT\":\"{}\"}", goroot);
  return core::format(
      "case \"$1\" in\n"
      "env) [ -n '{}' ] || {{ echo 'env broken' >&2; exit 1; }}; printf '%s' '{}';;\n"
      "list) [ -n '{}' ] || {{ echo 'list broken' >&2; exit 1; }}; printf '%s' '{}';;\n"
      "*) exit 7;;\n"
      "esac\n",
      goroot, env, list, list);
}

TEST(ModuleTest, ListModData) {
  TempDir root;
  root.write("go.mod", "module example.com/w\n");
  root.write("vendor/modules.txt", "# lib/m v1.0.0\n## explicit\nlib/m\n#  x v1\n");
  std::string list = core::format(
      R"({{"Path":"example.com/w","Main":true,"Dir":"{}","GoVersion":"1.20"}}
{{"Path":"lib/m","Version":"v1.0.0","Dir":"/cache/lib/m@v1.0.0","Indirect":true}}
{{"Path":"example.org/direct","Version":"v2.0.0","Dir":"/cache/direct@v2.0.0"}}
{{"Path":"example.org/indirect","Version":"v0.1.0","Dir":"/cache/ind@v0.1.0","Indirect":true}}
{{"Path":"example.org/nodir","Version":"v0.1.0","Error":{{"Err":"not found"}}}}
{{"Path":"example.org/samedir","Version":"v1.0.0","Dir":"/cache/direct@v2.0.0"}}
{{"Path":"example.org/direct","Version":"v9.0.0","Dir":"/cache/direct@v9.0.0"}}
{{"Path":"","Dir":"/cache/empty"}}
{{"Path":"x","Version":"v1","Dir":"/cache/x"}}
{{"Path":"rel","Dir":"relative/dir"}})",
      root.root());
  StubGo go(stub("/opt/go", list));
  LogCapture log("qelvish_go_proj::module");

  auto got = list_mod_data(root.root());
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  std::vector<ModData> want = {
      {.path = "", .folder = url_of("/opt/go/src"), .role = ModRole::Std},
      {.path = "example.com/w",
       .folder = url_of(root.root()),
       .main = true,
       .role = ModRole::Main,
       .go_version = "1.20"},
      // Vendored: its copy in the vendor folder, whatever folder the list gives.
      {.path = "lib/m",
       .version = "v1.0.0",
       .folder = url_of(root.path("vendor/lib/m")),
       .vendor_copy = true,
       .role = ModRole::IndirectDep},
      {.path = "example.org/direct",
       .version = "v2.0.0",
       .folder = url_of("/cache/direct@v2.0.0"),
       .role = ModRole::DirectDep},
      {.path = "example.org/indirect",
       .version = "v0.1.0",
       .folder = url_of("/cache/ind@v0.1.0"),
       .role = ModRole::IndirectDep},
      // The empty path of the "#  x" line matches no module: x keeps its own folder.
      {.path = "x", .version = "v1", .folder = url_of("/cache/x"), .role = ModRole::DirectDep},
  };
  EXPECT_EQ(*got, want);
  std::string text = log.text();
  EXPECT_NE(text.find("info Using the go standard library from file:///opt/go/src\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("error The directory file:///cache/direct@v2.0.0 is used by two modules\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("error The path example.org/direct is used by two modules\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("error The path  is used by two modules\n"), std::string::npos) << text;
}

TEST(ModuleTest, StdLibFolderAsTheWorkspaceIsTheMainModule) {
  // A root that is the standard library's own source folder: the std record is taken once and
  // becomes the main module, with its unprefixed import paths.
  TempDir goroot;
  goroot.write("src/go.mod", "module std\n\ngo 1.19 // the toolchain's\n");
  std::string src = goroot.path("src");
  StubGo go(stub(goroot.root(), R"({"Path":"std","Main":true,"Dir":")" + src + "\"}"));
  LogCapture log("qelvish_go_proj::module");
  auto got = list_mod_data(src);
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  std::vector<ModData> want = {{.path = "",
                                .folder = url_of(src),
                                .main = true,
                                .role = ModRole::Main,
                                .go_version = "1.19"}};
  EXPECT_EQ(*got, want);
  EXPECT_EQ(log.text().find("used by two modules"), std::string::npos) << log.text();
}

TEST(ModuleTest, FailuresOnTheWay) {
  TempDir root;
  std::string one = R"({"Path":"example.com/w","Main":true,"Dir":")" + root.root() + "\"}";
  ModData main_mod{
      .path = "example.com/w", .folder = url_of(root.root()), .main = true, .role = ModRole::Main};
  {
    // The environment fails: no standard-library record, one ERROR line, the list goes on.
    StubGo go(stub("", one));
    LogCapture log("qelvish_go_proj::module");
    auto got = list_mod_data(root.root());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::vector<ModData>{main_mod});
    EXPECT_NE(log.text().find("error Error setting up std lib: GoToolError { msg: \"Process "
                              "terminated with error. Error code = Some(1)\", cmd_line: \"go env "
                              "--json GO111MODULE GCCGO GOARCH GOBIN GOCACHE GOMODCACHE GOENV "
                              "GOFLAGS GOINSECURE GOOS GOPATH GOPROXY GOPRIVATE GONOPROXY "
                              "GONOSUMDB GOROOT GOSUMDB GOTMPDIR GOVCS GOWORK GODEBUG\", stdout: "
                              "\"\", stderr: \"env broken\\n\" }\n"),
              std::string::npos)
        << log.text();
  }
  {
    // An unreadable vendor list is logged and ignored.
    root.write("vendor/modules.txt", "# example.com/w \xff\n");
    StubGo go(stub("/opt/go", one));
    LogCapture log("qelvish_go_proj::module");
    auto got = list_mod_data(root.root());
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[1], main_mod);
    EXPECT_NE(log.text().find("error Failed to get vendored modules: "), std::string::npos)
        << log.text();
  }
  {
    // Only the module list fails the call.
    StubGo go(stub("/opt/go", ""));
    auto got = list_mod_data(root.root());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(),
              (GoToolError{"Process terminated with error. Error code = Some(1)",
                           "go list -m -mod=readonly --json -e all", "", "list broken\n"}));
  }
  {
    StubGo go(stub("/opt/go", "{\"Path\":\"a\"} {\"Path\":"));
    auto got = list_mod_data(root.root());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().msg.rfind("Bad JSON item in the output ", 0), 0u) << got.error().msg;
  }
  {
    // An empty list: the standard library alone.
    StubGo go(stub("/opt/go", "\n"));
    auto got = list_mod_data(root.root());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<ModData>{
                        {.path = "", .folder = url_of("/opt/go/src"), .role = ModRole::Std}}));
  }
}

TEST(ModuleTest, VendoredPathThatLeavesTheVendorFolder) {
  // A vendor line whose path climbs out of the vendor folder gives no vendor copy: the module
  // keeps the folder the tool reports.
  TempDir root;
  root.write("vendor/modules.txt", "# a/../../etc v1\n# b//c v1\n");
  StubGo go(stub("/opt/go",
                 R"({"Path":"a/../../etc","Dir":"/cache/a"} {"Path":"b//c","Dir":"/cache/b"})"));
  auto got = list_mod_data(root.root());
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[1].folder.as_str(), "file:///cache/a");
  EXPECT_FALSE((*got)[1].vendor_copy);
  EXPECT_EQ((*got)[2].folder.as_str(), "file:///cache/b");
}

TEST(ModuleTest, RealToolchainFixtureModule) {
  TempDir work;
  work.write("m/go.mod", "module example.com/fix\n\ngo 1.19\n\nrequire lib/m v1.0.0\n");
  work.write("m/fix.go", "package fix\n");
  work.write("m/vendor/modules.txt", "# lib/m v1.0.0\n## explicit\nlib/m\n");
  work.write("m/vendor/lib/m/m.go", "package m\n");
  std::filesystem::create_directory_symlink(work.path("m"), work.path("link"));
  auto env = get_go_env();
  ASSERT_TRUE(env.has_value());

  auto got = list_mod_data(work.path("link"));
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  // Every folder with its links resolved: GOROOT's "src" (a link on Debian) and the root too.
  // The standard library's `go` line is the toolchain's.
  std::vector<ModData> want = {
      {.path = "",
       .folder = url_of(std::filesystem::canonical(env->goroot + "/src").string()),
       .role = ModRole::Std,
       .go_version = go_mod_go_line(
           (std::ostringstream() << std::ifstream(env->goroot + "/src/go.mod").rdbuf()).str())},
      {.path = "example.com/fix",
       .folder = url_of(work.path("m")),
       .main = true,
       .role = ModRole::Main,
       .go_version = "1.19"},
      {.path = "lib/m",
       .version = "v1.0.0",
       .folder = url_of(work.path("m/vendor/lib/m")),
       .vendor_copy = true,
       .role = ModRole::DirectDep},
  };
  EXPECT_EQ(*got, want);
}

// A folder named by a `replace` is taken only when the go command accepts it: one without a
// go.mod gets the go command's own words (or ours for a second one, which it never reaches), a
// vendored copy and a folder with a go.mod are taken.
TEST(ModuleTest, ReplacementFoldersTheGoCommandRefuses) {
  TempDir work;
  work.write("m/go.mod",
             "module example.com/w\n\ngo 1.19\n\nrequire (\n\texample.com/a v0.0.0\n"
             "\texample.com/b v0.0.0\n\texample.com/ok v0.0.0\n)\n\n"
             "replace example.com/a => ../a\n\nreplace example.com/b => ../b\n\n"
             "replace example.com/ok => ../ok\n");
  work.write("m/w.go", "package w\n");
  work.write("a/a.go", "package a\n");
  work.write("b/b.go", "package b\n");
  work.write("ok/go.mod", "module example.com/ok\n\ngo 1.19\n");
  work.write("ok/ok.go", "package ok\n");
  auto got = list_mod_data(work.path("m"));
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  std::map<std::string, std::optional<std::string>> refusals;
  for (const ModData& m : *got) refusals[m.path] = m.go_refusal;
  ASSERT_EQ(refusals.size(), 5u);  // the standard library, the workspace, a, b, ok
  EXPECT_FALSE(refusals["example.com/w"]);
  EXPECT_FALSE(refusals["example.com/ok"]);
  for (const char* dir : {"a", "b"}) {
    const std::string path = std::string("example.com/") + dir;
    ASSERT_TRUE(refusals[path]) << path;
    const std::string& why = *refusals[path];
    EXPECT_NE(why.find(work.path(dir)), std::string::npos) << why;
    EXPECT_NE(why.find("go.mod"), std::string::npos) << why;
  }
  // The go command names the first one it could not read, in its own words.
  EXPECT_TRUE(
      refusals["example.com/a"]->starts_with("go: example.com/a@v0.0.0 (replaced by ../a)") ||
      refusals["example.com/b"]->starts_with("go: example.com/b@v0.0.0 (replaced by ../b)"))
      << *refusals["example.com/a"] << "\n"
      << *refusals["example.com/b"];

  // Vendored, the module's folder is its copy: the replacement is not read.
  work.write("m/vendor/modules.txt",
             "# example.com/a v0.0.0 => ../a\n## explicit\nexample.com/a\n"
             "# example.com/b v0.0.0 => ../b\n## explicit\nexample.com/b\n"
             "# example.com/ok v0.0.0 => ../ok\n## explicit\nexample.com/ok\n");
  auto vendored = list_mod_data(work.path("m"));
  ASSERT_TRUE(vendored.has_value()) << debug_form(vendored.error());
  for (const ModData& m : *vendored) EXPECT_FALSE(m.go_refusal) << m.path;
}

TEST(ModuleTest, FindModRootLooksUpLikeTheGoCommand) {
  TempDir t;
  t.write("ws/go.work", "go 1.19\n");
  t.write("ws/a/go.mod", "module a\n");
  t.write("ws/a/pkg/deep/x.go", "package deep\n");
  t.write("plain/b/go.mod", "module b\n");
  t.write("plain/b/pkg/x.go", "package pkg\n");
  t.write("plain/b/tool/testdata/mod/go.mod", "module ignored\n");
  t.write("parent/c/go.mod", "module c\n");
  t.write("parent/x.go", "package x\n");
  t.write("lone/pkg/x.go", "package x\n");
  // A folder named go.mod is no module file.
  std::filesystem::create_directories(t.path("odd/go.mod"));
  t.write("odd/pkg/x.go", "package x\n");
  const char* gowork = std::getenv("GOWORK");
  const std::string saved = gowork ? gowork : "";
  ::unsetenv("GOWORK");
  struct Case {
    std::string folder;
    std::optional<std::string> want;
  } const cases[] = {
      // At the folder itself.
      {"ws/a", "ws/a"},
      {"plain/b", "plain/b"},
      // Inside: the workspace above wins over a nearer module, as the go command decides.
      {"ws/a/pkg/deep", "ws"},
      {"plain/b/pkg", "plain/b"},
      // Testdata below does not count as a module below.
      {"plain/b/tool", "plain/b"},
      // A module below the folder: the folder holds modules, none is looked for above.
      {"parent", std::nullopt},
      {"lone/pkg", std::nullopt},
      {"odd/pkg", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = find_mod_root(t.path(c.folder));
    if (!c.want) {
      EXPECT_FALSE(got) << c.folder << " gave " << *got;
    } else {
      EXPECT_EQ(got, t.path(*c.want)) << c.folder;
    }
  }
  // GOWORK=off: only go.mod files count.
  ::setenv("GOWORK", "off", 1);
  EXPECT_EQ(find_mod_root(t.path("ws/a/pkg/deep")), t.path("ws/a"));
  // GOWORK naming a file: its folder.
  ::setenv("GOWORK", t.path("ws/go.work").c_str(), 1);
  EXPECT_EQ(find_mod_root(t.path("plain/b/pkg")), t.path("ws"));
  if (gowork)
    ::setenv("GOWORK", saved.c_str(), 1);
  else
    ::unsetenv("GOWORK");
}

}  // namespace
}  // namespace module_tests
}  // namespace qelvish::go_tools
