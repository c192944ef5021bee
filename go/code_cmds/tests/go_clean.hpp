#pragma once
// Runs the results of command rows through the Go toolchain: each text must be left as it is by
// gofmt and must type-check (go/types, standard library from source).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds::testing {

// Collects texts and checks them all with one run of the helper.
class GoCleanCheck {
 public:
  void add(std::string text) { texts_.push_back(std::move(text)); }

  void expect_all_clean() const {
    namespace fs = std::filesystem;
    if (texts_.empty()) return;
    if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
    const fs::path dir = fs::temp_directory_path() /
                         ("code_cmds_go_clean." + std::to_string(::getpid()) + "." +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      std::ofstream out(dir / name(i), std::ios::binary);
      out << texts_[i];
    }
    const std::string helper =
        (fs::path(QELVISH_SOURCE_DIR) / "go/code_cmds/tests/go_check_helper/main.go").string();
    auto res = test_support::run_go_helper(helper, {"'" + dir.string() + "'"});
    std::error_code ec;
    fs::remove_all(dir, ec);
    ASSERT_TRUE(res) << res.error();
    std::istringstream lines(*res);
    std::string file, fmt_state, types;
    std::size_t seen = 0;
    while (lines >> file >> fmt_state >> types) {
      const std::size_t i = std::stoul(file.substr(1, file.find('.') - 1));
      ++seen;
      EXPECT_EQ(fmt_state, "clean") << "not gofmt-clean:\n" << texts_.at(i);
      EXPECT_EQ(types, "ok") << "does not type-check:\n" << texts_.at(i);
    }
    EXPECT_EQ(seen, texts_.size());
  }

 private:
  static std::string name(std::size_t i) {
    std::string n = std::to_string(i);
    return "t" + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n + ".go";
  }
  std::vector<std::string> texts_;
};

}  // namespace qelvish::go_code_cmds::testing
