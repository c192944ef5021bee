// Rows of the quick fixes convert.interface.to.any and remove.redundant.parens, offered from
// findings made here by hand.

#include <gtest/gtest.h>

#include "go/code_cmds/tests/row_check.hpp"

namespace qelvish::go_code_cmds {

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_convert_interface_to_any();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_redundant_parens();

namespace {

using testing::run_rows;
using testing::CmdFixture;

testing::DiagsOf on(std::string_view id, std::vector<std::string> needles, bool parens) {
  return [id, needles, parens](const CmdFixture& f) {
    std::vector<go_checker::Diag> out;
    for (const std::string& n : needles)
      out.push_back(parens ? testing::diag_on<go_lang::ParensExpr>(f, id, n)
                           : testing::diag_on<go_lang::IntfcType>(f, id, n));
    return out;
  };
}

TEST(ConvertInterfaceToAnyTest, Rows) {
  const std::string c = "Convert 'interface {}' to 'any'";
  const std::string_view id = "inspection.empty.interface";
  run_rows(make_convert_interface_to_any(),
           {
               {"an empty interface", "package a\n\nvar x interface{}\n", c,
                "package a\n\nvar x any\n", {}, on(id, {"interface{}"}, false)},
               {"the range does not matter", "package a\n\n$0func f(v interface {\n}) {}\n", c,
                "package a\n\nfunc f(v any) {}\n", {}, on(id, {"interface {\n}"}, false)},
               {"a type named any: not offered",
                "package a\n\ntype any int\n\nvar x interface{}\n", "", "", {},
                on(id, {"interface{}"}, false)},
               {"a local named any: not offered",
                "package a\n\nfunc f() {\n\tany := 1\n\tvar x interface{} = any\n\t_ = x\n}\n", "", "",
                {}, on(id, {"interface{}"}, false)},
               {"without a finding: not offered", "package a\n\nvar x $0interface{}\n", "", ""},
           });
  // One action per finding.
  CmdFixture f("package a\n\nvar x, y interface{}\n\nvar z interface{}\n");
  auto diags = on(id, {"interface{}"}, false)(f);
  diags.push_back(testing::diag_on<go_lang::IntfcType>(f, id, "interface{}", 1));
  EXPECT_EQ(f.actions(make_convert_interface_to_any(), diags).size(), 2u);
}

TEST(RemoveRedundantParensTest, Rows) {
  const std::string r = "Remove redundant parenthesis";
  const std::string_view id = go_checker::kRedundantParenId;
  run_rows(make_remove_redundant_parens(),
           {
               {"around a sum", "package a\n\nfunc f(a, b int) int {\n\tx := (a + b)\n\treturn x\n}\n",
                r, "package a\n\nfunc f(a, b int) int {\n\tx := a + b\n\treturn x\n}\n", {},
                on(id, {"(a + b)"}, true)},
               {"blanks inside go, the ones outside stay",
                "package a\n\nfunc f(a int) int {\n\treturn ( a )\n}\n", r,
                "package a\n\nfunc f(a int) int {\n\treturn a\n}\n", {}, on(id, {"( a )"}, true)},
               {"spacing follows the nesting",
                "package a\n\nfunc f(a, b, c int) int {\n\treturn (a * b) + c\n}\n", r,
                "package a\n\nfunc f(a, b, c int) int {\n\treturn a*b + c\n}\n", {},
                on(id, {"(a * b)"}, true)},
               {"tokens do not run together",
                "package a\n\nfunc f(a int) int {\n\treturn(a)\n}\n", r,
                "package a\n\nfunc f(a int) int {\n\treturn a\n}\n", {}, on(id, {"(a)"}, true)},
               {"the shortest of two findings",
                "package a\n\nfunc f(a, b int) int {\n\treturn ((a) + b)\n}\n", r,
                "package a\n\nfunc f(a, b int) int {\n\treturn (a + b)\n}\n", {},
                on(id, {"((a) + b)", "(a)"}, true)},
               {"a comment inside: not offered",
                "package a\n\nfunc f(a int) int {\n\treturn (a /* why */)\n}\n", "", "", {},
                on(id, {"(a /* why */)"}, true)},
           });
}

}  // namespace
}  // namespace qelvish::go_code_cmds
