#pragma once
// Helpers of the go tool tests: temp folders, a stub `go` first on PATH, log capture.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/core/base/log.hpp"
#include "core/fs/tests/log_capture.hpp"

namespace qelvish::go_tools::testing {

// A temporary folder (links resolved), removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qelvish-gotools-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = std::filesystem::canonical(tmpl).string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  std::string write(std::string_view rel, std::string_view text, bool exec = false) const {
    auto p = std::filesystem::path(path(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (exec) std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p.string();
  }
  std::string read(std::string_view rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string root_;
};

// Sets PATH for the life of the guard.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() {
    if (had_)
      ::setenv("PATH", old_.c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// A shell script named `go` in a folder put first on PATH (the rest of PATH stays, for the
// script's own commands).
class StubGo {
 public:
  explicit StubGo(std::string_view body)
      : script_(dir_.write("bin/go", "#!/bin/sh\n" + std::string(body), true)),
        path_(dir_.path("bin") + ":" + old_path()) {}
  const TempDir& dir() const { return dir_; }

 private:
  static std::string old_path() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
  }
  TempDir dir_;
  std::string script_;
  PathGuard path_;
};

// Captures what a logger writes while the capture lives ("error The path ...").
using qelvish::fs::testing::LogCapture;

}  // namespace qelvish::go_tools::testing
