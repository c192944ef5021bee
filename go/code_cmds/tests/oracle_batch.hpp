#pragma once
// Edited packages of the Go toolchain's sources checked by the compile oracle's Go helper
// (testdata/compile_oracle: go/types over the package with the changed files, and gofmt). Each
// edit gets a label (its index); the helper answers one verdict per edit: "ok", "type" (with the
// byte offsets of every new error after a second tab), "parse" or "skip" (a file go/build leaves
// out), with the first error after it; a "fmt" line (a gofmt-clean file is no longer clean) may
// come before the verdict of the same edit.

#include <unistd.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds::testing {

class OracleBatch {
 public:
  struct Verdict {
    std::string verdict;
    std::string label;
    std::string rest;  // the error, after a tab
  };

  explicit OracleBatch(const std::string& name)
      : work_(std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()))) {
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    manifest_.open(work_ / "manifest");
  }
  ~OracleBatch() {
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);
  }
  OracleBatch(const OracleBatch&) = delete;
  OracleBatch& operator=(const OracleBatch&) = delete;

  // Adds an edit of the package `pack_path`: its changed files as (file name, new text).
  std::string add(const std::string& pack_path,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string label = std::to_string(n_++);
    manifest_ << pack_path << "\t" << label;
    for (const auto& [name, text] : files) {
      const std::filesystem::path at = work_ / (label + "_" + name);
      std::ofstream(at, std::ios::binary) << text;
      manifest_ << "\t" << name << "=" << at.string();
    }
    manifest_ << "\n";
    return label;
  }
  std::size_t size() const { return n_; }

  // Runs the helper over the edits added so far.
  std::expected<std::vector<Verdict>, std::string> run() {
    manifest_.close();
    std::vector<Verdict> out;
    if (n_ == 0) return out;
    auto text = test_support::run_go_helper(
        std::string(QELVISH_SOURCE_DIR) + "/go/code_cmds/tests/testdata/compile_oracle/main.go",
        {(work_ / "manifest").string()}, "GO111MODULE=off GOFLAGS=");
    if (!text) return std::unexpected(text.error());
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      Verdict v;
      ls >> v.verdict >> v.label;
      std::getline(ls, v.rest);
      out.push_back(std::move(v));
    }
    return out;
  }

 private:
  std::filesystem::path work_;
  std::ofstream manifest_;
  std::size_t n_ = 0;
};

}  // namespace qelvish::go_code_cmds::testing
