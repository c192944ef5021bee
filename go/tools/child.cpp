/*
 * Starts a program, gathers its output and collects its exit status, with the descriptors and the
 * process owned by a Child. spawn prepares argv, the environment, pipes and spawn attributes
 * before the one posix_spawn call; collect then drains the pipes and hands over to wait, which
 * loops over try_reap until the exit or the deadline. reaped_ ties these together: once it is set,
 * status_ holds the result and the pid is neither waited for nor signalled again, as the system
 * may give that number to another process.
 */
#include "go/tools/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/core/base/text_format.hpp"

extern char** environ;

namespace qelvish::go_tools {

namespace {

// The error number is a parameter because the posix_spawn functions return theirs, while the other
// calls set errno.
SysError sys_error(int err, std::string_view what) {
  return SysError{err, core::format("{}: {}", what, std::strerror(err))};
}

// The regular file test is needed because a folder with its x bit set passes access(X_OK) too.
// stat follows links, so a link to an executable counts.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// poll() timeout in milliseconds until the deadline (rounded up), -1 without one.
int poll_timeout(Deadline deadline) {
  if (!deadline) return -1;
  auto left = *deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounding up turns 0.3 ms into 1. Rounded down it would be 0, and the callers' loops would spin
  // until the deadline.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // The cap keeps the value within int. A longer wait only wakes after 1000 seconds, and the
  // callers loop and poll again.
  return static_cast<int>(std::min<long long>(ms, 1'000'000));
}

bool passed(Deadline deadline) {
  return deadline && Clock::now() >= *deadline;
}

// An exit with 3 gives code 3 and no signal; a death by SIGKILL gives signal 9 and no code, so
// success() is false for it.
ExitStatus decode_status(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  return s;
}

// Owns what posix_spawn needs and releases it on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  // Each flag is set only after its init succeeded, since destroying an uninitialised object is
  // undefined.
  bool fa_ok = false;
  bool attr_ok = false;
  ~SpawnSetup() {
    if (fa_ok) posix_spawn_file_actions_destroy(&fa);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

// Resetting to -1 makes a second call harmless. spawn relies on this when it closes the write ends
// first and may run close_pipes afterwards.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::expected<std::string, SysError> find_program(const std::string& program) {
  if (program.empty()) return std::unexpected(SysError{ENOENT, "empty program name"});
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return program;
    return std::unexpected(
        sys_error(::access(program.c_str(), F_OK) == 0 ? EACCES : ENOENT, program));
  }
  const char* env_path = std::getenv("PATH");
  std::string_view path = env_path ? env_path : "/usr/local/bin:/usr/bin:/bin";
  // A file without execute permission doesn't end the search, as a later entry may hold a usable
  // one. It only turns the final error from ENOENT into EACCES.
  bool exists_not_executable = false;
  while (true) {
    // "/a::/b" yields "/a", "" and "/b", the empty entry meaning the current folder. Without a
    // further colon, substr takes the whole rest and the loop ends after that entry.
    std::size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string cand;
    if (dir.empty() || dir.front() != '/') {
      // A relative entry names a folder below ours; the child may change its folder first.
      char buf[4096];
      // When getcwd fails, cand stays empty and the entry is skipped.
      if (::getcwd(buf, sizeof buf)) {
        cand = buf;
        if (!dir.empty()) cand.append("/").append(dir);
      }
    } else {
      cand = dir;
    }
    if (!cand.empty()) {
      cand.append("/").append(program);
      if (is_executable_file(cand)) return cand;
      if (::access(cand.c_str(), F_OK) == 0) exists_not_executable = true;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::unexpected(sys_error(exists_not_executable ? EACCES : ENOENT,
                                   core::format("{} (looked up on PATH)", program)));
}

std::expected<Child, SysError> Child::spawn(const Command& cmd) {
  auto path = find_program(cmd.program);
  if (!path) return std::unexpected(path.error());

  // argv and envp point into these strings.
  std::vector<std::string> argv_s;
  argv_s.reserve(cmd.args.size() + 1);
  // The child sees the name as the caller gave it; the path that was looked up goes to posix_spawn
  // separately.
  argv_s.push_back(cmd.program);
  argv_s.insert(argv_s.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_s is complete, because a later insertion could move the
  // strings.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::string_view key = kv.substr(0, kv.find('='));
    // An inherited entry is dropped rather than followed by a second one with the same key,
    // because a lookup would commonly find the first.
    bool replaced =
        std::any_of(cmd.env.begin(), cmd.env.end(), [&](const auto& p) { return p.first == key; });
    if (!replaced) env_s.emplace_back(kv);
  }
  for (const auto& [k, v] : cmd.env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // -1 marks an end that isn't open, so close_pipes can run at any stage, also when only the first
  // pipe was made.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
  };
  bool capture = cmd.output == Output::Capture;
  if (capture) {
    // O_CLOEXEC keeps the original ends out of programs started meanwhile by other threads; a
    // stray write end there would hold back end of file. The copies that dup2 makes on 1 and 2
    // don't carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      // Saved first, since closing the pipes may change errno.
      int err = errno;
      close_pipes();
      return std::unexpected(sys_error(err, "pipe"));
    }
  }

  SpawnSetup s;
  int rc = posix_spawn_file_actions_init(&s.fa);
  if (rc != 0) {
    close_pipes();
    return std::unexpected(sys_error(rc, "posix_spawn_file_actions_init"));
  }
  s.fa_ok = true;
  rc = posix_spawnattr_init(&s.attr);
  if (rc != 0) {
    close_pipes();
    return std::unexpected(sys_error(rc, "posix_spawnattr_init"));
  }
  s.attr_ok = true;

  // From here on the first failure stays in rc and skips the remaining steps, so one check at the
  // end covers them all.
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.fa, out_pipe[1], 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.fa, err_pipe[1], 2);
  } else {
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.fa, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0 && cmd.cwd) rc = posix_spawn_file_actions_addchdir_np(&s.fa, cmd.cwd->c_str());

