// Where the local rewrites put the caret, and how their executions fail on arguments that do
// not fit the document (an error answer, never a crash or a fatal error). In a file the build
// leaves out, every command offered runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <variant>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/register.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_code_cmds {

using CmdFactory = std::shared_ptr<const go_code_cmd::RawCodeCmd> (*)();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_change_int_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_merge_string_literals();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_raw_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_to_assign_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_op_to_assign();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_op_to_inc_dec();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inc_dec_to_assign_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_flip_bin_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_flip_comma();

namespace rewrite_edges_tests {
namespace {

using go_code_cmd::CmdAction;
using go_code_cmd::CmdError;
using go_code_cmd::testing::CmdFixture;
using go_lang::GoNodeKind;

std::string fn(std::string_view body) {
  return "package a\n\nfunc f(x, y, a, b int) {\n" + std::string(body) + "}\n";
}

TEST(RewriteCarets, Rows) {
  struct CaretRow {
    CmdFactory cmd;
    std::string before, title, after;  // `after` marks the caret with $0
  };
  const CaretRow rows[] = {
      {make_merge_string_literals, "package a\n\nvar v = \"ab\" $0+ \"cd\"\n",
       "Merge string literals", "package a\n\nvar v = \"ab$0cd\"\n"},
      {make_merge_string_literals,
       "package a\n\nfunc g() string { return \"\" }\n\nvar v = g() + \"a\" $0+ \"b\"\n",
       "Merge string literals",
       "package a\n\nfunc g() string { return \"\" }\n\nvar v = g() + \"a$0b\"\n"},
      {make_flip_bin_op, fn("\t_ = a $0< b\n"), "Flip < to >", fn("\t_ = b $0> a\n")},
      {make_assign_to_assign_op, fn("\tx $0= x + 1\n"), "Replace with +=", fn("\tx $0+= 1\n")},
      {make_assign_op_to_assign, fn("\tx $0-= y\n"), "Replace -= with =", fn("\tx $0= x - y\n")},
      {make_assign_op_to_inc_dec, fn("\tx $0+= 1\n"), "Replace += with ++", fn("\t$0x++\n")},
      {make_inc_dec_to_assign_op, fn("\tx$0++\n"), "Convert ++ to +=", fn("\tx $0+= 1\n")},
      {make_flip_comma, "package a\n\nvar a$0, b int\n", "Flip comma",
       "package a\n\nvar b,$0 a int\n"},
  };
  for (const CaretRow& row : rows) {
    SCOPED_TRACE(row.before);
    const auto r = go_code_cmd::testing::run_row(
        row.cmd(), {.before = row.before, .title = row.title}, {.typed = true});
    ASSERT_TRUE(r.outcome && *r.outcome) << "not run";
    const auto marked = go_code_cmd::testing::parse_marked(row.after);
    EXPECT_EQ(r.after, marked.text);
    ASSERT_EQ((*r.outcome)->changes.size(), 1u);
    const auto* sel = std::get_if<go_code_cmd::SetSelection>(&(*r.outcome)->changes[0]);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->range.start, marked.range.start);
    EXPECT_EQ(sel->range.len, 0u);
  }
}

// The id of the first node of kind `k` in the fixture's document.
core::NodeId first_of(const CmdFixture& f, GoNodeKind k) {
  for (const core::RawNode& n : f.ctx().file.ast().descendants())
    if (n.is_composite(go_lang::raw(k))) return n.id();
  ADD_FAILURE() << "no " << go_lang::node_kind_name(k);
  return core::NodeId();
}

TEST(RewriteFailures, ArgumentsThatDoNotFitAreErrors) {
  CmdFixture f(fn("\t_ = a - b\n\t_ = \"\\xff\"\n\t_ = 1000\n"));
  const auto id = [&](GoNodeKind k) { return nlohmann::json(first_of(f, k).raw); };
  struct FailRow {
    CmdFactory cmd;
    nlohmann::json args;
    CmdError::Kind kind;
  };
  const FailRow rows[] = {
      // A node of another kind, an id past the arena, arguments of another shape.
      {make_flip_bin_op, id(GoNodeKind::IdExpr), CmdError::InvalidParams},
      {make_flip_bin_op, nlohmann::json(1u << 30), CmdError::InvalidParams},
      {make_change_int_lit, nlohmann::json("x"), CmdError::InvalidParams},
      {make_change_int_lit, nlohmann::json::array({id(GoNodeKind::IntLitExpr), "Sideways"}),
       CmdError::InvalidParams},
      {make_flip_comma, nlohmann::json::object({{"comma", 1}}), CmdError::InvalidParams},
      // Nodes that fit but hold what the command does not rewrite: it refuses.
      {make_flip_bin_op, id(GoNodeKind::MinusExpr), CmdError::Failed},
      {make_string_lit_to_raw_lit, id(GoNodeKind::StrLitExpr), CmdError::Failed},
      {make_change_int_lit,
       nlohmann::json::array({id(GoNodeKind::IntLitExpr), "RemoveOctalLetterPrefix"}),
       CmdError::Failed},
      {make_merge_string_literals, id(GoNodeKind::MinusExpr), CmdError::Failed},
      {make_merge_string_literals, id(GoNodeKind::IdExpr), CmdError::InvalidParams},
  };
  for (const FailRow& row : rows) {
    auto cmd = row.cmd();
    SCOPED_TRACE(std::string(cmd->id()) + " " + row.args.dump());
    const auto out = f.exec(cmd, CmdAction{std::string(cmd->id()), "", std::nullopt,
                                           go_code_cmd::CmdKind::RefactorRewrite, row.args});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, row.kind) << out.error().message;
  }
}

