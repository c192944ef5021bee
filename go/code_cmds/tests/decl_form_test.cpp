// Rows of the declaration-form commands: assign.to.short.decl, short.var.decl.to.var and
// var.to.short.var.decl. Every result is also checked with the Go toolchain.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "go/checkers/broken_refs.hpp"
#include "go/code_cmd/args.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/stmt_rows.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_code_cmd::testing::check_cmd;
using go_code_cmd::testing::check_not_offered;
using go_code_cmd::testing::CmdFixture;
using testing::Row;
using testing::run_rows;

std::string fn(std::string_view body, std::string_view extra = "") {
  return "package a\n\nfunc use(...any) {}\n\nfunc g() (int, error) { return 0, nil }\n\n" +
         std::string(extra) + "func f(p int) {\n" + std::string(body) + "}\n";
}

std::vector<go_code_cmd::Diag> broken_refs(const CmdFixture& f) {
  return go_code_cmd::testing::findings_of(f, std::make_shared<go_checkers::BrokenRefsChecker>());
}

TEST(AssignToShortDecl, Rows) {
  run_rows(make_assign_to_short_decl(),
           {
               {fn("\tx = 1\n\tuse(x)\n"), fn("\tx := 1\n\tuse(x)\n")},
               {fn("\tx, err = g()\n\tuse(x, err)\n"), fn("\tx, err := g()\n\tuse(x, err)\n")},
               {fn("\t_, err = g()\n\tuse(err)\n"), fn("\t_, err := g()\n\tuse(err)\n")},
               {fn("\tif v = p; v > 0 {\n\t}\n"), fn("\tif v := p; v > 0 {\n\t}\n")},
               // The unresolved name is on the right, in a selection, or the operator is not `=`.
               {fn("\tp = x\n"), std::nullopt},
               {fn("\tq.x = 1\n"), std::nullopt},
               {fn("\tx += 1\n"), std::nullopt},
               // `:=` would declare a new `p` shadowing the parameter.
               {fn("\tx, p = g()\n\tuse(x)\n"), std::nullopt},
               // `:=` is not allowed in a for statement's post statement.
               {fn("\tfor i := 0; i < 1; j = i {\n\t}\n"), std::nullopt},
           },
           broken_refs);
}

TEST(AssignToShortDecl, KindAndNoCaret) {
  const auto r = testing::run_once(make_assign_to_short_decl(), fn("\tx = 1\n\tuse(x)\n"),
                                   "Convert to :=", broken_refs);
  EXPECT_EQ(r.action.kind, go_code_cmd::CmdKind::QuickFix);
  EXPECT_FALSE(r.caret);
  // Without the diagnostic nothing is offered.
  check_not_offered(make_assign_to_short_decl(), fn("\tx = 1\n\tuse(x)\n"));
}

TEST(ShortVarDeclToVar, Rows) {
  run_rows(make_short_var_decl_to_var(),
           {
               {fn("\ta, b $0:= g()\n\tuse(a, b)\n"), fn("\tvar a, b = g()\n\tuse(a, b)\n")},
               {fn("\t$0a, b := g()\n\tuse(a, b)\n"), fn("\tvar a, b = g()\n\tuse(a, b)\n")},
               {fn("\ta$0, b := g()\n\tuse(a, b)\n"), fn("\tvar a, b = g()\n\tuse(a, b)\n")},
               {fn("\tx := []int{\n\t\t1, // one\n\t}\n\tuse(x)\n"), std::nullopt},
               {fn("\tx $0:= []int{\n\t\t1, // one\n\t}\n\tuse(x)\n"),
                fn("\tvar x = []int{\n\t\t1, // one\n\t}\n\tuse(x)\n")},
               {fn("\ta, b := g$0()\n\tuse(a, b)\n"), std::nullopt},
               {fn("\tif v, err $0:= g(); err != nil {\n\t\tuse(v)\n\t}\n"), std::nullopt},
               // `:=` that assigns to a variable of the same block, or to a parameter.
               {fn("\t_, err := g()\n\tv, err $0:= g()\n\tuse(v, err)\n"), std::nullopt},
               {fn("\tp, err $0:= g()\n\tuse(p, err)\n"), std::nullopt},
               // A variable of an outer block is shadowed, not reused: `var` means the same.
               {fn("\t_, err := g()\n\t{\n\t\tv, err $0:= g()\n\t\tuse(v, err)\n\t}\n\tuse(err)\n"),
                fn("\t_, err := g()\n\t{\n\t\tvar v, err = g()\n\t\tuse(v, err)\n\t}\n\tuse("
                   "err)\n")},
           });
}

TEST(ShortVarDeclToVar, CaretOnTheEquals) {
  const auto r = testing::run_once(make_short_var_decl_to_var(), fn("\tv $0:= 1\n\tuse(v)\n"),
                                   "Convert to var");
  EXPECT_EQ(r.caret, r.after.find("var v = 1") + 6);
}

TEST(VarToShortVarDecl, Rows) {
  run_rows(
      make_var_to_short_var_decl(),
      {
          {fn("\t$0var a, b = 1, \"x\"\n\tuse(a, b)\n"), fn("\ta, b := 1, \"x\"\n\tuse(a, b)\n")},
          {fn("\tvar $0x = 3\n\tuse(x)\n"), fn("\tx := 3\n\tuse(x)\n")},
          {fn("\tvar x $0= 3\n\tuse(x)\n"), fn("\tx := 3\n\tuse(x)\n")},
          {fn("\tvar x = 4$02\n\tuse(x)\n"), std::nullopt},
          {fn("\t$0var (\n\t\tx = 3\n\t)\n\tuse(x)\n"), fn("\tx := 3\n\tuse(x)\n")},
          {fn("\t$0var x, err = g()\n\tuse(x, err)\n"), fn("\tx, err := g()\n\tuse(x, err)\n")},
          // Package level, no values, several specs, a written type, a constant, only blanks.
          {"package a\n\n$0var x = 3\n", std::nullopt},
          {fn("\t$0var x int\n\tuse(x)\n"), std::nullopt},
          {fn("\t$0var (\n\t\tx = 1\n\t\ty = 2\n\t)\n\tuse(x, y)\n"), std::nullopt},
          {fn("\t$0var x int64 = 3\n\tuse(x)\n"), std::nullopt},
          {fn("\t$0const x = 3\n\tuse(x)\n"), std::nullopt},
          {fn("\t$0var _ = p\n"), std::nullopt},
          // A comment outside the names and values would be lost.
          {fn("\t$0var (\n\t\t// the answer\n\t\tx = 42\n\t)\n\tuse(x)\n"), std::nullopt},
      });
}

TEST(VarToShortVarDecl, CaretOnTheOperator) {
  const auto r = testing::run_once(make_var_to_short_var_decl(), fn("\t$0var v = 1\n\tuse(v)\n"),
                                   "Convert to := declaration");
  EXPECT_EQ(r.caret, r.after.find("v := 1") + 2);
}

}  // namespace
}  // namespace qelvish::go_code_cmds

namespace qelvish::go_code_cmds {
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
}  // namespace qelvish::go_code_cmds