  // Own process group; signals that we ignore or block must not be ignored or blocked there.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, unlike handlers, so they have to be reset
  // explicitly.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  // Group 0 means a new group whose id is the child's pid, which is what lets kill_and_reap signal
  // -pid_.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &defaults);
  // The attributes set above take effect only when their flags are set.
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) {
    close_pipes();
    return std::unexpected(sys_error(rc, "posix_spawn setup"));
  }

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, path->c_str(), &s.fa, &s.attr, argv.data(), envp.data());
  // Our copies of the write ends must go at once: while one is open here, collect would never see
  // end of file.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_pipes();
    // The folder is named as well, because a failed change of folder comes back through the same
    // rc as a failed exec.
    std::string what = cmd.cwd ? core::format("{} (in {})", *path, *cmd.cwd) : *path;
    return std::unexpected(sys_error(rc, what));
  }

  Child c;
  c.pid_ = pid;
  c.out_fd_ = out_pipe[0];
  c.err_fd_ = err_pipe[0];
  // A process descriptor lets waits with a deadline sleep in poll(); without one they poll.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  // Failure here is no error: pidfd_ stays -1 and wait falls back to short naps.
  if (fd >= 0) {
    c.pidfd_ = static_cast<int>(fd);
    ::fcntl(c.pidfd_, F_SETFD, FD_CLOEXEC);
  }
  return c;
}

// The source is left with pid -1 and closed descriptors, so its destructor neither kills nor
// closes anything.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      reaped_(std::exchange(o.reaped_, false)),
      status_(o.status_),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)) {}

// The old child is killed and reaped when the local goes out of scope, after the new fields are in
// place, so the assignment may block briefly. Without the self check, a self-move would kill its
// own child.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    Child old(std::move(*this));  // ends the child held so far
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    reaped_ = std::exchange(o.reaped_, false);
    status_ = o.status_;
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

// A failure can't be reported from here, so the result is dropped.
Child::~Child() {
  if (pid_ > 0 && !reaped_) (void)kill_and_reap();
  close_fds();
}

void Child::close_fds() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(pidfd_);
}

