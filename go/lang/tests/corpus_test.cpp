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

namespace qelvish::go_lang {
namespace {

namespace fs = std::filesystem;

std::string goroot() {
  FILE* p = popen("go env GOROOT 2>/dev/null", "r");
  if (!p) return {};
  char buf[4096];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool under_testdata(const fs::path& rel) {
  for (const auto& part : rel)
    if (part == "testdata") return true;
  return false;
}

// .go files below `dir` (following symlinks), optionally skipping testdata folders.
std::vector<fs::path> go_files(const fs::path& dir, bool skip_testdata) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink |
                                               fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (skip_testdata && it->is_directory() && it->path().filename() == "testdata") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".go") {
      if (skip_testdata && under_testdata(fs::relative(it->path(), dir))) continue;
      out.push_back(it->path());
    }
  }
  return out;
}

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
      fails.add(files[i].string() + ": " + syntax_error_message(e) + " at " + std::to_string(e.offset));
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
  EXPECT_TRUE(fails.items.empty()) << fails.items.size() << " of " << files.size() << " files failed";
}

TEST_F(GoCorpus, BrokenFilesRoundTrip) {
  auto files = go_files(fs::path(root_) / "src" / "go" / "parser" / "testdata", false);
  auto more = go_files(fs::path(root_) / "test", false);
  files.insert(files.end(), more.begin(), more.end());
  ASSERT_GT(files.size(), 100u);
  Failures fails;
  check_files(files, false, fails);
  for (std::size_t i = 0; i < fails.items.size() && i < 40; ++i) ADD_FAILURE() << fails.items[i];
  EXPECT_TRUE(fails.items.empty()) << fails.items.size() << " of " << files.size() << " files failed";
}

}  // namespace
}  // namespace qelvish::go_lang
