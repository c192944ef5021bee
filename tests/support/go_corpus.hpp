#pragma once
// The Go toolchain's own sources, for corpus tests and benchmarks.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace qelvish::test_support {

// `go env GOROOT`, or empty when the toolchain is missing. Computed once.
inline const std::string& goroot() {
  static const std::string root = [] {
    std::string out;
    if (FILE* p = ::popen("go env GOROOT 2>/dev/null", "r")) {
      char buf[4096];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return root;
}

// GOROOT/src (a symlink in some installs), or empty.
inline std::string goroot_src() {
  const std::string& r = goroot();
  std::error_code ec;
  if (r.empty() || !std::filesystem::is_directory(r + "/src", ec)) return {};
  return r + "/src";
}

inline bool under_testdata(const std::filesystem::path& rel) {
  for (const auto& part : rel)
    if (part == "testdata") return true;
  return false;
}

// Every `.go` file below `dir`, links followed, sorted; with `skip_testdata` none below a
// `testdata` folder.
inline std::vector<std::filesystem::path> go_files(const std::filesystem::path& dir,
                                                   bool skip_testdata) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir,
                                                  fs::directory_options::follow_directory_symlink |
                                                      fs::directory_options::skip_permission_denied,
                                                  ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (skip_testdata && it->path().filename() == "testdata" && it->is_directory(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || it->path().extension() != ".go") continue;
    if (skip_testdata && under_testdata(fs::relative(it->path(), dir, ec))) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qelvish::test_support
