/*
 * Checks the path from running `go env` to a filled record: how a command is written in messages,
 * how the JSON is mapped and which error each failure gives. parse_go_env is tested on texts built
 * by env_json, and get_go_env on stub scripts that print those same texts, so one helper serves
 * both. The mapping is strict on required keys, duplicates and text after the object, but lets
 * unknown keys pass. The last test needs an installed go toolchain on Linux.
 */
#include "go/tools/env.hpp"

#include <gtest/gtest.h>

#include <array>

#include "go/tools/tests/test_util.hpp"

namespace qelvish::go_tools {
namespace {

using namespace std::chrono_literals;
using testing::StubGo;

// A "go env --json" object with the twenty required keys, GOROOT and GOVCS given, and `extra`
// spliced in after the first key.
std::string env_json(std::string_view extra = "", bool with_govcs = true) {
  // `extra` lands between two members, so it must be empty or end with a comma. A key that the
  // object already holds then appears twice, which is how the tests make duplicates.
  std::string s = "{\n\t\"GO111MODULE\": \"on\",";
  s += extra;
  for (const char* k : {"GCCGO", "GOARCH", "GOBIN", "GOCACHE", "GOMODCACHE", "GOENV", "GOFLAGS",
                        "GOINSECURE", "GOOS", "GOPATH", "GOPROXY", "GOPRIVATE", "GONOPROXY",
                        "GONOSUMDB", "GOSUMDB", "GOTMPDIR", "GOWORK"})
    s += core::format("\n\t\"{}\": \"{}-v\",", k, k);
  // Leaving out this one key gives an object that is valid JSON but lacks a required key.
  if (with_govcs) s += "\n\t\"GOVCS\": \"\",";
  s += "\n\t\"GOROOT\": \"/opt/go\"\n}\n";
  return s;
}

// The command get_go_env runs: the keys it maps named, so that the go command leaves out the
// costly C compiler settings.
constexpr std::string_view kEnvCmd =
    "go env --json GO111MODULE GCCGO GOARCH GOBIN GOCACHE GOMODCACHE GOENV GOFLAGS GOINSECURE "
    "GOOS GOPATH GOPROXY GOPRIVATE GONOPROXY GONOSUMDB GOROOT GOSUMDB GOTMPDIR GOVCS GOWORK "
    "GODEBUG";

// The text is for messages, not for running again: the folder and the added environment are left
// out, and an argument "a b" looks like two. An empty last argument still gets its separator,
// hence the blank at the end of the last row.
TEST(EnvTest, CmdLine) {
  struct Case {
    Command cmd;
    std::string want;
  } cases[] = {
      {{.program = "go", .args = {"env", "--json"}}, "go env --json"},
      {{.program = "go",
        .args = {"list", "-m", "-mod=readonly", "--json", "-e", "all"},
        .cwd = "/some/dir",
        .env = {{"GOPROXY", "off"}}},
       "go list -m -mod=readonly --json -e all"},
      // Nothing is quoted; bytes that are not UTF-8 become U+FFFD.
      {{.program = "go", .args = {"a b", "x\xffy", ""}}, "go a b x\xEF\xBF\xBDy "},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd_line(c.cmd), c.want);
}

TEST(EnvTest, DebugForm) {
  GoToolError e{"Bad \"JSON\"", "go env --json", "line\n\\x", "\x01"};
  EXPECT_EQ(debug_form(e),
            "GoToolError { msg: \"Bad \\\"JSON\\\"\", cmd_line: \"go env --json\", "
            "stdout: \"line\\n\\\\x\", stderr: \"\\u{1}\" }");
  EXPECT_EQ(core::format("{}", e), debug_form(e));
}

TEST(EnvTest, ParseGoEnv) {
  // The unknown key has a nested value, so skipping it means skipping a whole object and not just
  // a string.
  auto ok = parse_go_env(env_json("\n\t\"GOEXTRA\": {\"x\": [1, 2]},"));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->goroot, "/opt/go");
  EXPECT_EQ(ok->go111module, "on");
  EXPECT_EQ(ok->gowork, "GOWORK-v");
  EXPECT_EQ(ok->govcs, "");
  // GODEBUG is the one optional key: absent and null both give none, but a number is an error, as
  // the rows further down show.
  EXPECT_EQ(ok->godebug, std::nullopt);

  auto null_debug = parse_go_env(env_json("\"GODEBUG\": null,"));
  ASSERT_TRUE(null_debug.has_value()) << null_debug.error();
  EXPECT_EQ(null_debug->godebug, std::nullopt);
  auto debug = parse_go_env(env_json("\"GODEBUG\": \"x=1\","));
  ASSERT_TRUE(debug.has_value()) << debug.error();
  EXPECT_EQ(debug->godebug, "x=1");

