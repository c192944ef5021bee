#pragma once
// Go's own formatter (go/format) run over a batch of texts by a helper program with the
// installed `go`, for the printer's differential tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/go_corpus.hpp"

namespace qelvish::go_fmt::testing {

namespace fs = std::filesystem;

// The helper program.
inline std::string gofmt_helper() {
  return (fs::path(QELVISH_SOURCE_DIR) / "go/fmt/tests/gofmt_helper/main.go").string();
}

// A temp folder removed at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qelvish-gofmt-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// gofmt's text of each input (by index); none for the inputs it rejects. The inputs go through
// in batches, so that the files on disk stay few at any time.
inline std::map<std::size_t, std::string> gofmt_all(const std::vector<std::string>& inputs) {
  constexpr std::size_t kBatch = 500;
  std::map<std::size_t, std::string> out;
  for (std::size_t first = 0; first < inputs.size(); first += kBatch) {
    const std::size_t last = std::min(inputs.size(), first + kBatch);
    TempDir dir;
    fs::create_directories(dir.path / "in");
    fs::create_directories(dir.path / "out");
    for (std::size_t i = first; i < last; ++i)
      std::ofstream(dir.path / "in" / (std::to_string(i) + ".go"), std::ios::binary) << inputs[i];
    auto run = test_support::run_go_helper(gofmt_helper(),
                                           {"format", "'" + (dir.path / "in").string() + "'",
                                            "'" + (dir.path / "out").string() + "'"});
    EXPECT_TRUE(run) << run.error();
    for (std::size_t i = first; i < last; ++i) {
      const fs::path p = dir.path / "out" / (std::to_string(i) + ".go");
      if (fs::exists(p)) out[i] = test_support::read_file(p);
    }
  }
  return out;
}

}  // namespace qelvish::go_fmt::testing