// A file the build leaves out is parsed but never type-checked: a command offered there must run
// without the checker, or not be offered (analyze.duplicates, sync.receiver.names and
// extract.fn.like were offered and then failed). Every command is asked at the start of every
// token, as a request the editor makes by itself, and over every run of whole lines, as a
// selection the user asks about. Neither kind of request gets a checker there: the server checks
// no file the build leaves out.
TEST(CmdsInExcludedFile, OfferedCommandsRun) {
  const std::string text =
      "//go:build ignore\n\npackage a\n\ntype T struct{ n int }\n\nfunc (t *T) M() {}\n\n"
      "func (u T) V() int { return u.n }\n\nfunc h(int) {}\n\n"
      "func f(a, b int, t *T) error {\n\tx := a + b\n\th(a + b)\n\tif a > b && b > 0 {\n\t\th(x)\n"
      "\t} else {\n\t\treturn nil\n\t}\n\tvar s = \"abc\"\n\tdefer t.M()\n"
      "\tfor i := 0; i < 3; i++ {\n\t\th(i)\n\t}\n\th(len(s))\n\treturn nil\n}\n";
  go_code_cmd::CodeCmdRegistry reg;
  register_code_cmds(reg, {.internal = true, .postfix = true});
  std::size_t offered = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
      continue;
    const CmdFixture f(text.substr(0, at) + "$0" + text.substr(at));
    const go_code_cmd::ProvidedActions p = reg.provide_actions(f.ctx(), {}, nullptr);
    EXPECT_TRUE(p.failed.empty()) << "at " << at;
    for (const CmdAction& a : p.actions) {
      ++offered;
      const auto out = reg.exec(f.ctx(), a.id, a.args.get());
      EXPECT_TRUE(out) << a.id << " at " << at << ": " << out.error().message;
    }
  }
  // The file holds code most commands apply to: the loop above ran them.
  EXPECT_GT(offered, 20u);

  const CmdFixture whole(text);
  std::vector<std::uint32_t> starts = {0}, ends;
  for (std::uint32_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ends.push_back(i);
      starts.push_back(i + 1);
    }
  for (const std::uint32_t s : starts)
    for (const std::uint32_t e : ends) {
      if (e <= s) continue;
      go_code_cmd::CmdCtx ctx = whole.ctx();
      ctx.range = go_code_cmd::CmdRange{s, e - s};
      const go_code_cmd::ProvidedActions p = reg.provide_actions(ctx, {}, nullptr);
      EXPECT_TRUE(p.failed.empty()) << "lines " << s << "-" << e;
      for (const CmdAction& a : p.actions) {
        const auto out = reg.exec(ctx, a.id, a.args.get());
        EXPECT_TRUE(out) << a.id << " over " << s << "-" << e << ": " << out.error().message;
      }
    }
}

}  // namespace
}  // namespace rewrite_edges_tests
}  // namespace qelvish::go_code_cmds
