// Rows of the declaration-form commands: assign.to.short.decl, short.var.decl.to.var and
// var.to.short.var.decl. Every result is also checked with the Go toolchain.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "go/checkers/broken_refs.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/stmt_cmds.hpp"

namespace qelvish::go_code_cmds {
namespace decl_form_tests {
namespace {

using go_code_cmd::testing::check_cmd;
using go_code_cmd::testing::check_not_offered;
using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::CmdFixture;
using go_code_cmd::testing::Row;

std::string fn(std::string_view body, std::string_view extra = "") {
  return "package a\n\nfunc use(...any) {}\n\nfunc g() (int, error) { return 0, nil }\n\n" +
         std::string(extra) + "func f(p int) {\n" + std::string(body) + "}\n";
}

std::vector<go_code_cmd::Diag> broken_refs(const CmdFixture& f) {
  return go_code_cmd::testing::findings_of(f, std::make_shared<go_checkers::BrokenRefsChecker>());
}

TEST(AssignToShortDecl, Rows) {
  check_rows(
      make_assign_to_short_decl(),
      {
          {.before = fn("\tx = 1\n\tuse(x)\n"), .title = "", .after = fn("\tx := 1\n\tuse(x)\n")},
          {.before = fn("\tx, err = g()\n\tuse(x, err)\n"),
           .title = "",
           .after = fn("\tx, err := g()\n\tuse(x, err)\n")},
          {.before = fn("\t_, err = g()\n\tuse(err)\n"),
           .title = "",
           .after = fn("\t_, err := g()\n\tuse(err)\n")},
          {.before = fn("\tif v = p; v > 0 {\n\t}\n"),
           .title = "",
           .after = fn("\tif v := p; v > 0 {\n\t}\n")},
          // The unresolved name is on the right, in a selection, or the operator is not `=`.

          {.before = fn("\tp = x\n")},
          {.before = fn("\tq.x = 1\n")},
          {.before = fn("\tx += 1\n")},
          // `:=` would declare a new `p` shadowing the parameter.

          {.before = fn("\tx, p = g()\n\tuse(x)\n")},
          // `:=` is not allowed in a for statement's post statement.

          {.before = fn("\tfor i := 0; i < 1; j = i {\n\t}\n")},
      },
      {.diags = broken_refs, .unmarked_caret_free = true});
}

TEST(AssignToShortDecl, KindAndNoCaret) {
  const auto r = go_code_cmd::testing::run_row(
      make_assign_to_short_decl(),
      {.before = fn("\tx = 1\n\tuse(x)\n"), .title = "Convert to :=", .diags = broken_refs});
  EXPECT_EQ(r.actions.at(0).kind, go_code_cmd::CmdKind::QuickFix);
  EXPECT_FALSE(r.caret);
  // Without the diagnostic nothing is offered.
  check_not_offered(make_assign_to_short_decl(), fn("\tx = 1\n\tuse(x)\n"));
}

TEST(ShortVarDeclToVar, Rows) {
  check_rows(
      make_short_var_decl_to_var(),
      {
          {.before = fn("\ta, b $0:= g()\n\tuse(a, b)\n"),
           .title = "",
           .after = fn("\tvar a, b = g()\n\tuse(a, b)\n")},
          {.before = fn("\t$0a, b := g()\n\tuse(a, b)\n"),
           .title = "",
           .after = fn("\tvar a, b = g()\n\tuse(a, b)\n")},
          {.before = fn("\ta$0, b := g()\n\tuse(a, b)\n"),
           .title = "",
           .after = fn("\tvar a, b = g()\n\tuse(a, b)\n")},
          {.before = fn("\tx := []int{\n\t\t1, // one\n\t}\n\tuse(x)\n")},
          {.before = fn("\tx $0:= []int{\n\t\t1, // one\n\t}\n\tuse(x)\n"),
           .title = "",
           .after = fn("\tvar x = []int{\n\t\t1, // one\n\t}\n\tuse(x)\n")},
          {.before = fn("\ta, b := g$0()\n\tuse(a, b)\n")},
          {.before = fn("\tif v, err $0:= g(); err != nil {\n\t\tuse(v)\n\t}\n")},
          // `:=` that assigns to a variable of the same block, or to a parameter.

          {.before = fn("\t_, err := g()\n\tv, err $0:= g()\n\tuse(v, err)\n")},
          {.before = fn("\tp, err $0:= g()\n\tuse(p, err)\n")},
          // A left side that is not a list of names makes no var declaration.
          {.before = fn("\tfs.\\.et $0:= g()\n\tuse(fs)\n")},
          {.before = fn("\tvar q struct{ a int }\n\tq.a, err $0:= g()\n\tuse(err)\n")},
          // A variable of an outer block is shadowed, not reused: `var` means the same.

          {.before =
               fn("\t_, err := g()\n\t{\n\t\tv, err $0:= g()\n\t\tuse(v, err)\n\t}\n\tuse(err)\n"),
           .title = "",
           .after = fn("\t_, err := g()\n\t{\n\t\tvar v, err = g()\n\t\tuse(v, err)\n\t}\n\tuse("
                       "err)\n")},
      },
      {.unmarked_caret_free = true});
}

TEST(ShortVarDeclToVar, CaretOnTheEquals) {
  const auto r = go_code_cmd::testing::run_row(
      make_short_var_decl_to_var(),
      {.before = fn("\tv $0:= 1\n\tuse(v)\n"), .title = "Convert to var"});
  EXPECT_EQ(r.caret, r.after.find("var v = 1") + 6);
}

TEST(VarToShortVarDecl, Rows) {
  check_rows(
      make_var_to_short_var_decl(),
      {
          {.before = fn("\t$0var a, b = 1, \"x\"\n\tuse(a, b)\n"),
           .title = "",
           .after = fn("\ta, b := 1, \"x\"\n\tuse(a, b)\n")},
          {.before = fn("\tvar $0x = 3\n\tuse(x)\n"),
           .title = "",
           .after = fn("\tx := 3\n\tuse(x)\n")},
          {.before = fn("\tvar x $0= 3\n\tuse(x)\n"),
           .title = "",
           .after = fn("\tx := 3\n\tuse(x)\n")},
          {.before = fn("\tvar x = 4$02\n\tuse(x)\n")},
          {.before = fn("\t$0var (\n\t\tx = 3\n\t)\n\tuse(x)\n"),
           .title = "",
           .after = fn("\tx := 3\n\tuse(x)\n")},
          {.before = fn("\t$0var x, err = g()\n\tuse(x, err)\n"),
           .title = "",
           .after = fn("\tx, err := g()\n\tuse(x, err)\n")},
          // Package level, no values, several specs, a written type, a constant, only blanks.

          {.before = "package a\n\n$0var x = 3\n"},
          {.before = fn("\t$0var x int\n\tuse(x)\n")},
          {.before = fn("\t$0var (\n\t\tx = 1\n\t\ty = 2\n\t)\n\tuse(x, y)\n")},
          {.before = fn("\t$0var x int64 = 3\n\tuse(x)\n")},
          {.before = fn("\t$0const x = 3\n\tuse(x)\n")},
          {.before = fn("\t$0var _ = p\n")},
          // A comment outside the names and values would be lost.

          {.before = fn("\t$0var (\n\t\t// the answer\n\t\tx = 42\n\t)\n\tuse(x)\n")},
      },
      {.unmarked_caret_free = true});
}

TEST(VarToShortVarDecl, CaretOnTheOperator) {
  const auto r = go_code_cmd::testing::run_row(
      make_var_to_short_var_decl(),
      {.before = fn("\t$0var v = 1\n\tuse(v)\n"), .title = "Convert to := declaration"});
  EXPECT_EQ(r.caret, r.after.find("v := 1") + 2);
}

}  // namespace
}  // namespace decl_form_tests
}  // namespace qelvish::go_code_cmds

