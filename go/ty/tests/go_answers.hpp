#pragma once
// What go/types says about small packages, for table tests whose expected values are go/types'
// own answers. Each source is written as the one file of a folder of its own (dependencies as
// packages of a GOPATH), the testdata/go_answers helper type-checks every folder, and the lines
// it printed for each package come back in source order.

#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/go_corpus.hpp"

namespace qelvish::go_ty::testing {

// Per source, the helper's lines for its package ("v name type", "m T methods", "c F.P 0|1",
// "error line message").
inline std::expected<std::vector<std::vector<std::string>>, std::string> go_answers(
    const std::vector<std::string>& sources, const std::map<std::string, std::string>& deps = {}) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::temp_directory_path() / ("go_answers." + std::to_string(::getpid()));
  fs::remove_all(root, ec);
  for (const auto& [path, src] : deps) {
    fs::create_directories(root / "gopath/src" / path, ec);
    std::ofstream(root / "gopath/src" / path / "dep.go") << src;
  }
  std::vector<std::string> dirs;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const fs::path d = root / ("r" + std::to_string(i));
    fs::create_directories(d, ec);
    std::ofstream(d / "a.go") << sources[i];
    dirs.push_back(d.string());
  }
  auto text = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/ty/tests/testdata/go_answers/main.go", dirs,
      "GO111MODULE=off GOFLAGS= GOPATH='" + (root / "gopath").string() + "'");
  fs::remove_all(root, ec);
  if (!text) return std::unexpected(text.error());
  std::vector<std::vector<std::string>> out(sources.size());
  std::istringstream in(*text);
  std::size_t cur = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("pack ")) {
      cur = std::stoul(line.substr(line.rfind("/r") + 2));
      if (cur >= out.size()) return std::unexpected("go_answers: unexpected package " + line);
    } else if (line != "end") {
      out[cur].push_back(line);
    }
  }
  return out;
}

}  // namespace qelvish::go_ty::testing
