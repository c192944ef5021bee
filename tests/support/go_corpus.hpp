#pragma once
// The Go toolchain's own sources, for corpus tests and benchmarks.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qelvish::test_support {

// What a shell command prints on its standard output (empty when it cannot be started).
inline std::string command_output(const std::string& cmd) {
  std::string text;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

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

// The Go files directly in a folder that the go command reads (no name starting with "_" or
// "."), sorted.
inline std::vector<std::filesystem::path> folder_go_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && name.ends_with(".go") && !name.starts_with("_") &&
        !name.starts_with("."))
      out.push_back(e.path());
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

// An exclusive lock on the file `path` (created when missing), held while the value lives, across
// processes. Without the file no lock is taken, and the work it guards is merely done twice.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The binary of a Go helper program of this repository (`main_go`, standard library only),
// built once for every test process of this build: `go run` links the program anew on every
// call, which costs more than most of the checks it serves. The binary is kept as
// <build>/go_helpers/<folder>-<hash of the source>; the first process that finds none builds it
// while the others wait on a lock file, and renames it into place, so tests never see a
// half-written file.
inline std::expected<std::string, std::string> go_helper_binary(const std::string& main_go) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string source = read_file(main_go);
  if (source.empty()) return std::unexpected("no helper source at " + main_go);
#ifdef QELVISH_BINARY_DIR
  const fs::path cache = fs::path(QELVISH_BINARY_DIR) / "go_helpers";
#else
  const fs::path cache = fs::temp_directory_path() / "qelvish_go_helpers";
#endif
  const fs::path bin = cache / (fs::path(main_go).parent_path().filename().string() + "-" +
                                std::to_string(std::hash<std::string>{}(source)));
  if (fs::exists(bin, ec)) return bin.string();
  fs::create_directories(cache, ec);
  // Tests that start together would otherwise all build the same helper at once.
  const FileLock lock(bin.string() + ".lock");
  if (fs::exists(bin, ec)) return bin.string();
  const std::string tag = std::to_string(::getpid());
  const fs::path work = fs::temp_directory_path() / ("go_helper_build." + tag);
  fs::create_directories(work, ec);
  const fs::path tmp = bin.string() + ".tmp." + tag, err = work / "err.txt";
  // Outside any module, so that no go.mod around the build folder takes part.
  const std::string cmd = "cd '" + work.string() + "' && GO111MODULE=off GOFLAGS= go build -o '" +
                          tmp.string() + "' '" + main_go + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  std::string errs = read_file(err);
  fs::remove_all(work, ec);
  if (status != 0) {
    fs::remove(tmp, ec);
    return std::unexpected("helper does not build (" + std::to_string(status) + "): " + errs);
  }
  fs::rename(tmp, bin, ec);
  if (ec) return std::unexpected("helper: " + ec.message());
  return bin.string();
}

// Runs a Go helper program of this repository (its binary from go_helper_binary, with `env` in
// front, e.g. "GO111MODULE=off") from a fresh temp folder, so that no go.mod around the build
// folder takes part. Gives the program's standard output, or a message with its standard error.
inline std::expected<std::string, std::string> run_go_helper(const std::string& main_go,
                                                             const std::vector<std::string>& args,
                                                             const std::string& env = "") {
  namespace fs = std::filesystem;
  auto bin = go_helper_binary(main_go);
  if (!bin) return std::unexpected(bin.error());
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path() /
                       ("go_helper." + fs::path(main_go).parent_path().filename().string() + "." +
                        std::to_string(::getpid()));
  fs::create_directories(dir, ec);
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  std::string cmd =
      "cd '" + dir.string() + "' && " + (env.empty() ? "" : env + " ") + "'" + *bin + "'";
  for (const auto& a : args) cmd += " " + a;
  cmd += " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  std::string text = read_file(out);
  std::string errs = read_file(err);
  fs::remove_all(dir, ec);
  if (status != 0)
    return std::unexpected("helper failed (" + std::to_string(status) + "): " + errs);
  return text;
}

// run_go_helper, whose answer every test process of this build shares: under CTest each test of
// a suite runs in a process of its own, and a suite whose set-up asks a helper a long question
// (a type check of a whole module) would otherwise ask it once per test. The answer depends on
// nothing but the helper's source, its arguments and environment, and the toolchain, so it is
// kept beside the helper's binary, named by a hash of all of them (GOROOT and its VERSION
// included). The first process computes it while the others wait on a lock file; a failure is
// not kept.
inline std::expected<std::string, std::string> run_go_helper_shared(
    const std::string& main_go, const std::vector<std::string>& args, const std::string& env = "") {
  namespace fs = std::filesystem;
  auto bin = go_helper_binary(main_go);
  if (!bin) return std::unexpected(bin.error());
  std::string question =
      *bin + "\n" + env + "\n" + goroot() + "\n" + read_file(goroot() + "/VERSION");
  for (const auto& a : args) question += "\n" + a;
  const fs::path answer = *bin + ".out-" + std::to_string(std::hash<std::string>{}(question));
  const FileLock lock(answer.string() + ".lock");
  std::error_code ec;
  if (fs::exists(answer, ec)) return read_file(answer);
  auto text = run_go_helper(main_go, args, env);
  if (!text) return text;
  const fs::path tmp = answer.string() + ".tmp." + std::to_string(::getpid());
  std::ofstream(tmp, std::ios::binary) << *text;
  fs::rename(tmp, answer, ec);
  if (ec) fs::remove(tmp, ec);
  return text;
}

}  // namespace qelvish::test_support
