#pragma once
// Child processes without a shell: the program is looked up on the PATH of our own environment,
// standard input reads from the null device, standard output and error go to pipes (captured in
// full) or to the null device. A child runs in its own process group, so that killing it on a
// deadline also ends whatever it started. Waits take an optional deadline; a Child that is
// dropped before it was reaped is killed and reaped, so no run leaves a zombie behind.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelvish::go_tools {

using Clock = std::chrono::steady_clock;
// None: wait as long as it takes.
using Deadline = std::optional<Clock::time_point>;

enum class Output : unsigned char { Capture, Discard };

struct Command {
  std::string program;
  std::vector<std::string> args;
  // Working folder; none keeps ours.
  std::optional<std::string> cwd;
  // Set in the child on top of our own environment (an existing key is replaced).
  std::vector<std::pair<std::string, std::string>> env;
  // Standard output and error: both captured or both discarded.
  Output output = Output::Capture;
};

// How a child ended: an exit code or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// A failed system call: errno and a text naming what failed.
struct SysError {
  int err = 0;
  std::string text;
};

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};

// The absolute path of `program` as PATH finds it (a name with "/" is taken as it stands);
// ENOENT or EACCES when there is none.
std::expected<std::string, SysError> find_program(const std::string& program);

class Child {
 public:
  static std::expected<Child, SysError> spawn(const Command& cmd);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Reads both pipes to their end, then waits for the exit. None when the deadline passed first;
  // the child then still runs, and what it wrote so far stays in partial_out()/partial_err().
  std::expected<std::optional<Captured>, SysError> collect(Deadline deadline);
  // Waits for the exit without reading; none when the deadline passed first.
  std::expected<std::optional<ExitStatus>, SysError> wait(Deadline deadline);
  // Sends SIGKILL to the child's process group and reaps the child.
  std::expected<ExitStatus, SysError> kill_and_reap();

  const std::string& partial_out() const { return out_; }
  const std::string& partial_err() const { return err_; }

 private:
  Child() = default;
  void close_fds();
  // One non-blocking reap; true when the child was reaped.
  std::expected<bool, SysError> try_reap();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  std::string out_;
  std::string err_;
};

}  // namespace qelvish::go_tools
