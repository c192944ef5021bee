/*
 * Checks how no_test_ran reads the output of a go test run: no tests matched, no test files, or no
 * such verdict. One test feeds it fixed texts, so it needs no toolchain. The other builds a small
 * module in a temporary folder, runs the installed go command on it in plain and -json form, and
 * passes the captured output to the same function.
 */
#include "go/tools/test_run.hpp"

#include <gtest/gtest.h>

#include "go/tools/env.hpp"
#include "go/tools/tests/test_util.hpp"

namespace qelvish::go_tools {
namespace {

using testing::TempDir;

TEST(NoTestRan, Summaries) {
  struct Row {
    const char* what;
    const char* out;
    // nullopt covers a run that did execute a test as well as output with no usable summary, such
    // as empty text or broken JSON.
    std::optional<NoTestRan> want;
  };
  // In the raw strings, \n and \t stay as two-character JSON escapes; the separate "\n" literals
  // end each event's line.
  const Row rows[] = {
      {"a test ran", "ok  \texample.com/m/a\t0.004s\n", std::nullopt},
      {"a test ran, cached", "ok  \texample.com/m/a\t(cached)\n", std::nullopt},
      {"no test matched", "ok  \texample.com/m/a\t0.003s [no tests to run]\n",
       NoTestRan::NoTestsToRun},
      {"no test matched, cached", "ok  \texample.com/m/a\t(cached) [no tests to run]\n",
       NoTestRan::NoTestsToRun},
      {"no test matched, -v and coverage",
       "testing: warning: no tests to run\nPASS\r\ncoverage: 0.0% of statements\nok  \t"
       "example.com/m/a\t0.003s\tcoverage: 0.0% of statements [no tests to run]\r\n",
       NoTestRan::NoTestsToRun},
      {"no test files", "?   \texample.com/m/a\t[no test files]\n", NoTestRan::NoTestFiles},
      {"a test printed the marker, the run's summary did not",
       "ok  \tx\t0.1s [no tests to run]\nok  \texample.com/m/a\t0.004s\n", std::nullopt},
      {"a -json run that matched nothing",
       R"({"Action":"output","Package":"a","Output":"testing: warning: no tests to run\n"})"
       "\n"
       R"({"Action":"output","Package":"a","Output":"ok  \ta\t0.002s [no tests to run]\n"})"
       "\n"
       R"({"Action":"pass","Package":"a","Elapsed":0.002})"
       "\n",
       NoTestRan::NoTestsToRun},
      {"a -json run that ran a test",
       R"({"Action":"run","Package":"a","Test":"TestA"})"
       "\n"
       R"({"Action":"output","Package":"a","Output":"ok  \ta\t0.002s\n"})"
       "\n"
       R"({"Action":"pass","Package":"a","Elapsed":0.002})"
       "\n",
       std::nullopt},
      {"output that is no JSON after all", "{ not json\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(no_test_ran(r.out), r.want) << r.what;
}

// The summaries of the installed go command, with and without -json.
TEST(NoTestRan, GoTestSummaries) {
  if (!run_go_cmd(Command{"go", {"version"}, std::nullopt, {}})) GTEST_SKIP() << "no go";
  TempDir dir;
  dir.write("go.mod", "module m\n\ngo 1.19\n");
  dir.write("a/a_test.go", "package a\n\nimport \"testing\"\n\nfunc TestA(t *testing.T) {}\n");
  // With no _test.go file in b, go test reports no test files whatever -run selects.
  dir.write("b/b.go", "package b\n");
  struct Row {
    const char* pack;
    const char* run;
    std::optional<NoTestRan> want;
  };
  const Row rows[] = {
      {"./a", "^TestA$", std::nullopt},
      {"./a", "^TestNone$", NoTestRan::NoTestsToRun},
      {"./b", "^TestA$", NoTestRan::NoTestFiles},
  };
  for (const char* json : {"", "-json"}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.pack) + " " + r.run + " " + json);
      std::vector<std::string> args = {"test", "-count=1", "-vet=off", "-run", r.run, r.pack};
      // The flag goes right after "test", giving test -json -count=1 and so on; the empty string
      // must not become an argument.
      if (*json) args.insert(args.begin() + 1, json);
      // The cleared GOFLAGS and disabled GOWORK keep the caller's flags and any enclosing
      // workspace from changing the run.
      auto ran = run_go_cmd(
          Command{"go", args, dir.root(), {{"GOFLAGS", ""}, {"GOPROXY", "off"}, {"GOWORK", "off"}}},
          std::chrono::minutes(3));
      // Must be fatal, since the next line dereferences ran.
      ASSERT_TRUE(ran) << debug_form(ran.error());
      EXPECT_EQ(no_test_ran(ran->out), r.want) << ran->out;
    }
  }
}

}  // namespace
}  // namespace qelvish::go_tools
