#pragma once
// Rows of the local rewrite tests. A row is a Go file of package a with the cursor `$0`, the
// title of the action expected there (none: the command offers nothing) and the text after
// running it. The command is asked with the type checker of the file's package, as for a
// request the user invoked. Every text a row leaves behind is then checked by the installed Go
// toolchain (tests/go_check_helper): formatted as gofmt formats it, and type-correct.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds::testing {

using go_code_cmd::CmdAction;
using go_code_cmd::RawCodeCmd;
using go_code_cmd::testing::CmdFixture;

struct Row {
  std::string before;
  std::optional<std::string> title;  // none: not offered
  std::string after;                 // the text after running the action
  bool typed = true;                 // offered with the type checker (as for an invoked request)
};

struct RowRun {
  std::vector<CmdAction> actions;
  std::optional<go_code_cmd::CmdOutcome> outcome;
  std::string after;
};

// Offers at the row's cursor and runs the action titled `title` (when there is one).
inline RowRun run_row(const std::shared_ptr<const RawCodeCmd>& cmd, const Row& row) {
  CmdFixture f(row.before);
  RowRun r;
  // The checker keeps a reference to the stub provider: it lives as long.
  const auto stubs = f.ctx().snap.stub_provider();
  std::unique_ptr<go_code_cmd::CmdChecker> checker;
  if (row.typed)
    checker = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(f.ctx().pack, stubs,
                                                                                true);
  cmd->actions(f.ctx(), {}, checker.get(), r.actions);
  for (const CmdAction& a : r.actions) {
    if (!row.title || a.title != *row.title) continue;
    CmdAction sent = a;  // the arguments travel as JSON text, as through the editor
    sent.args = nlohmann::json::parse(a.args.get().dump());
    r.outcome = f.exec(cmd, sent);
    if (*r.outcome) r.after = f.after(**r.outcome);
  }
  return r;
}

// The verdicts of texts, one per text, in order: "ok <file>", or the gofmt state and the first
// type error. Each text is a package of its own, checked by the command tests' Go helper.
inline std::vector<std::string> go_check(const std::vector<std::string>& texts) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("rewrite_rows." + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  for (std::size_t i = 0; i < texts.size(); ++i)
    std::ofstream(dir / ("t" + std::to_string(i) + ".go"), std::ios::binary) << texts[i];
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_cmds/tests/go_check_helper/main.go",
      {"'" + dir.string() + "'"}, "GO111MODULE=off GOFLAGS=");
  fs::remove_all(dir, ec);
  std::vector<std::string> lines(texts.size());
  if (!out) {
    ADD_FAILURE() << out.error();
    return {};
  }
  std::istringstream in(*out);
  for (std::string file, fmt_state, types; in >> file >> fmt_state >> types;) {
    const std::size_t i = std::stoul(file.substr(1, file.find('.') - 1));
    if (i >= lines.size()) continue;
    lines[i] =
        fmt_state == "clean" && types == "ok" ? "ok " + file : fmt_state + " " + types + " " + file;
  }
  return lines;
}

// Runs every row; then every text a row produced goes through go_check.
inline void check_rows(const std::shared_ptr<const RawCodeCmd>& cmd, const std::vector<Row>& rows) {
  std::vector<std::string> results;
  for (const Row& row : rows) {
    SCOPED_TRACE("before:\n" + row.before);
    RowRun r = run_row(cmd, row);
    std::string titles;
    for (const CmdAction& a : r.actions) titles += " \"" + a.title + "\"";
    if (!row.title) {
      EXPECT_TRUE(r.actions.empty()) << "offered:" << titles;
      continue;
    }
    if (!r.outcome) {
      ADD_FAILURE() << "not offered \"" << *row.title << "\"; offered:" << titles;
      continue;
    }
    if (!*r.outcome) {
      ADD_FAILURE() << "execution failed: " << r.outcome->error().message;
      continue;
    }
    EXPECT_EQ(r.after, row.after);
    results.push_back(r.after);
  }
  if (results.empty() || test_support::goroot().empty()) return;
  const std::vector<std::string> verdicts = go_check(results);
  ASSERT_EQ(verdicts.size(), results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_TRUE(verdicts[i].starts_with("ok ")) << verdicts[i] << "\n" << results[i];
}

}  // namespace qelvish::go_code_cmds::testing