namespace qelvish::go_code_cmds {
namespace decl_form_tests {
namespace {

// An action whose node id names a node of another kind (stale or forged arguments) is refused as
// invalid params, never run on the wrong node.
TEST(StmtRewrites, NodeOfAnotherKindIsRefused) {
  const std::pair<CmdPtr, std::string> rows[] = {
      {make_invert_if_condition(), "Can't cast to IfStmt (was Root)"},
      {make_apply_de_morgan_laws(), "Can't cast to BinExpr (was Root)"},
      {make_add_else(), "Can't cast to IfStmt (was Root)"},
      {make_else_and_if_to_else_if(), "Can't cast to IfStmt (was Root)"},
      {make_unwrap_else(), "Can't cast to IfStmt (was Root)"},
      {make_remove_unreach_stmt(), "Can't cast to Stmt (was Root)"},
      {make_assign_to_short_decl(), "Can't cast to AssignStmt (was Root)"},
      {make_short_var_decl_to_var(), "Can't cast to AssignStmt (was Root)"},
      {make_var_to_short_var_decl(), "Can't cast to VarDecl (was Root)"},
      {make_to_multi_line_defer(), "Can't cast to DeferStmt (was Root)"},
      {make_to_multi_line_func_lit(), "Can't cast to FnLitExpr (was Root)"},
      {make_to_single_line_func_lit(), "Can't cast to FnLitExpr (was Root)"},
  };
  CmdFixture f("package a\n\nfunc f() {}\n");
  const core::NodeId root = f.ctx().file.ast().id();
  for (const auto& [cmd, message] : rows) {
    SCOPED_TRACE(std::string(cmd->id()));
    auto out = f.exec(cmd, go_code_cmd::CmdAction{std::string(cmd->id()),
                                                  "",
                                                  {},
                                                  go_code_cmd::CmdKind::NoKind,
                                                  go_code_cmd::encode_node_id(root)});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, go_code_cmd::CmdError::InvalidParams);
    EXPECT_EQ(out.error().message, message);
  }
}

}  // namespace
}  // namespace decl_form_tests
}  // namespace qelvish::go_code_cmds
