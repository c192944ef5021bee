// Rows of the quick fixes convert.interface.to.any and remove.redundant.parens, offered from
// findings made here by hand.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/checker.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

// Declared by hand like this, the factories must match their definitions in name, namespace and
// signature, or the test program does not link.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_convert_interface_to_any();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_redundant_parens();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_merge_imports();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_sort_imports();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unused_import();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unused_imports();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_rewrite_dot_import();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_tags_field_add_json();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_tags_field_rm_all();

namespace cleanups_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::CmdFixture;

// Builds findings by hand, one for each needle, on the node with that text. The flag parens picks
// the node type to look for: a parenthesised expression if set, an interface type if not.
go_code_cmd::testing::DiagsOf on(std::string_view id, std::vector<std::string> needles,
                                 bool parens) {
  // The needles are copied into the returned function, but id is only a view: its characters must
  // outlive the function, as those of a string literal do.
  return [id, needles, parens](const CmdFixture& f) {
    std::vector<go_checker::Diag> out;
    for (const std::string& n : needles)
      out.push_back(parens ? go_code_cmd::testing::diag_on<go_lang::ParensExpr>(f, id, n)
                           : go_code_cmd::testing::diag_on<go_lang::IntfcType>(f, id, n));
    return out;
  };
}

// The findings of the code-command inspection itself.
std::vector<go_checker::Diag> inspected(const CmdFixture& f) {
  // Just the interface and parenthesis checks are on, so the rows that use this see how a command
  // copes with the data the real inspection attaches, without findings of the other two checks.
  return go_code_cmd::testing::findings_of(
      f, std::make_shared<CodeCmdChecker>(CodeCmdCheckerFlags{false, false, true, true}));
}

// The command starts from a finding, not from the caret: with the caret before func it is still
// offered, and without a finding it is not, even with the caret on interface{}. A finding alone is
// not enough either: where any is declared in the file, at package level or locally, the command
// stays away.
TEST(ConvertInterfaceToAnyTest, Rows) {
  const std::string c = "Convert 'interface {}' to 'any'";
  const std::string_view id = "inspection.empty.interface";
  // In the row on the comment column, chan struct{} with its 13 characters is the widest type
  // after the change. The comments therefore start one blank after it, which leaves six blanks
  // after chan any and eleven after int.
  check_rows(
      make_convert_interface_to_any(),
      {
          {"an empty interface",
           "package a\n\nvar x interface{}\n",
           c,
           "package a\n\nvar x any\n",
           {},
           on(id, {"interface{}"}, false)},
          {"the range does not matter",
           "package a\n\n$0func f(v interface {\n}) {}\n",
           c,
           "package a\n\nfunc f(v any) {}\n",
           {},
           on(id, {"interface {\n}"}, false)},
          {"a type named any: not offered",
           "package a\n\ntype any int\n\nvar x interface{}\n",
           std::nullopt,
           "",
           {},
           on(id, {"interface{}"}, false)},
          {"a local named any: not offered",
           "package a\n\nfunc f() {\n\tany := 1\n\tvar x interface{} = any\n\t_ = x\n}\n",
           std::nullopt,
           "",
           {},
           on(id, {"interface{}"}, false)},
          {"without a finding: not offered", "package a\n\nvar x $0interface{}\n", std::nullopt,
           ""},
          {"the comment column of the field list follows the shorter type",
           "package a\n\ntype s struct {\n\tsrv   int\n\tdone  chan struct{}      // closed\n"
           "\twrite chan interface{} // misc\n\tflow  int             // conn-wide\n}\n",
           c,
           "package a\n\ntype s struct {\n\tsrv   int\n\tdone  chan struct{} // closed\n"
           "\twrite chan any      // misc\n\tflow  int           // conn-wide\n}\n",
           {},
           on(id, {"interface{}"}, false)},
          {"from the inspection's finding",
           "package a\n\nfunc f(v interface{}) {}\n",
           c,
           "package a\n\nfunc f(v any) {}\n",
           {},
           inspected},
      });
  // One action per finding.
  CmdFixture f("package a\n\nvar x, y interface{}\n\nvar z interface{}\n");
  auto diags = on(id, {"interface{}"}, false)(f);
  // The last argument selects the second occurrence, the type of z. The variables x and y share
  // one type expression, so the source holds two in all.
  diags.push_back(go_code_cmd::testing::diag_on<go_lang::IntfcType>(f, id, "interface{}", 1));
  // Both findings carry the same id and message kind, yet they must not be merged into one action.
  EXPECT_EQ(f.actions(make_convert_interface_to_any(), diags).size(), 2u);
}

