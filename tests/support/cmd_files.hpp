#pragma once
// Files of the Go toolchain's `cmd` module that the server benchmarks open and ask about.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace qelvish::bench_support {

// Six packages of different kinds and sizes.
inline const char* const kCmdPackDirs[] = {"go/internal/load",     "compile/internal/types2",
                                           "link/internal/ld",     "internal/obj",
                                           "compile/internal/ssa", "asm/internal/asm"};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The first file (by name) of each package folder under GOROOT/src/cmd, tests left out.
inline std::vector<std::filesystem::path> first_cmd_files(const std::string& goroot) {
  std::vector<std::filesystem::path> out;
  for (const char* dir : kCmdPackDirs) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(goroot + "/src/cmd/" + dir)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".go") && !name.ends_with("_test.go")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    if (!files.empty()) out.push_back(files.front());
  }
  return out;
}

// A protocol position (line, UTF-16 character) of a byte offset whose line is ASCII before it.
struct LineChar {
  int line = 0;
  int character = 0;
};
inline LineChar line_char(const std::string& text, std::size_t offset) {
  LineChar p;
  for (std::size_t o = 0; o < offset && o < text.size(); ++o) {
    if (text[o] == '\n') {
      ++p.line;
      p.character = 0;
    } else {
      ++p.character;
    }
  }
  return p;
}

// A place in a document, as a protocol position.
struct Place {
  std::string uri;
  int line = 0;
  int character = 0;
};

// Up to `n` of the offsets, spread evenly.
inline std::vector<std::uint32_t> spread(std::span<const std::uint32_t> offsets, std::size_t n) {
  std::vector<std::uint32_t> out;
  const std::size_t step = std::max<std::size_t>(1, offsets.size() / n);
  for (std::size_t i = 0; i < offsets.size() && out.size() < n; i += step)
    out.push_back(offsets[i]);
  return out;
}

// The server binary a benchmark runs: ZORVANTIC_BENCH_SERVER when set (for figures of another
// build side by side), else empty (the build's own).
inline std::string bench_server_binary() {
  const char* other = std::getenv("ZORVANTIC_BENCH_SERVER");
  return other ? other : "";
}

// The processors this process may run on, in order.
inline std::vector<int> own_cpus() {
  std::vector<int> out;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// The processors a server benchmark runs the server on: ZORVANTIC_BENCH_CPUS when set (a list
// such as "7", "6,7" or "4-7"), else the last `count` of this process's; none (the server shares
// the benchmark's) when neither says.
inline std::vector<int> bench_server_cpus(std::size_t count = 0) {
  std::vector<int> out;
  if (const char* list = std::getenv("ZORVANTIC_BENCH_CPUS")) {
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
      const std::size_t dash = item.find('-');
      const int from = std::atoi(item.c_str());
      const int to = dash == std::string::npos ? from : std::atoi(item.c_str() + dash + 1);
      for (int c = from; c <= to; ++c) out.push_back(c);
    }
    return out;
  }
  const std::vector<int> own = own_cpus();
  if (count == 0 || count >= own.size()) return out;
  return std::vector<int>(own.end() - static_cast<std::ptrdiff_t>(count), own.end());
}

// Keeps the calling thread, and the threads it starts meanwhile, off the server's processors
// (when any of its own are left) while it lives, so that the benchmark's client takes no time from
// the server.
class KeepOffCpus {
 public:
  explicit KeepOffCpus(const std::vector<int>& server) {
    if (server.empty() || ::sched_getaffinity(0, sizeof old_, &old_) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    bool any = false;
    for (int c : own_cpus())
      if (std::find(server.begin(), server.end(), c) == server.end()) {
        CPU_SET(c, &set);
        any = true;
      }
    pinned_ = any && ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~KeepOffCpus() {
    if (pinned_) ::sched_setaffinity(0, sizeof old_, &old_);
  }
  KeepOffCpus(const KeepOffCpus&) = delete;
  KeepOffCpus& operator=(const KeepOffCpus&) = delete;

 private:
  cpu_set_t old_{};
  bool pinned_ = false;
};

// The p-th percentile of the values (0 for none).
inline double percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// Milliseconds from t0 to now on the steady clock.
inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The largest of the values (0 for none).
inline double max_of(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace qelvish::bench_support
