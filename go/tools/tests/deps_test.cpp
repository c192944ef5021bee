/*
 * Checks how the module list of `go list` is read and how the two go commands, list and download,
 * are run and report failure. The parser tests feed text straight to parse_module_list. The others
 * put a shell script in the place of `go` with StubGo, so that exit codes, broken output and hangs
 * can be produced at will, and compare the whole GoToolError. The stub must exist before the call
 * under test and outlive it. The last test uses the installed toolchain instead.
 */
#include "go/tools/deps.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "go/tools/tests/test_util.hpp"

namespace qelvish::go_tools {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of ModuleRec and outside the unnamed one. Strings are quoted so that an absent value, none,
// differs from the text "none".
void PrintTo(const ModuleRec& r, std::ostream* os) {
  auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; };
  *os << "{" << r.path << " v=" << opt(r.version) << " go=" << opt(r.go_version)
      << " dir=" << opt(r.dir) << " main=" << r.main << " ind=" << r.indirect
      << " err=" << opt(r.error) << "}";
}

namespace {

using namespace std::chrono_literals;
using testing::StubGo;
using testing::TempDir;

using Recs = std::vector<ModuleRec>;

// The last row shows that Path must be present but may be empty, and that a null Error is the same
// as no Error.
TEST(DepsTest, ParseModuleList) {
  struct Case {
    std::string text;
    Recs want;
  } cases[] = {
      {"", {}},
      {"\n \t\r\n", {}},
      // Objects back to back; unknown keys skipped; null counts as absent; Error dropped to text.
      {R"({"Path":"a","Main":true,"Dir":"/w/a","GoMod":"/w/a/go.mod","GoVersion":"1.19"}{"Path":"b","Version":"v1.2.0","Indirect":true,"Dir":null,"Error":{"Err":"x"}})"
       "\n",
       {{.path = "a", .go_version = "1.19", .dir = "/w/a", .main = true},
        {.path = "b", .version = "v1.2.0", .indirect = true, .error = R"({"Err":"x"})"}}},
      {"{\"Path\":\"\",\"Error\":null}", {{.path = ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_module_list(c.text);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

// Null is accepted for the optional strings but not for the flags, so "Indirect":null fails where
// "Dir":null would pass. The byte in an error counts from the start of the whole text: the first
// object takes bytes 0 to 11 and the line end byte 12, so item 2 begins at 13.
TEST(DepsTest, ParseModuleListFailures) {
  struct Case {
    std::string text;
    std::string err_has;
  } cases[] = {
      {R"({"Version":"v1"})", "missing key Path"},
      {R"({"Path":1})", "Path"},
      {R"({"Path":"a","Main":"yes"})", "Main"},
      {R"({"Path":"a","Indirect":null})", "Indirect"},
      {R"({"Path":"a","Dir":["/x"]})", "Dir"},
      {R"({"Path":"a","Path":"b"})", "duplicate key \"Path\""},
      {R"(["Path"])", "object"},
      // One broken object in the middle fails the whole list.
      {"{\"Path\":\"a\"}\n{\"Path\":\"b\",}\n{\"Path\":\"c\"}", "item 2 at byte 13"},
      {"{\"Path\":\"a\"}\ngo: error loading module requirements\n", "item 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_module_list(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().find(c.err_has), std::string::npos) << got.error();
  }
}

// A stub that records its arguments, folder and GOPROXY, then prints `out`.
std::string recording_stub(const TempDir& log, std::string_view out, int code = 0) {
  return core::format(
      "printf '%s\\n' \"$*\" > '{}'\npwd > '{}'\nprintf '%s' \"${GOPROXY-unset}\" > '{}'\n"
      "printf '%s' '{}'\nexit {}\n",
      log.path("args"), log.path("cwd"), log.path("proxy"), out, code);
}

TEST(DepsTest, ListModsRunsOfflineInTheRootWithCanonicalDirs) {
  TempDir work, log;
  work.write("real/go.mod", "module example.com/w\n");
  work.write("real/sub/go.mod", "module example.com/w/sub\n");
  std::filesystem::create_directory_symlink(work.path("real"), work.path("link"));
  // The tool names one folder through the link: every folder comes back resolved.
  std::string out = R"({"Path":"example.com/w","Main":true,"Dir":")" + work.path("real") + R"("}
{"Path":"example.com/w/sub","Main":true,"Dir":")" +
                    work.path("link/sub") + R"("}
{"Path":"example.org/dep","Version":"v1.0.0","Dir":"/cache/dep@v1.0.0"})";
  // The log folder is separate from the work folder, so what the stub writes does not touch the
  // module tree being listed.
  StubGo go(recording_stub(log, out));

  auto got = list_mods(work.path("link"));
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  EXPECT_EQ(log.read("args"), "list -m -mod=readonly --json -e all\n");
  // The call was given the link, yet the command runs in the real folder: the root is resolved
  // before the start.
  EXPECT_EQ(log.read("cwd"), work.path("real") + "\n");
  // GOPROXY=off forbids the go command to download modules, so listing them does not reach for the
  // network.
  EXPECT_EQ(log.read("proxy"), "off");
  // The dependency's folder is not created by this test, and its path comes back just as the tool
  // gave it.
  Recs want = {
      {.path = "example.com/w", .dir = work.path("real"), .main = true},
      {.path = "example.com/w/sub", .dir = work.path("real/sub"), .main = true},
      {.path = "example.org/dep", .version = "v1.0.0", .dir = "/cache/dep@v1.0.0"},
  };
  EXPECT_EQ(*got, want);
}

// Each row fixes which streams go along with the error. A failed exit and bad JSON keep both
// texts, while output that is not UTF-8 leaves both empty. The `exec` in the last script replaces
// the shell, so that the sleep is the very process that the timeout has to end.
TEST(DepsTest, ListModsFailures) {
  TempDir work;
  std::string list = "go list -m -mod=readonly --json -e all";
  struct Case {
    std::string name;
    std::string script;
    GoToolError want;  // msg compared as a beginning when it ends with a blank
  } cases[] = {
      {"go fails",
       "echo 'go: go.mod file not found' >&2\nexit 1\n",
       {"Process terminated with error. Error code = Some(1)", list, "",
        "go: go.mod file not found\n"}},
      {"not json",
       "echo '{\"Path\":\"a\"}'\necho 'oops'\necho w >&2\n",
       {"Bad JSON item in the output ", list, "{\"Path\":\"a\"}\noops\n", "w\n"}},
      {"duplicate key",
       "echo '{\"Path\":\"a\",\"Dir\":\"/a\",\"Dir\":\"/b\"}'\n",
       {"Bad JSON item in the output ", list, "{\"Path\":\"a\",\"Dir\":\"/a\",\"Dir\":\"/b\"}\n",
        ""}},
      {"not utf8", "printf '{\"Path\":\"\\377\"}'\n", {"Non utf8 output: ", list, "", ""}},
      {"hangs", "exec sleep 30\n", {"Process timed out", list, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubGo go(c.script);
    auto got = list_mods(work.root(), 500ms);
    ASSERT_FALSE(got.has_value());
    GoToolError e = got.error();
    // The details after such a message come from the parser, so only its beginning is compared. It
    // is then overwritten with the expected text, which lets the single comparison below still
    // check the command line and both streams.
    if (c.want.msg.ends_with(" ")) {
      EXPECT_EQ(e.msg.rfind(c.want.msg, 0), 0u) << e.msg;
      e.msg = c.want.msg;
    }
    EXPECT_EQ(e, c.want) << debug_form(got.error());
  }
}

// A working stub is on PATH, so the failure cannot come from a missing go. The error has no
// command line because the root is resolved before a command is run.
TEST(DepsTest, ListModsNeedsAnExistingRoot) {
  TempDir work;
  StubGo go("exit 0\n");
  auto got = list_mods(work.path("missing"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (GoToolError{"Can't canonicalize mod_dir No such file or directory"}));
}

// Unlike list_mods, a download only reports the tool's words and does not parse them, so bad bytes
// are replaced by U+FFFD instead of causing an error of their own. An ending by signal gets the
// same message as a non-zero exit code. A timeout keeps what was printed before it.
TEST(DepsTest, DownloadMods) {
  TempDir work, log;
  struct Case {
    std::string name;
    std::string script;
    std::string msg;  // empty: success
    std::string out, err;
  } cases[] = {
      {"ok", "pwd > '" + log.path("cwd") + "'\necho noise\necho noise >&2\n", ""},
      // The tool's own words go with the failure.
      {"fails", "echo 'go: example.com/x@v1: reading go.mod: no network' >&2\nexit 1\n",
       "Finished with non zero exit code", "",
       "go: example.com/x@v1: reading go.mod: no network\n"},
      {"not utf8", "printf 'bad \\377\\n' >&2\nexit 1\n", "Finished with non zero exit code", "",
       "bad \xEF\xBF\xBD\n"},
      {"killed", "kill -9 $$\n", "Finished with non zero exit code"},
      {"hangs", "echo started\nexec sleep 30\n", "Process timed out", "started\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubGo go(c.script);
    auto start = Clock::now();
    auto got = download_mods(work.root(), 300ms);
    // The limit is far above the 300 ms timeout to allow for slow machines, but well below the 30
    // seconds of the sleep.
    EXPECT_LT(Clock::now() - start, 10s);
    if (c.msg.empty()) {
      EXPECT_TRUE(got.has_value()) << debug_form(got.error());
      EXPECT_EQ(log.read("cwd"), work.root() + "\n");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), (GoToolError{c.msg, "go mod download", c.out, c.err}));
    }
  }
}

TEST(DepsTest, DownloadWithoutGo) {
  TempDir work;
  // The new folder holds no program, so as the only entry of PATH it makes the search for go fail.
  testing::PathGuard path(work.root());
  auto got = download_mods(work.root());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (GoToolError{"Failed to spawn the process", "go mod download", "", ""}));
}

TEST(DepsTest, RealToolchainListsAFixtureModule) {
  TempDir work;
  work.write("m/go.mod", "module example.com/fix\n\ngo 1.19\n\nrequire lib/m v1.0.0\n");
  work.write("m/fix.go", "package fix\n");
  std::filesystem::create_directory_symlink(work.path("m"), work.path("link"));
  auto got = list_mods(work.path("link"));
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  // The main module comes first, then its one requirement, so the checks below may use fixed
  // positions.
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].path, "example.com/fix");
  EXPECT_TRUE((*got)[0].main);
  EXPECT_EQ((*got)[0].dir, work.path("m"));
  // Offline, the requirement cannot be resolved: it comes with an error and without a folder.
  EXPECT_EQ((*got)[1].path, "lib/m");
  EXPECT_EQ((*got)[1].version, "v1.0.0");
  EXPECT_EQ((*got)[1].dir, std::nullopt);
  EXPECT_TRUE((*got)[1].error.has_value());
}

}  // namespace
}  // namespace qelvish::go_tools
