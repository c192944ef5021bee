#pragma once
// What the move oracles share: copies of standard-library packages as a workspace of their own
// (imports among the copies rewritten to the copies' module), trees written under one GOPATH,
// and one run of the go helper's "uses" mode over them.

#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_mods::testing {

// rel path ("bufio/bufio.go") -> text of the production files of `packs` from GOROOT, each
// import of one of `packs` pointing at the copy under module `mod`.
inline std::map<std::string, std::string> copy_std_sources(const std::vector<std::string>& packs,
                                                           const std::string& mod) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  const std::string src = test_support::goroot_src();
  for (const std::string& p : packs)
    for (const auto& e : fs::directory_iterator(fs::path(src) / p)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".go") || name.ends_with("_test.go")) continue;
      std::string text = test_support::read_file(e.path());
      if (text.find("//go:build ignore") != std::string::npos) continue;
      for (const std::string& q : packs)
        for (std::size_t at = 0; (at = text.find("\"" + q + "\"", at)) != std::string::npos;) {
          text.replace(at, q.size() + 2, "\"" + mod + "/" + q + "\"");
          at += q.size() + mod.size() + 3;
        }
      out[p + "/" + name] = std::move(text);
    }
  return out;
}

inline void write_tree(const std::filesystem::path& root,
                       const std::map<std::string, std::string>& files) {
  std::error_code ec;
  for (const auto& [rel, text] : files) {
    std::filesystem::create_directories((root / rel).parent_path(), ec);
    std::ofstream(root / rel, std::ios::binary) << text;
  }
}

// The helper's verdicts: folder below <gopath>/src -> "<fmt> <types>", and "<path> <name>" ->
// the number of uses go/types records.
struct UsesReport {
  std::map<std::string, std::string> dirs;
  std::map<std::string, std::string> uses;
};

// Runs the helper's "uses" mode over the list file (GOPATH mode, GOPATH `gopath`).
inline std::expected<UsesReport, std::string> run_uses_helper(const std::filesystem::path& gopath,
                                                              const std::filesystem::path& list) {
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_cmds/tests/go_check_helper/main.go",
      {"uses", "'" + list.string() + "'"},
      "GO111MODULE=off GOFLAGS= GOPATH='" + gopath.string() + "'");
  if (!out) return std::unexpected(out.error());
  UsesReport r;
  const std::string src = (gopath / "src").string() + "/";
  std::istringstream in(*out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "dir") {
      std::string dir, f, t;
      ls >> dir >> f >> t;
      if (dir.starts_with(src)) dir = dir.substr(src.size());
      r.dirs[dir] = f + " " + t;
    } else if (kind == "obj") {
      std::string path, name, n;
      ls >> path >> name >> n;
      r.uses[path + " " + name] = n;
    }
  }
  return r;
}

}  // namespace qelvish::go_code_mods::testing
