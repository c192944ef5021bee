#pragma once
// Row tables of the if/else, declaration-form and function-literal commands. A row is a Go file
// with the cursor `$0` and the file after the command (none: not offered); every result is also
// run through the Go toolchain: gofmt must leave it as it is and it must type-check (go/types,
// standard library from source).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {

using CmdPtr = std::shared_ptr<const go_code_cmd::RawCodeCmd>;
CmdPtr make_invert_if_condition();
CmdPtr make_apply_de_morgan_laws();
CmdPtr make_add_else();
CmdPtr make_else_and_if_to_else_if();
CmdPtr make_unwrap_else();
CmdPtr make_remove_unreach_stmt();
CmdPtr make_assign_to_short_decl();
CmdPtr make_short_var_decl_to_var();
CmdPtr make_var_to_short_var_decl();
CmdPtr make_to_multi_line_defer();
CmdPtr make_to_multi_line_func_lit();
CmdPtr make_to_single_line_func_lit();

}  // namespace qelvish::go_code_cmds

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

// Offers at the marked range (expecting one action titled `title`), runs it and gives the new
// text with the caret offset the command placed (none when it placed none).
struct RunOnce {
  std::string after;
  std::optional<std::uint32_t> caret;
  go_code_cmd::CmdAction action;
};
inline RunOnce run_once(const CmdPtr& cmd, std::string_view before, std::string_view title,
                        const go_code_cmd::testing::DiagsOf& diags = {}) {
  go_code_cmd::testing::CmdFixture f(before);
  const auto actions = f.actions(cmd, diags ? diags(f) : std::vector<go_code_cmd::Diag>{});
  EXPECT_EQ(actions.size(), 1u);
  if (actions.empty()) return {};
  EXPECT_EQ(actions[0].title, title);
  auto out = f.exec(cmd, actions[0]);
  EXPECT_TRUE(out) << out.error().message;
  if (!out) return {};
  RunOnce r{f.after(*out), std::nullopt, actions[0]};
  for (const auto& c : out->changes)
    if (const auto* sel = std::get_if<go_code_cmd::SetSelection>(&c)) {
      EXPECT_EQ(sel->range.len, 0u);
      r.caret = sel->range.start;
    }
  EXPECT_LE(out->changes.size(), 1u);
  return r;
}

struct Row {
  std::string before;
  std::optional<std::string> after;
};

// Checks each row (with the request's diagnostics from `diags`, for quick fixes), then every
// result with the Go toolchain.
inline void run_rows(const CmdPtr& cmd, const std::vector<Row>& rows,
                     const go_code_cmd::testing::DiagsOf& diags = {}) {
  GoCleanCheck go;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.before);
    if (r.after) {
      go_code_cmd::testing::check_cmd(cmd, r.before, *r.after, {}, diags);
      go.add(*r.after);
    } else {
      go_code_cmd::testing::check_not_offered(cmd, r.before, {}, diags);
    }
  }
  go.expect_all_clean();
}

}  // namespace qelvish::go_code_cmds::testing