// waitpid delivers an exit only once, so later calls are answered from reaped_. It returns the pid
// for an ended child, 0 for a running one and -1 on error, where only EINTR is retried.
std::expected<bool, SysError> Child::try_reap() {
  if (reaped_) return true;
  while (true) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = decode_status(st);
      return true;
    }
    if (r == 0) return false;
    if (errno != EINTR) return std::unexpected(sys_error(errno, "waitpid"));
  }
}

// Reaping comes before the deadline check, so a child that has already ended is reported even when
// the deadline is past. This doesn't read the pipes: a captured child that fills one blocks until
// somebody reads it.
std::expected<std::optional<ExitStatus>, SysError> Child::wait(Deadline deadline) {
  auto backoff = std::chrono::milliseconds(1);
  while (true) {
    auto done = try_reap();
    if (!done) return std::unexpected(done.error());
    if (*done) return status_;
    if (passed(deadline)) return std::nullopt;
    if (pidfd_ >= 0) {
      // The process descriptor becomes readable when the child exits. Timeouts and interruptions
      // need no handling, as the next round checks both exit and deadline.
      pollfd p{pidfd_, POLLIN, 0};
      if (::poll(&p, 1, poll_timeout(deadline)) < 0 && errno != EINTR)
        return std::unexpected(sys_error(errno, "poll"));
    } else {
      // Naps grow 1, 2, 4, 8, 16, 32, then 50 ms, each cut to the time left.
      auto nap = backoff;
      if (deadline)
        nap = std::min(nap, std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()));
      // The deadline may pass after the check above, which would make the nap negative.
      std::this_thread::sleep_for(std::max(nap, std::chrono::milliseconds(0)));
      backoff = std::min(backoff * 2, std::chrono::milliseconds(50));
    }
  }
}

// Both pipes are polled together, so a child blocked on a full one can't stall us while we read
// the other. End of file comes only when every process holding a write end has closed it,
// including those the child started. After a timeout a further call goes on where this one
// stopped; with discarded output the loop is skipped.
std::expected<std::optional<Captured>, SysError> Child::collect(Deadline deadline) {
  char buf[65536];
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[2];
    int n = 0;
    for (int fd : {out_fd_, err_fd_})
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    int r = ::poll(fds, n, poll_timeout(deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error(errno, "poll"));
    }
    if (r == 0) {
      // A zero before the deadline comes from the cap in poll_timeout.
      if (passed(deadline)) return std::nullopt;
      continue;
    }
    for (int i = 0; i < n; ++i) {
      // Any event leads to a read, also a hang-up without data: read returns what is left and then
      // 0.
      if (fds[i].revents == 0) continue;
      // A reference to the member, so that close_fd sets it to -1 and the next round leaves this
      // pipe out.
      int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
      std::string& sink = fds[i].fd == out_fd_ ? out_ : err_;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0) {
        close_fd(fd);
      } else if (errno != EINTR && errno != EAGAIN) {
        return std::unexpected(sys_error(errno, "read from the child"));
      }
    }
  }
  auto st = wait(deadline);
  if (!st) return std::unexpected(st.error());
  if (!*st) return std::nullopt;
  // The text is moved out, so partial_out() and partial_err() are meant for the timeout case, not
  // for use after this.
  return Captured{**st, std::move(out_), std::move(err_)};
}

// For a child already reaped this only closes the descriptors and returns the stored status. On an
// error reaped_ stays false and the descriptors stay open.
std::expected<ExitStatus, SysError> Child::kill_and_reap() {
  if (!reaped_) {
    // The group holds the child and what it started; the child itself may be gone already.
    if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH)
      return std::unexpected(sys_error(errno, "kill"));
    (void)::kill(pid_, SIGKILL);
    // This wait has no deadline, as SIGKILL can't be caught or ignored.
    while (true) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, 0);
      if (r == pid_) {
        reaped_ = true;
        status_ = decode_status(st);
        break;
      }
      if (r < 0 && errno != EINTR) return std::unexpected(sys_error(errno, "waitpid"));
    }
  }
  close_fds();
  return status_;
}

}  // namespace qelvish::go_tools
