#pragma once
// Memory figures of a process, read from its /proc status file, for benchmarks.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace qelvish::test_support {

// A field of the status file in MiB: "VmRSS" (resident now), "VmHWM" (the resident peak so
// far). Pid 0 is this process. 0 when the field can't be read.
inline double proc_status_mib(std::string_view field, pid_t pid = 0) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status")
                            : "/proc/" + std::to_string(pid) + "/status");
  const std::string want = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(want, 0) == 0) return std::stod(line.substr(want.size())) / 1024.0;
  return 0;
}

// Starts the resident peak (VmHWM) of a process again from its present resident size, so that a
// phase's own peak can be read after it. Pid 0 is this process.
inline void reset_peak_rss(pid_t pid = 0) {
  std::ofstream(pid == 0 ? std::string("/proc/self/clear_refs")
                         : "/proc/" + std::to_string(pid) + "/clear_refs")
      << "5";
}

// CPU time (user and system, all threads) and minor page faults of a process so far, from its
// stat file; zeros when it can't be read.
struct ProcUse {
  double cpu_ms = 0;
  double minor_faults = 0;
};
inline ProcUse proc_use(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // Fields after the command name, which ends at the last ')': state is field 3, minflt 10,
  // utime 14, stime 15.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  ProcUse u;
  double ticks = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 10) u.minor_faults = std::stod(field);
    if (n == 14 || n == 15) ticks += std::stod(field);
  }
  u.cpu_ms = ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
  return u;
}

// Waits until a process used no processor time for `quiet` (its work done), `limit` at most;
// false when it was still busy then.
inline bool wait_idle(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  double last = proc_use(pid).cpu_ms;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double now = proc_use(pid).cpu_ms;
    // A tick or two of the idle loop's own polling is no work.
    if (now - last > 20) since = std::chrono::steady_clock::now();
    last = now;
    if (std::chrono::steady_clock::now() - since >= quiet) return true;
  }
  return false;
}

}  // namespace qelvish::test_support
