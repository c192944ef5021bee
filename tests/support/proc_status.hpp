#pragma once
// Memory figures of a process, read from its /proc status file, for benchmarks.

#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>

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

}  // namespace qelvish::test_support
