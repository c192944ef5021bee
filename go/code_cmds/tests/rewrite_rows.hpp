#pragma once
// Rows of the local rewrite tests. A row is a Go file of package a with the cursor `$0`, the
// title of the action expected there (none: the command offers nothing) and the text after
// running it. The command is asked with the type checker of the file's package, as for a
// request the user invoked. Every text a row leaves behind is then checked by the installed Go
// toolchain (tests/testdata/go_check): formatted as gofmt formats it, and type-correct.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// The go_check verdicts of texts, one line per text, in order.
inline std::vector<std::string> go_check(const std::vector<std::string>& texts) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("rewrite_rows." + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> args;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Not named .go: `go run` would take the files for its own sources.
    const fs::path p = dir / ("row" + std::to_string(i) + ".gosrc");
    std::ofstream(p, std::ios::binary) << texts[i];
    args.push_back("'" + p.string() + "'");
  }
  auto out = test_support::run_go_helper(
      std::string(QELVISH_SOURCE_DIR) + "/go/code_cmds/tests/testdata/go_check/main.go", args,
      "GO111MODULE=off GOFLAGS=");
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::vector<std::string> lines;
  if (!out) {
    ADD_FAILURE() << out.error();
    return lines;
  }
  std::size_t start = 0;
  for (std::size_t nl; (nl = out->find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out->substr(start, nl - start));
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
