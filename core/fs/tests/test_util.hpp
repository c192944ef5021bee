#pragma once
// Helpers shared by the mirror tests: fatal-message capture, temp trees, URLs of paths.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/core/base/fatal.hpp"
#include "core/url/url.hpp"

namespace qelvish::fs::testing {

// The message of the broken invariant f hits, or "<no fatal>".
template <typename F>
std::string fatal_msg(F&& f) {
  try {
    f();
  } catch (const core::FatalError& e) {
    return e.what();
  }
  return "<no fatal>";
}

inline url::Url file_url(const std::string& path) {
  return url::Url::parse_own("file://" + url::percent_encode(path, url::PATH_ENCODE_SET));
}

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qelvish-fs-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    // Resolve /tmp links so that disk paths and URLs agree.
    root_ = std::filesystem::canonical(p).string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  url::Url url(std::string_view rel = {}) const {
    return rel.empty() ? file_url(root_) : file_url(path(rel));
  }

  void write(std::string_view rel, std::string_view text) const {
    auto p = std::filesystem::path(path(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void mkdir(std::string_view rel) const { std::filesystem::create_directories(path(rel)); }
  void remove(std::string_view rel) const { std::filesystem::remove_all(path(rel)); }

 private:
  std::string root_;
};

}  // namespace qelvish::fs::testing

#include <algorithm>
#include <vector>

#include "core/fs/fs_upd_src.hpp"

namespace qelvish::fs::testing {

// A batch as sorted lines: "+d X", "-d X" for folders, "+f X", "-f X", "~f X" for files, each
// URL shown without the prefix `pre`.
inline std::vector<std::string> describe(const FsUpdSrc& b, std::string_view pre) {
  auto rel = [&](const url::Url& u) {
    std::string_view s = u.as_str();
    if (s.substr(0, pre.size()) == pre) s.remove_prefix(pre.size());
    return std::string(s.empty() ? "." : s);
  };
  std::vector<std::string> out;
  for (const auto& u : b.added_folders()) out.push_back("+d " + rel(u));
  for (const auto& u : b.removed_folders()) out.push_back("-d " + rel(u));
  for (const auto& [folder, fu] : b.folder_updates()) {
    for (const auto& u : fu.added) out.push_back("+f " + rel(u));
    for (const auto& u : fu.removed) out.push_back("-f " + rel(u));
    for (const auto& u : fu.changed) out.push_back("~f " + rel(u));
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace qelvish::fs::testing
