#pragma once
// A temp folder for end-to-end tests, its own path resolved (so that only the links a test makes
// are links), removed at the end of the test.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qelvish::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qelvish-e2e-XXXXXX").string();
    path_ = std::filesystem::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel) << text;
  }
  std::string uri(const std::string& rel = "") const {
    return "file://" + (rel.empty() ? path_ : path_ / rel).string();
  }
  std::filesystem::path path(const std::string& rel = "") const {
    return rel.empty() ? path_ : path_ / rel;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qelvish::test
