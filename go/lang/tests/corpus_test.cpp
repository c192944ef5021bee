// Parses the Go toolchain's own sources: every file outside testdata folders must
// parse without a syntax error, and every file (also the deliberately broken ones
// of the parser and compiler tests) must give its text back byte for byte.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_lang {
namespace {

namespace fs = std::filesystem;
using test_support::go_files;
using test_support::goroot;
using test_support::read_file;

struct Failures {
  std::mutex mu;
  std::vector<std::string> items;
  void add(std::string s) {
    std::lock_guard lock(mu);
    items.push_back(std::move(s));
  }
};

// Parses every file in parallel; `need_clean` also requires no syntax error.
void check_files(const std::vector<fs::path>& files, bool need_clean, Failures& fails) {
  tbb::parallel_for(std::size_t(0), files.size(), [&](std::size_t i) {
    std::string text = read_file(files[i]);
    auto shared = core::make_shared_str(text);
    core::RawTree tree = parse_go_file(shared, nullptr);
    if (*tree.full_text() != text) fails.add(files[i].string() + ": full_text differs");
    // The text rebuilt from the tokens must match too, not just the shared source.
    std::string rebuilt;
    tree.append_text(tree.root(), rebuilt);
    if (rebuilt != text) fails.add(files[i].string() + ": token texts differ");
    if (need_clean && !tree.errs().empty()) {
      const auto& e = tree.errs().front();
      fails.add(files[i].string() + ": " + syntax_error_message(e) + " at " +
                std::to_string(e.offset));
    }
  });
}

class GoCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = goroot();
    if (root_.empty() || !fs::exists(fs::path(root_) / "src")) GTEST_SKIP() << "no Go toolchain";
  }
  std::string root_;
};

TEST_F(GoCorpus, SourcesParseCleanlyAndRoundTrip) {
  auto files = go_files(fs::path(root_) / "src", true);
  ASSERT_GT(files.size(), 1000u);
  Failures fails;
  check_files(files, true, fails);
  for (std::size_t i = 0; i < fails.items.size() && i < 40; ++i) ADD_FAILURE() << fails.items[i];
  EXPECT_TRUE(fails.items.empty())
      << fails.items.size() << " of " << files.size() << " files failed";
}

TEST_F(GoCorpus, BrokenFilesRoundTrip) {
  auto files = go_files(fs::path(root_) / "src" / "go" / "parser" / "testdata", false);
  auto more = go_files(fs::path(root_) / "test", false);
  files.insert(files.end(), more.begin(), more.end());
  ASSERT_GT(files.size(), 100u);
  Failures fails;
  check_files(files, false, fails);
  for (std::size_t i = 0; i < fails.items.size() && i < 40; ++i) ADD_FAILURE() << fails.items[i];
  EXPECT_TRUE(fails.items.empty())
      << fails.items.size() << " of " << files.size() << " files failed";
}

}  // namespace
}  // namespace qelvish::go_lang
