// The code-command inspections over small workspaces: ranges, messages, severities and data.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/checkers/tests/check_fixture.hpp"
#include "go/code_cmds/checker.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_checkers::testing::Files;
using go_checkers::testing::Workspace;
using V = std::vector<std::string>;

// "'text' message [id] sev data", the expression statement of a data record as its text.
V show(const Workspace& ws, const std::string& rel, const CodeCmdCheckerFlags& flags) {
  // Only this one checker runs, so the flags alone decide which findings appear.
  auto checked = ws.check(rel, {std::make_shared<const CodeCmdChecker>(flags)});
  auto c = ws.ctx(rel);
  V out;
  for (const auto& d : checked.diags) {
    std::string s = "'" + checked.text.substr(d.start, d.len) + "' " + d.message + " [" + d.id +
                    "] " + std::to_string(static_cast<int>(d.severity));
    // This is a copy, so the erase below leaves the finding itself alone.
    nlohmann::json data = d.data.get();
    // An id is shown as the text of the node it leads to, which keeps the expected strings free of
    // raw numbers. An id that finds no node prints as dead, so a wrong id makes the comparison
    // fail visibly.
    const auto node_text = [&](const nlohmann::json& id) {
      auto n = c->pack.node_at(c->file.url(), core::NodeId{id.get<std::uint32_t>()});
      return n ? "'" + n->text_string() + "'" : std::string("dead");
    };
    // The data has one of two shapes. The interface and parenthesis findings carry a bare node id;
    // the error and iteration findings carry an object with the statement's id and further fields.
    if (data.is_number_unsigned()) {
      s += " " + node_text(data);
    } else if (data.is_object()) {
      s += " stmt=" + node_text(data["expr_stmt_id"]);
      // The id has been printed as text already; the dump is left with the fields that do not
      // depend on node numbering.
      data.erase("expr_stmt_id");
      s += " " + data.dump();
    }
    out.push_back(s);
  }
  return out;
}

// The flags are positional: unhandled errors, iterable statements, empty interfaces, redundant
// parentheses.
constexpr CodeCmdCheckerFlags kAll{true, true, true, true};

// Only an interface without elements is reported. A comment between the braces is no element,
// while a method, a union or an embedded interface is one. The last check runs the three other
// inspections on the same file and expects nothing.
TEST(CodeCmdChecker, EmptyInterfaces) {
  Workspace ws(Files{{"a.go",
                      "package p\n\ntype R interface{ Read() }\n\n"
                      "var a interface{}\nvar b interface{ /* none */ }\n"
                      "var c interface{ String() string }\nvar d interface{ int | string }\n"
                      "var e interface{ R }\n"}});
  EXPECT_EQ(show(ws, "a.go", {false, false, true, false}),
            (V{"'interface{}' 'any' could be used instead of 'interface {}' "
               "[inspection.empty.interface] 3 'interface{}'",
               "'interface{ /* none */ }' 'any' could be used instead of 'interface {}' "
               "[inspection.empty.interface] 3 'interface{ /* none */ }'"}));
  EXPECT_EQ(show(ws, "a.go", {true, true, false, true}), V{});
}

// `any` must be the predeclared empty interface where the fix would write it.
TEST(CodeCmdChecker, EmptyInterfacesOnlyWhereAnyIsPredeclared) {
  const CodeCmdCheckerFlags only{false, false, true, false};
  const Files files{{"a.go", "package p\n\nvar a interface{}\n\nfunc f(x any) {}\n"},
                    {"local.go",
                     "package p\n\nvar b interface{}\n\nfunc g() {\n\tany := 1\n"
                     "\t_ = any\n}\n"}};
  // Both files share one package. The local any in g does not reach the declaration of b, yet it
  // is enough to silence local.go as a whole; a.go, which only uses any as a type, keeps its
  // finding.
  Workspace ws(files);
  EXPECT_EQ(show(ws, "a.go", only).size(), 1u);
  EXPECT_EQ(show(ws, "local.go", only), V{});
  // Before Go 1.18 there is no `any`.
  Workspace old(files, "1.17");
  EXPECT_EQ(show(old, "a.go", only), V{});
  // A package-level `any` in another file hides the predeclared one everywhere.
  Files shadowed = files;
  shadowed.push_back({"any.go", "package p\n\ntype any int\n"});
  Workspace sh(shadowed);
  EXPECT_EQ(show(sh, "a.go", only), V{});
}