  // Empty or blank text is an error here, whereas the module list takes it as a list without
  // items: this command must give exactly one object. So a second object or a stray "x" after the
  // first fails too.
  struct Bad {
    std::string text;
    std::string names;  // the error mentions this
  } bad[] = {
      {env_json("", false), "GOVCS"},
      {env_json("\"GOROOT\": \"/other\","), "GOROOT"},
      {env_json("\"GOOS\": 1,"), "GOOS"},
      {env_json("\"GODEBUG\": 1,"), "GODEBUG"},
      {env_json("\"GOARCH\": null,"), "GOARCH"},
      {" \n\t\r\n", ""},
      {"", ""},
      {env_json() + env_json(), ""},
      {env_json() + "x", ""},
      {"[" + env_json() + "]", "object"},
      {"go: unknown flag --json", ""},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    auto got = parse_go_env(b.text);
    ASSERT_FALSE(got.has_value());
    // An empty `names` is found in any text, so those rows check only that parsing fails.
    EXPECT_NE(got.error().find(b.names), std::string::npos) << got.error();
  }
}

// The checks run in a fixed order: timeout, encoding of both streams, exit status, then JSON.
// Standard error is therefore checked even when the run succeeded and standard output is good. On
// an encoding error both texts stay empty, while a failed exit or bad JSON passes them on for the
// message.
TEST(EnvTest, GoToolFailures) {
  struct Case {
    std::string name;
    std::string script;
    std::string msg;  // exact, or the beginning when it ends with a blank
    std::string out, err;
  } cases[] = {
      {"exit code", "printf '%s' '{\"GOROOT\": \"/x\"}'\necho oops >&2\nexit 2\n",
       "Process terminated with error. Error code = Some(2)", "{\"GOROOT\": \"/x\"}", "oops\n"},
      {"signal", "echo partial\nkill -9 $$\n", "Process terminated with error. Error code = None",
       "partial\n", ""},
      {"bad stderr", "printf '%s' '" + env_json() + "'\nprintf 'a\\377b' >&2\n",
       "Non utf8 output: ", "", ""},
      // The output check comes before the exit status.
      {"bad stdout, failing", "printf '\\303(' \nexit 1\n", "Non utf8 output: ", "", ""},
      {"not json", "echo 'go: cannot find GOROOT directory'\necho warn >&2\n", "Bad JSON output ",
       "go: cannot find GOROOT directory\n", "warn\n"},
      {"duplicate key", "printf '%s' '" + env_json("\"GOROOT\": \"/y\",") + "'\n",
       "Bad JSON output ", env_json("\"GOROOT\": \"/y\","), ""},
      {"hangs", "exec sleep 30\n", "Process timed out", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubGo go(c.script);
    auto start = Clock::now();
    auto got = get_go_env(500ms);
    // The stub would sleep for 30 seconds, so ending within 10 shows that the timeout of 500 ms
    // stopped the wait.
    EXPECT_LT(Clock::now() - start, 10s);
    ASSERT_FALSE(got.has_value());
    const GoToolError& e = got.error();
    if (c.msg.ends_with(" ")) {
      EXPECT_EQ(e.msg.rfind(c.msg, 0), 0u) << e.msg;
      EXPECT_GT(e.msg.size(), c.msg.size()) << "no details after the message";
    } else {
      EXPECT_EQ(e.msg, c.msg);
    }
    // The command line is part of the error for every kind of failure, including a timeout.
    EXPECT_EQ(e.cmd_line, kEnvCmd);
    EXPECT_EQ(e.stdout, c.out);
    EXPECT_EQ(e.stderr, c.err);
  }
}

// In the last row standard output, "ok", is not JSON either, but the encoding is checked first, so
// the error is about standard error. There "a" is byte 0, and the octal escape \377 gives 0xFF at
// byte 1.
TEST(EnvTest, ErrorDetailsNameTheProblem) {
  struct Case {
    std::string script;
    std::string msg;
  } cases[] = {
      {"printf '%s' '" + env_json("", false) + "'\n", "Bad JSON output missing key GOVCS"},
      {"printf '%s' '" + env_json("\"GOWORK\": \"\",") + "'\n",
       "Bad JSON output duplicate key \"GOWORK\""},
      {"printf 'ok'; printf 'a\\377b' >&2\n",
       "Non utf8 output: invalid UTF-8 sequence at byte 1 (0xFF) of standard error"},
  };
  for (const auto& c : cases) {
    StubGo go(c.script);
    auto got = get_go_env();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().msg, c.msg);
  }
}

TEST(EnvTest, NoGoOnPath) {
  testing::TempDir empty;
  // PATH is narrowed to one empty folder, so the start itself fails. No process ever ran, which is
  // why both streams are empty.
  testing::PathGuard path(empty.root());
  auto got = get_go_env();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().msg.rfind("Failed to run the process: ", 0), 0u) << got.error().msg;
  EXPECT_EQ(got.error().cmd_line, kEnvCmd);
  EXPECT_EQ(got.error().stdout, "");
  EXPECT_EQ(got.error().stderr, "");
}

// The script checks its first two arguments and exits with 9 if they differ, so a changed command
// fails the call instead of getting a good answer.
TEST(EnvTest, StubEnvironmentMaps) {
  // Standard error of a successful run is dropped, and the server's own PATH finds the stub.
  StubGo go("[ \"$1 $2\" = 'env --json' ] || exit 9\nprintf '%s' '" + env_json() +
            "'\necho note >&2\n");
  auto got = get_go_env();
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  EXPECT_EQ(got->goroot, "/opt/go");
}

TEST(EnvTest, RealToolchainGivesTheTwentyKeys) {
  auto got = get_go_env();
  ASSERT_TRUE(got.has_value()) << debug_form(got.error());
  EXPECT_TRUE(got->goroot.starts_with("/")) << got->goroot;
  // A folder of the standard library must exist below GOROOT, which shows that the value is a real
  // installation and not just some absolute path.
  EXPECT_TRUE(std::filesystem::is_directory(got->goroot + "/src/fmt")) << got->goroot;
  EXPECT_EQ(got->goos, "linux");
  EXPECT_FALSE(got->goarch.empty());
  EXPECT_FALSE(got->gomodcache.empty());
}

}  // namespace
}  // namespace qelvish::go_tools
