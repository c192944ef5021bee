/*
 * Runs real shell commands through Child and checks what comes back: exit code or signal, both
 * output streams, start errors, deadlines and clean-up. Most tests go through sh() to build a
 * command and run() to spawn it and collect its output within 20 seconds. The tests on deadlines
 * and ownership hold the Child themselves, because they look at it after a wait has run out or
 * after it has been destroyed. They need a POSIX shell, and one reads process states from /proc.
 */
#include "go/tools/child.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "go/tools/tests/test_util.hpp"

namespace qelvish::go_tools {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A deadline is a point in time, so the span starts counting when this is called; build it in the
// call that waits, not ahead of it.
Deadline in(std::chrono::milliseconds d) {
  return Clock::now() + d;
}

Command sh(std::string script) {
  return Command{.program = "sh", .args = {"-c", std::move(script)}};
}

// The result of collect() has two levels: the outer one is empty on an error, the inner one when
// the deadline passed first. Either fails the test here and gives a default Captured, so the
// caller's own comparisons still run and report.
Captured run(const Command& cmd) {
  auto child = Child::spawn(cmd);
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().text);
  if (!child) return {};
  auto got = child->collect(in(20s));
  EXPECT_TRUE(got.has_value() && got->has_value());
  if (!got || !*got) return {};
  return std::move(**got);
}

