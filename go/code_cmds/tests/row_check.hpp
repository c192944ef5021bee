#pragma once
// Rows of the import, tag and cleanup command tests. A row is a Go file of package "a" with the
// range marked `$0` (or `$0...$0`), the title expected on offer (empty: not offered), and the
// file after running that action, where a `$0` marks the caret the command puts (none: no caret
// change is expected). Stand-in standard-library packages and the request's diagnostics come
// with the row. Every file a row executes to goes, at the end of the table, through the
// go_check_helper (gofmt and go/types with the installed `go`), which must report nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds::testing {

using go_code_cmd::CmdAction;
using go_code_cmd::CodeCmdResult;
using go_code_cmd::RawCodeCmd;
using go_code_cmd::testing::CmdFixture;

using StdFiles = std::vector<std::pair<std::string, std::string>>;
using DiagsOf = std::function<std::vector<go_checker::Diag>(const CmdFixture&)>;

struct Row {
  const char* name;
  std::string before;
  std::string title;  // empty: nothing offered
  std::string after;  // with `$0` at the caret, when the command sets one
  StdFiles std_files = {};
  DiagsOf diags = {};
  // Skip the gofmt / go/types check (a row about broken or unusual code).
  bool unchecked = false;
  // Offer with the package's type checker, as for a request the user invoked.
  bool typed = false;
};

// The diagnostic `id` with the node of the `nth` text `needle` of kind `kind` as data.
template <template <class> class T>
go_checker::Diag diag_on(const CmdFixture& f, std::string_view id, std::string_view needle,
                         int nth = 0) {
  const go_code_cmd::CmdRange r = f.range_of(needle, nth);
  const core::RawNode root = f.ctx().file.ast();
  for (auto it = root.descendants(); auto n = it.next();)
    if (T<core::RawNode>::can_cast(*n) && n->offset() == r.start && n->len() == r.len)
      return go_checker::Diag::with_node("finding", go_checker::DiagSeverity::Hint,
                                         core::TextRange{r.start, r.len}, id, n->id());
  ADD_FAILURE() << "no node for " << needle;
  return go_checker::Diag::simple("none", 0, 0);
}

inline void check_go_files(const std::vector<std::pair<std::string, std::string>>& results);

// Runs the rows; then the executed results must be gofmt-clean and type-check.
inline void run_rows(const std::shared_ptr<const RawCodeCmd>& cmd, const std::vector<Row>& rows) {
  std::vector<std::pair<std::string, std::string>> results;  // row name, text
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CmdFixture f(row.before, {}, row.std_files);
    const std::vector<go_checker::Diag> diags =
        row.diags ? row.diags(f) : std::vector<go_checker::Diag>{};
    // The checker keeps a reference to the stub provider: both live as long.
    const auto stubs = f.ctx().snap.stub_provider();
    std::unique_ptr<go_code_cmd::CmdChecker> checker;
    if (row.typed)
      checker = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(f.ctx().pack,
                                                                                  stubs, true);
    const std::vector<CmdAction> actions = f.actions(cmd, diags, checker.get());
    const CmdAction* pick = nullptr;
    for (const CmdAction& a : actions)
      if (a.title == row.title) pick = &a;
    if (row.title.empty()) {
      EXPECT_TRUE(actions.empty()) << "offered \"" << actions.front().title << "\"";
      continue;
    }
    if (!pick) {
      ADD_FAILURE() << "not offered";
      continue;
    }
    CmdAction sent = *pick;
    sent.args = nlohmann::json::parse(pick->args.get().dump());
    auto out = f.exec(cmd, sent);
    if (!out) {
      ADD_FAILURE() << "execution failed: " << out.error().message;
      continue;
    }
    const std::string text = f.after(*out);
    std::string want = row.after;
    std::optional<std::uint32_t> caret;
    if (auto at = want.find("$0"); at != std::string::npos) {
      want.erase(at, 2);
      caret = static_cast<std::uint32_t>(at);
    }
    EXPECT_EQ(text, want);
    std::optional<std::uint32_t> got;
    for (const auto& c : out->changes)
      if (const auto* s = std::get_if<go_code_cmd::SetSelection>(&c)) got = s->range.start;
    EXPECT_EQ(got, caret) << "caret";
    if (!row.unchecked && text == want) results.emplace_back(row.name, text);
  }
  check_go_files(results);
}

// Each (name, text) is a file of its own package: it must be gofmt-clean and type-check.
inline void check_go_files(const std::vector<std::pair<std::string, std::string>>& results) {
  namespace fs = std::filesystem;
  if (results.empty()) return;
  // Each result is a file of its own package: gofmt-clean and type-checked, one line each.
  const fs::path root = fs::temp_directory_path() / ("code_check." + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  for (std::size_t i = 0; i < results.size(); ++i)
    std::ofstream(root / ("r" + std::to_string(i) + ".go"), std::ios::binary) << results[i].second;
  auto report = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_cmds/tests/go_check_helper/main.go",
      {"'" + root.string() + "'"}, "GO111MODULE=off GOFLAGS=");
  fs::remove_all(root, ec);
  ASSERT_TRUE(report) << report.error();
  std::istringstream in(*report);
  std::size_t seen = 0;
  for (std::string file, fmt_state, types; in >> file >> fmt_state >> types;) {
    const std::size_t i = std::stoul(file.substr(1, file.find('.') - 1));
    ASSERT_LT(i, results.size());
    ++seen;
    if (fmt_state != "clean")
      ADD_FAILURE() << results[i].first << ": not gofmt-clean (" << fmt_state << ")\n"
                    << results[i].second;
    if (types != "ok")
      ADD_FAILURE() << results[i].first << ": " << types << "\n" << results[i].second;
  }
  EXPECT_EQ(seen, results.size());
}

}  // namespace qelvish::go_code_cmds::testing