// Removing the parentheses also sets the spacing anew. Blanks inside them go, return(a) gains one
// so that the words do not join, and (a * b) + c becomes a*b + c, with the inner operator drawn
// together.
TEST(RemoveRedundantParensTest, Rows) {
  const std::string r = "Remove redundant parenthesis";
  const std::string_view id = go_checker::kRedundantParenId;
  // With findings on both ((a) + b) and (a), the shorter one is taken and the outer pair stays,
  // giving (a + b). A comment inside the parentheses keeps the command from being offered, even
  // though the finding is there.
  check_rows(make_remove_redundant_parens(),
             {
                 {"around a sum",
                  "package a\n\nfunc f(a, b int) int {\n\tx := (a + b)\n\treturn x\n}\n",
                  r,
                  "package a\n\nfunc f(a, b int) int {\n\tx := a + b\n\treturn x\n}\n",
                  {},
                  on(id, {"(a + b)"}, true)},
                 {"blanks inside go, the ones outside stay",
                  "package a\n\nfunc f(a int) int {\n\treturn ( a )\n}\n",
                  r,
                  "package a\n\nfunc f(a int) int {\n\treturn a\n}\n",
                  {},
                  on(id, {"( a )"}, true)},
                 {"spacing follows the nesting",
                  "package a\n\nfunc f(a, b, c int) int {\n\treturn (a * b) + c\n}\n",
                  r,
                  "package a\n\nfunc f(a, b, c int) int {\n\treturn a*b + c\n}\n",
                  {},
                  on(id, {"(a * b)"}, true)},
                 {"tokens do not run together",
                  "package a\n\nfunc f(a int) int {\n\treturn(a)\n}\n",
                  r,
                  "package a\n\nfunc f(a int) int {\n\treturn a\n}\n",
                  {},
                  on(id, {"(a)"}, true)},
                 {"the shortest of two findings",
                  "package a\n\nfunc f(a, b int) int {\n\treturn ((a) + b)\n}\n",
                  r,
                  "package a\n\nfunc f(a, b int) int {\n\treturn (a + b)\n}\n",
                  {},
                  on(id, {"((a) + b)", "(a)"}, true)},
                 {"a comment inside: not offered",
                  "package a\n\nfunc f(a int) int {\n\treturn (a /* why */)\n}\n",
                  std::nullopt,
                  "",
                  {},
                  on(id, {"(a /* why */)"}, true)},
                 {"from the inspection's finding",
                  "package a\n\nfunc f(a, b int) int {\n\tx := (a + b)\n\treturn x\n}\n",
                  r,
                  "package a\n\nfunc f(a, b int) int {\n\tx := a + b\n\treturn x\n}\n",
                  {},
                  inspected},
             });
}

// Arguments that do not fit the document are error values of the execution, never a crash: the
// wrong JSON type, a node id past the tree, a node of another kind, no field at the range.
TEST(ImportTagCleanupCmdsTest, FailuresAreErrorValues) {
  using go_code_cmd::CmdError;
  // The text has an import, a parenthesised value and an empty interface, but no struct. The caret
  // is on a variable name, so a walk up from it meets no struct field.
  CmdFixture f("package a\n\nimport \"os\"\n\nvar x = (1)\n\nvar $0y interface{}\n");
  // These commands take a node id as their argument, in contrast to the tag and unused-imports
  // commands further down.
  const std::vector<std::shared_ptr<const go_code_cmd::RawCodeCmd>> by_node = {
      make_merge_imports(),
      make_sort_imports(),
      make_remove_unused_import(),
      make_rewrite_dot_import(),
      make_convert_interface_to_any(),
      make_remove_redundant_parens()};
  for (const auto& cmd : by_node) {
    SCOPED_TRACE(cmd->id());
    // In order: a string in place of a number, a negative number, an id far beyond this small
    // tree, and an id of a node that none of these commands accepts.
    for (const nlohmann::json& args :
         {nlohmann::json("7"), nlohmann::json(-1), nlohmann::json(1u << 30), nlohmann::json(0)}) {
      // The action is put together by hand and executed directly, so the conditions under which a
      // command is offered do not filter the arguments first.
      auto out =
          f.exec(cmd, go_code_cmd::CmdAction{
                          std::string(cmd->id()), "t", {}, go_code_cmd::CmdKind::NoKind, args});
      // This has to be an ASSERT: error() below may be read only when the execution did fail.
      ASSERT_FALSE(out) << args.dump();
      EXPECT_EQ(out.error().kind, CmdError::InvalidParams) << args.dump() << out.error().message;
    }
  }
  // These commands carry no arguments and accept only null, so the number 3 is refused. The caret
  // is on no field either, yet the tag commands answer InvalidParams: the arguments are decoded
  // before the field is looked up.
  for (const auto& cmd :
       {make_tags_field_add_json(), make_tags_field_rm_all(), make_remove_unused_imports()}) {
    SCOPED_TRACE(cmd->id());
    auto bad = f.exec(
        cmd, go_code_cmd::CmdAction{
                 std::string(cmd->id()), "t", {}, go_code_cmd::CmdKind::NoKind, nlohmann::json(3)});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, CmdError::InvalidParams);
  }
  // The range is on no struct field.
  for (const auto& cmd : {make_tags_field_add_json(), make_tags_field_rm_all()}) {
    // Null is the right argument here, so decoding passes and the failure comes from the search
    // for the field. That is reported as Failed, which keeps a bad position apart from bad
    // arguments.
    auto none = f.exec(
        cmd, go_code_cmd::CmdAction{
                 std::string(cmd->id()), "t", {}, go_code_cmd::CmdKind::NoKind, nlohmann::json()});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, CmdError::Failed);
  }
}

}  // namespace
}  // namespace cleanups_tests
}  // namespace qelvish::go_code_cmds
