// The if/else, declaration-form and function-literal commands over real code: in a few files of
// the Go toolchain's own sources every action offered at a token start is executed, and each
// result must execute without error, stay gofmt-clean and type-check in its package (go/types).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/stmt_cmds.hpp"
#include "go/lang/parser/kinds.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

namespace fs = std::filesystem;
using go_code_cmd::testing::apply_line_edits;
using go_code_cmd::testing::CmdFixture;

// Actions executed per command and file at most (the first ones in text order).
constexpr int kPerCmd = 12;

TEST(StmtRewritesCorpus, ResultsCompileAndStayFormatted) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  const std::vector<std::shared_ptr<const go_code_cmd::RawCodeCmd>> cmds = {
      make_invert_if_condition(),    make_apply_de_morgan_laws(), make_add_else(),
      make_else_and_if_to_else_if(), make_unwrap_else(),          make_short_var_decl_to_var(),
      make_var_to_short_var_decl(),  make_to_multi_line_defer(),  make_to_multi_line_func_lit(),
      make_to_single_line_func_lit()};
  const fs::path out_dir =
      fs::temp_directory_path() / ("stmt_corpus." + std::to_string(::getpid()));
  fs::create_directories(out_dir);
  std::ostringstream list;
  std::map<std::string, std::string> origin;  // candidate name -> "file: command"
  std::map<std::string, int> executed, refused;
  int n = 0;
  std::size_t originals = 0;
  for (const char* rel :
       {"strings/strings.go", "strconv/atoi.go", "go/printer/nodes.go", "text/template/exec.go",
        "encoding/json/encode.go", "time/zoneinfo_read.go", "mime/type.go", "os/file.go",
        "strconv/ftoaryu.go"}) {
    const fs::path path = fs::path(src) / rel;
    const std::string text = test_support::read_file(path);
    if (text.empty() || text.find("$0") != std::string::npos) continue;
    // The original itself: it must be clean and type-check, or the file's rows say nothing.
    list << path.string() << " " << path.string() << "\n";
    ++originals;
    CmdFixture f(text);
    std::vector<std::uint32_t> starts;
    for (auto t = std::optional(f.ctx().file.ast().first_leaf()); t; t = t->next_leaf())
      if (!go_lang::is_trivia(static_cast<go_lang::GoTokenKind>(t->kind().kind)))
        starts.push_back(t->range().start);
    for (const auto& cmd : cmds) {
      std::set<std::string> seen;
      int count = 0;
      for (std::uint32_t at : starts) {
        if (count >= kPerCmd) break;
        go_code_cmd::CmdCtx c = f.ctx();
        c.range = go_code_cmd::CmdRange{at, 0};
        std::vector<go_code_cmd::CmdAction> actions;
        cmd->actions(c, {}, nullptr, actions);
        for (const auto& a : actions) {
          if (!seen.insert(a.args.get().dump()).second) continue;
          ++count;
          go_code_cmd::CmdOutcome out;
          try {
            out = cmd->exec_raw(c, a.args.get());
          } catch (const go_code_cmd::CmdFailure& e) {
            out = std::unexpected(e.error());
          }
          // A deferred call whose values the types cannot vouch for is refused when it runs.
          if (!out && cmd->id() == "to.multi.line.defer" &&
              out.error().kind == go_code_cmd::CmdError::Failed) {
            ++refused[std::string(cmd->id())];
            executed[std::string(cmd->id())] += 0;
            continue;
          }
          ASSERT_TRUE(out) << rel << " " << cmd->id() << " at " << at << ": "
                           << out.error().message;
          const std::string name = "c" + std::to_string(n++) + ".go";
          std::ofstream(out_dir / name, std::ios::binary) << f.after(*out);
          list << path.string() << " " << (out_dir / name).string() << "\n";
          origin[name] =
              std::string(rel) + ": " + std::string(cmd->id()) + " at " + std::to_string(at);
          ++executed[std::string(cmd->id())];
        }
      }
    }
  }
  std::ofstream(out_dir / "list.txt") << list.str();
  const std::string helper =
      (fs::path(QELVISH_SOURCE_DIR) / "go/code_cmd/testing/go_check_helper/main.go").string();
  auto res =
      test_support::run_go_helper(helper, {"pkg", "'" + (out_dir / "list.txt").string() + "'"});
  std::error_code ec;
  fs::remove_all(out_dir, ec);
  ASSERT_TRUE(res) << res.error();
  std::istringstream lines(*res);
  std::string file, fmt_state, types;
  std::size_t checked = 0;
  while (lines >> file >> fmt_state >> types) {
    ++checked;
    const auto it = origin.find(file);
    const std::string what = it == origin.end() ? "original " + file : it->second;
    EXPECT_EQ(fmt_state, "clean") << what;
    EXPECT_EQ(types, "ok") << what;
  }
  EXPECT_EQ(checked, static_cast<std::size_t>(n) + originals);
  for (const auto& [id, count] : executed)
    std::cout << id << ": " << count << " executed, " << refused[id] << " refused\n";
}

}  // namespace
}  // namespace qelvish::go_code_cmds