TEST(ChildTest, EndingsAndOutputs) {
  struct Case {
    std::string script;
    ExitStatus status;
    std::string out, err;
  } cases[] = {
      {"printf 'a\\nb'; printf 'e' >&2", {.code = 0}, "a\nb", "e"},
      {"echo out; exit 3", {.code = 3}, "out\n", ""},
      {"echo gone >&2; kill -9 $$", {.signal = SIGKILL}, "", "gone\n"},
      // Standard input is empty: cat ends at once instead of waiting for a terminal.
      {"cat; echo done", {.code = 0}, "done\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Captured got = run(sh(c.script));
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST(ChildTest, DrainsBothPipesAtOnce) {
  // Fills standard error far beyond a pipe's buffer before writing standard output: a reader that
  // waited for the end of standard output first would deadlock.
  Captured got =
      run(sh("head -c 400000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o"));
  EXPECT_EQ(got.status.code, 0);
  EXPECT_EQ(got.err, std::string(400000, 'e'));
  EXPECT_EQ(got.out, std::string(300000, 'o'));
}

TEST(ChildTest, WorkingFolderAndAddedEnvironment) {
  TempDir dir;
  ::setenv("QELVISH_CHILD_TEST_OLD", "old", 1);
  ::setenv("QELVISH_CHILD_TEST_KEEP", "kept", 1);
  Command cmd = sh("pwd; env | grep '^QELVISH_CHILD_TEST_' | sort");
  cmd.cwd = dir.root();
  // One variable is replaced, one is new and one is only inherited, which shows that `env` adds to
  // the parent's environment instead of replacing it. The sort in the script fixes the order as
  // ADDED, KEEP, OLD.
  cmd.env = {{"QELVISH_CHILD_TEST_OLD", "new"}, {"QELVISH_CHILD_TEST_ADDED", "x y"}};
  Captured got = run(cmd);
  ::unsetenv("QELVISH_CHILD_TEST_OLD");
  ::unsetenv("QELVISH_CHILD_TEST_KEEP");
  EXPECT_EQ(got.out, dir.root() +
                         "\nQELVISH_CHILD_TEST_ADDED=x y\nQELVISH_CHILD_TEST_KEEP=kept\n"
                         "QELVISH_CHILD_TEST_OLD=new\n");
}

TEST(ChildTest, ArgumentsReachTheProgramUnchanged) {
  // No shell between us and the program: blanks, quotes and "$" stay in their argument.
  Command cmd{.program = "printf", .args = {"[%s]", "a b", "'$HOME'", ""}};
  EXPECT_EQ(run(cmd).out, "[a b]['$HOME'][]");
}

// A bare name is searched for in PATH, a name with a slash is used as it is. A file that is found
// but may not be executed gives EACCES, not ENOENT. In the last row the program exists, so ENOENT
// can only come from the working folder: spawn reports a failed change of folder the same way as a
// failed start.
TEST(ChildTest, StartFailures) {
  TempDir dir;
  std::string not_exec = dir.write("bin/tool", "#!/bin/sh\n");
  dir.write("bin/plain", "#!/bin/sh\n");
  struct Case {
    Command cmd;
    std::string path;
    int err;
  } cases[] = {
      {{.program = "tool"}, dir.path("empty"), ENOENT},
      {{.program = "plain"}, dir.path("bin"), EACCES},
      {{.program = not_exec}, "/usr/bin:/bin", EACCES},
      {{.program = dir.path("missing")}, "/usr/bin:/bin", ENOENT},
      {{.program = "sh", .cwd = dir.path("no-such-folder")}, "/usr/bin:/bin", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd.program);
    // The PATH for the row must be in place before spawn, as the search for the program depends on
    // it.
    testing::PathGuard path(c.path);
    auto child = Child::spawn(c.cmd);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().err, c.err) << child.error().text;
  }
}

// Reads the state letter from /proc/<pid>/stat. The program name stands in parentheses and may
// itself hold blanks or ")", so the search runs from the end: in "123 (sleep) Z 1" the last ")" is
// at 10 and the state at 12. A zombie counts as ended, because the process that inherits it may
// not have reaped it yet.
bool gone_or_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildTest, DeadlineKillsTheWholeGroup) {
  // The shell starts a grandchild that keeps the pipes open; the deadline must not wait for it.
  auto child = Child::spawn(sh("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(child.has_value());
  auto start = Clock::now();
  auto got = child->collect(in(300ms));
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
  // A passed deadline does not end the child: collect() only reports it, and the kill is a
  // separate step. The status is that of the shell.
  auto status = child->kill_and_reap();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_LT(Clock::now() - start, 5s);
  // The output read before the deadline is still there after the kill. It is the grandchild's id
  // and a line end, where stoi stops.
  pid_t grandchild = std::stoi(child->partial_out());
  bool ended = false;
  // The grandchild is not a child of this process, so waitpid cannot be used on it; its state is
  // polled for about 2 seconds (200 times 10 ms).
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = gone_or_zombie(grandchild);
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
}

TEST(ChildTest, WaitWithDeadline) {
  TempDir dir;
  // Discarded output: the program writes much more than a pipe holds and still ends.
  Command quick = sh("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; exit 4");
  quick.output = Output::Discard;
  auto child = Child::spawn(quick);
  ASSERT_TRUE(child.has_value());
  auto st = child->wait(in(20s));
  ASSERT_TRUE(st.has_value() && st->has_value());
  EXPECT_EQ((*st)->code, 4);

  auto slow = Child::spawn(Command{.program = "sleep", .args = {"30"}, .output = Output::Discard});
  ASSERT_TRUE(slow.has_value());
  auto start = Clock::now();
  auto none = slow->wait(in(200ms));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // The lower bound shows that the wait lasted until its deadline and did not just poll once.
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(ChildTest, DroppingAChildKillsAndReapsIt) {
  Command sleep{.program = "sleep", .args = {"30"}};
  pid_t first, second;
  {
    auto child = Child::spawn(sleep);
    ASSERT_TRUE(child.has_value());
    first = child->pid();
    // Assigning over a running child ends that child.
    auto other = Child::spawn(sleep);
    ASSERT_TRUE(other.has_value());
    second = other->pid();
    *child = std::move(*other);
    EXPECT_EQ(child->pid(), second);
    // With WNOHANG, waitpid gives 0 for a child still running and its id for one that ended
    // unreaped. Only -1 with ECHILD proves that the child was both killed and reaped.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  // Reaped already: it is no longer our child.
  EXPECT_EQ(::waitpid(second, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace qelvish::go_tools
