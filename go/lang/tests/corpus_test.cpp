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
#include <tuple>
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

// The nodes of a tree in document order, as kind and absolute range, without what lies inside
// the bodies of function declarations (the body node itself is kept).
std::vector<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t>> outline(
    const core::RawTree& t) {
  std::vector<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t>> out;
  auto walk = [&](auto& self, core::NodeId id, bool in_fn_decl) -> void {
    const core::NodeKind k = t.kind(id);
    const core::TextRange r = t.range(id);
    out.emplace_back(std::uint16_t(k.is_token() ? 256 + k.kind : k.kind), r.start, r.len);
    if (k.is_token()) return;
    if (in_fn_decl && k.is_composite(raw(GoNodeKind::BlockStmt))) return;
    const bool fn = k.is_composite(raw(GoNodeKind::FnDecl));
    for (core::NodeId c = t.first_child(id); !c.is_null(); c = t.next_sibling(c)) self(self, c, fn);
  };
  walk(walk, t.root(), false);
  return out;
}

// A parse that skips function bodies gives the text back whole and, for every source file of the
// toolchain, the same nodes as a full parse everywhere outside those bodies.
TEST_F(GoCorpus, SkippedBodiesChangeNothingOutsideThem) {
  auto files = go_files(fs::path(root_) / "src", true);
  ASSERT_GT(files.size(), 1000u);
  Failures fails;
  tbb::parallel_for(std::size_t(0), files.size(), [&](std::size_t i) {
    std::string text = read_file(files[i]);
    auto shared = core::make_shared_str(text);
    const core::RawTree full = parse_go_file(shared, nullptr);
    const core::RawTree decls = parse_go_file_decls(shared, nullptr);
    std::string rebuilt;
    decls.append_text(decls.root(), rebuilt);
    if (rebuilt != text) fails.add(files[i].string() + ": token texts differ");
    if (outline(full) != outline(decls)) fails.add(files[i].string() + ": outlines differ");
    if (!decls.errs().empty()) fails.add(files[i].string() + ": syntax errors");
  });
  for (std::size_t i = 0; i < fails.items.size() && i < 40; ++i) ADD_FAILURE() << fails.items[i];
  EXPECT_TRUE(fails.items.empty())
      << fails.items.size() << " of " << files.size() << " files failed";
}

}  // namespace
}  // namespace qelvish::go_lang