// Two pairs are left alone. In a * (b + c) the parentheses change the grouping, and in the if
// header x == (T{}) they keep the brace of the literal from being read as the start of the block.
TEST(CodeCmdChecker, RedundantParens) {
  Workspace ws(Files{{"a.go",
                      "package p\n\ntype T struct{}\n\nfunc f(a, b, c int, ok bool, x T) int {\n"
                      "\ty := (a)\n\t_ = a * (b + c)\n\tif (ok) {\n\t}\n\tif x == (T{}) {\n\t}\n"
                      "\treturn (y)\n}\n"}});
  EXPECT_EQ(show(ws, "a.go", {false, false, false, true}),
            (V{"'(a)' Redundant parenthesis [inspection.redundant.paren] 1 '(a)'",
               "'(ok)' Redundant parenthesis [inspection.redundant.paren] 1 '(ok)'",
               "'(y)' Redundant parenthesis [inspection.redundant.paren] 1 '(y)'"}));
}

// A call is reported when it stands as a statement of its own and its last result is an error. So
// ei, whose error comes first, is passed over, as is e() used as a switch tag. fmt.Println is
// exempt although it returns an error.
TEST(CodeCmdChecker, UnhandledErrors) {
  Workspace ws(Files{
      {"a.go",
       "package p\n\nimport \"fmt\"\n\ntype W struct{}\n\n"
       "func (W) Write(b []byte) (int, error) { return 0, nil }\n"
       "func e() error { return nil }\nfunc ie() (int, error) { return 0, nil }\n"
       "func ei() (error, int) { return nil, 0 }\n\n"
       "func g() (int, error) {\n\te()\n\tie()\n\tei()\n\tfmt.Println(1)\n\tvar w W\n"
       "\tw.Write(nil)\n\tswitch e() {\n\t}\n\tfunc() {\n\t\te()\n\t}()\n\treturn 0, nil\n}\n\n"
       "func h() {\n\te()\n}\n\nfunc k() (err error) {\n\tfunc() error {\n\t\tie()\n"
       "\t\treturn nil\n\t}()\n\treturn\n}\n"},
      {"b.go",
       "package p\n\nimport . \"fmt\"\n\nfunc m() error {\n\tPrintln(1)\n\treturn nil\n}\n"},
  });
  // res_count is the number of results before the call's error: 0 for e, 1 for ie. ret_count is
  // the same number for the enclosing function: 1 inside g, which returns (int, error), 0 inside
  // k, which returns just an error, and null inside h, which returns nothing.
  EXPECT_EQ(show(ws, "a.go", {true, false, false, false}),
            (V{
                "'e()' Unhandled error [inspection.ignore.err] 3 stmt='e()' "
                "{\"res_count\":0,\"ret_count\":1}",
                "'ie()' Unhandled error [inspection.ignore.err] 3 stmt='ie()' "
                "{\"res_count\":1,\"ret_count\":1}",
                "'w.Write(nil)' Unhandled error [inspection.ignore.err] 3 stmt='w.Write(nil)' "
                "{\"res_count\":1,\"ret_count\":1}",
                // A function literal without results: no return count.
                "'e()' Unhandled error [inspection.ignore.err] 3 stmt='e()' "
                "{\"res_count\":0,\"ret_count\":null}",
                "'e()' Unhandled error [inspection.ignore.err] 3 stmt='e()' "
                "{\"res_count\":0,\"ret_count\":null}",
                // A call of a literal that returns an error drops it too.
                "'func() error {\n\t\tie()\n\t\treturn nil\n\t}()' Unhandled error "
                "[inspection.ignore.err] 3 stmt='func() error {\n\t\tie()\n\t\treturn nil\n\t}()' "
                "{\"res_count\":0,\"ret_count\":0}",
                // The literal's own signature decides, not the declaration's.
                "'ie()' Unhandled error [inspection.ignore.err] 3 stmt='ie()' "
                "{\"res_count\":1,\"ret_count\":0}",
            }));
  // Through a dot import Println is written without its package name and is still exempt, so the
  // exemption does not hang on the text fmt.Println.
  EXPECT_EQ(show(ws, "b.go", {true, false, false, false}), V{});
}

