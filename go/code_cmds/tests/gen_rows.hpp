#pragma once
// Rows of the generation and type-adaptation commands over small modules. A row is the file
// a/a.go of module example.com/m with the range marked `$0`, other files of the module, the
// title of the action to run (empty: the command offers nothing there), and the texts expected
// afterwards: a/a.go (with `$0` where the caret goes, when the command places one) and any other
// file the command changes. Every executed row's module then goes through the go_check_helper
// in package mode (gofmt and go/types over the whole package of each changed file, imports of
// the module read from source), which must report nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds::testing {

using go_code_cmd::CmdAction;
using go_code_cmd::CodeCmdResult;
using go_code_cmd::RawCodeCmd;
using go_code_cmd::testing::CmdFixture;
using Files = std::vector<std::pair<std::string, std::string>>;

struct GenRow {
  const char* name;
  std::string before;
  Files extra = {};
  std::string title;  // empty: nothing offered
  std::string after;  // a/a.go afterwards, `$0` at the caret
  Files after_extra = {};
  // Further checks of the result (annotations and the like).
  std::function<void(const CodeCmdResult&)> check = {};
  // Skip the gofmt / go/types check (rows about broken code).
  bool unchecked = false;
};

// The path of a module file ("b/b.go") that a URL of the fixture names, by its last segments.
inline std::string module_path_of(const url::Url& u, const Files& files) {
  const std::string_view p = u.path();
  for (const auto& [path, text] : files)
    if (p.size() > path.size() && p.ends_with(path) && p[p.size() - path.size() - 1] == '/')
      return path;
  return {};
}

// Type-checks the packages of `changed` inside the module `files` with the installed `go`.
inline void go_check_module(const char* row, const Files& files,
                            const std::vector<std::string>& changed) {
  namespace fs = std::filesystem;
  const fs::path gopath = fs::temp_directory_path() / ("gen_check." + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(gopath, ec);
  const fs::path mod = gopath / "src" / "example.com" / "m";
  for (const auto& [path, text] : files) {
    fs::create_directories((mod / path).parent_path(), ec);
    std::ofstream(mod / path, std::ios::binary) << text;
  }
  {
    std::ofstream list(gopath / "list.txt");
    for (const std::string& c : changed)
      list << (mod / c).string() << " " << (mod / c).string() << "\n";
  }
  // The helper is built once per test process and then run directly (`go run` links it anew
  // on every call).
  static const std::string helper = [] {
    const fs::path bin =
        fs::temp_directory_path() / ("gen_check_helper." + std::to_string(::getpid()));
    const fs::path dir =
        fs::temp_directory_path() / ("gen_check_build." + std::to_string(::getpid()));
    std::error_code e;
    fs::create_directories(dir, e);
    const std::string cmd = "cd '" + dir.string() + "' && GO111MODULE=off GOFLAGS= go build -o '" +
                            bin.string() + "' '" + QELVISH_SOURCE_DIR +
                            "/go/code_cmds/tests/go_check_helper/main.go'";
    const int status = std::system(cmd.c_str());
    fs::remove_all(dir, e);
    return status == 0 ? bin.string() : std::string();
  }();
  // Removes the helper when the test process ends.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code e;
      if (!helper.empty()) fs::remove(helper, e);
    }
  } cleanup;
  ASSERT_FALSE(helper.empty()) << "the go check helper does not build";
  const fs::path out = gopath / "out.txt";
  const std::string cmd = "cd '" + gopath.string() + "' && GO111MODULE=off GOFLAGS= GOPATH='" +
                          gopath.string() + "' '" + helper + "' pkg '" +
                          (gopath / "list.txt").string() + "' >'" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  std::expected<std::string, std::string> report = test_support::read_file(out);
  if (status != 0) report = std::unexpected(*report);
  fs::remove_all(gopath, ec);
  ASSERT_TRUE(report) << row << ": " << report.error();
  std::istringstream in(*report);
  std::size_t seen = 0;
  for (std::string file, fmt_state, types; in >> file >> fmt_state >> types;) {
    ++seen;
    EXPECT_EQ(fmt_state, "clean") << row << ": " << file << " is not gofmt-clean";
    EXPECT_EQ(types, "ok") << row << ": " << file;
  }
  EXPECT_EQ(seen, changed.size()) << row;
}

inline void run_gen_rows(const std::shared_ptr<const RawCodeCmd>& cmd,
                         const std::vector<GenRow>& rows) {
  for (const GenRow& row : rows) {
    SCOPED_TRACE(row.name);
    CmdFixture f(row.before, row.extra);
    const std::vector<CmdAction> actions = f.actions(cmd);
    if (row.title.empty()) {
      EXPECT_TRUE(actions.empty()) << "offered \"" << actions.front().title << "\"";
      continue;
    }
    const CmdAction* pick = nullptr;
    for (const CmdAction& a : actions)
      if (a.title == row.title) pick = &a;
    if (!pick) {
      std::string titles;
      for (const CmdAction& a : actions) titles += " \"" + a.title + "\"";
      ADD_FAILURE() << "not offered; offered:" << titles;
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
    if (caret) EXPECT_EQ(got, caret) << "caret";

    // The module afterwards: a/a.go, the other files with their edits applied.
    Files module{{"a/a.go", text}};
    std::vector<std::string> changed{"a/a.go"};
    std::map<std::string, std::string> others;
    for (const auto& [path, t] : row.extra) others[path] = t;
    for (const auto& [url, edits] : out->edits) {
      if (url == f.ctx().file.url()) continue;
      const std::string path = module_path_of(url, row.extra);
      if (path.empty()) {
        ADD_FAILURE() << "edits of a file outside the module: " << url.as_str();
        continue;
      }
      if (edits.empty()) continue;
      others[path] = go_code_cmd::testing::apply_line_edits(others[path], edits);
      changed.push_back(path);
    }
    std::map<std::string, std::string> want_others;
    for (const auto& [path, t] : row.after_extra) want_others[path] = t;
    for (const std::string& c : changed) {
      if (c == "a/a.go") continue;
      auto it = want_others.find(c);
      if (it == want_others.end())
        ADD_FAILURE() << "unexpected edit of " << c << ":\n" << others[c];
      else
        EXPECT_EQ(others[c], it->second) << c;
    }
    for (const auto& [path, t] : want_others)
      if (std::find(changed.begin(), changed.end(), path) == changed.end())
        ADD_FAILURE() << path << " was not changed";
    for (const auto& [path, t] : others) module.emplace_back(path, t);
    if (row.check) row.check(*out);
    if (!row.unchecked && text == want && !::testing::Test::HasFailure())
      go_check_module(row.name, module, changed);
  }
}

}  // namespace qelvish::go_code_cmds::testing
