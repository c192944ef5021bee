#pragma once
// Files of the Go toolchain's `cmd` module that the server benchmarks open and ask about.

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