// The kind follows from the type of the statement's value. Slices and arrays are both ArrayLike,
// and the named type L counts as the slice beneath it. n returns a plain int and is not reported.
TEST(CodeCmdChecker, IterableExprStmts) {
  Workspace ws(Files{{"a.go",
                      "package p\n\ntype L []int\n\nfunc s() []int { return nil }\n"
                      "func a() [2]int { return [2]int{} }\nfunc m() map[int]int { return nil }\n"
                      "func c() chan int { return nil }\nfunc l() L { return nil }\n"
                      "func n() int { return 0 }\n\n"
                      "func f(ch chan []int) {\n\ts()\n\ta()\n\tm()\n\tc()\n\tl()\n\tn()\n\t<-ch\n"
                      // Neither a switch tag nor a select case's communication is a statement of
                      // its own; a statement of the case's body is.
                      "\tswitch s() {\n\t}\n\tselect {\n\tcase <-ch:\n\t\tm()\n\t}\n}\n"}});
  // The receive <-ch is ArrayLike, not Channel: what matters is the received element, here a
  // []int, not the channel it came from.
  EXPECT_EQ(show(ws, "a.go", {false, true, false, false}),
            (V{"'s()' Could be iterated over [could.be.iterated.over] 3 stmt='s()' "
               "{\"kind\":\"ArrayLike\"}",
               "'a()' Could be iterated over [could.be.iterated.over] 3 stmt='a()' "
               "{\"kind\":\"ArrayLike\"}",
               "'m()' Could be iterated over [could.be.iterated.over] 3 stmt='m()' "
               "{\"kind\":\"Map\"}",
               "'c()' Could be iterated over [could.be.iterated.over] 3 stmt='c()' "
               "{\"kind\":\"Channel\"}",
               "'l()' Could be iterated over [could.be.iterated.over] 3 stmt='l()' "
               "{\"kind\":\"ArrayLike\"}",
               "'<-ch' Could be iterated over [could.be.iterated.over] 3 stmt='<-ch' "
               "{\"kind\":\"ArrayLike\"}",
               "'m()' Could be iterated over [could.be.iterated.over] 3 stmt='m()' "
               "{\"kind\":\"Map\"}"}));
}

// Each check under its own flag, in document order across the kinds.
TEST(CodeCmdChecker, FlagsAndOrder) {
  // Each of the four checks has exactly one place to report here, and these places stand in
  // another order than the flags: the interface of the parameter comes first in the text but third
  // among the flags. The order of the findings therefore shows that they are sorted by position,
  // not grouped by check.
  Workspace ws(Files{{"a.go",
                      "package p\n\nfunc e() error { return nil }\nfunc s() []int { return nil }\n"
                      "\nfunc f(x interface{}) {\n\te()\n\ts()\n\t_ = (x)\n}\n"}});
  EXPECT_EQ(show(ws, "a.go", kAll).size(), 4u);
  const V all = show(ws, "a.go", kAll);
  EXPECT_NE(all[0].find("interface{}"), std::string::npos);
  EXPECT_NE(all[1].find("'e()'"), std::string::npos);
  EXPECT_NE(all[2].find("'s()'"), std::string::npos);
  EXPECT_NE(all[3].find("'(x)'"), std::string::npos);
  // Flags left at their defaults report nothing.
  EXPECT_EQ(show(ws, "a.go", {}), V{});
}

}  // namespace
}  // namespace qelvish::go_code_cmds
