// Rows of the quick fixes of unused writes and initialisers, unhandled errors and iterable
// expression statements, offered from the findings of the real inspections, and of the channel
// receive rewrite. Executed results go through gofmt and go/types (check_rows).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/checkers/data_flow.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/checker.hpp"

namespace qelvish::go_code_cmds {

// Checks five commands that rewrite Go statements around data flow and errors. Four of them act on
// findings, so small helpers first run the matching inspection on the fixture and the command is
// then asked for actions with those findings; the channel receive rewrite needs only the caret.
// Tables cover the usual rewrites through check_rows, while cases with several files, broken
// sources or several titles build a CmdFixture by hand and call actions and exec themselves. The
// last test skips the offering step and sends arguments that do not fit the document, which must
// come back as ordinary errors.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_iterate_over();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_add_chan_recv_result();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unused_write();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unused_init();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_ignore_or_handle_unhandled_error();

namespace flow_fixes_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::CmdFixture;

// Only the second flag is set, so the checker reports iterable expression statements and the table
// is not disturbed by its other findings. The function matches what a row expects as its source of
// findings and is passed by address.
std::vector<go_checker::Diag> iterable_findings(const CmdFixture& f) {
  return go_code_cmd::testing::findings_of(
      f, std::make_shared<CodeCmdChecker>(CodeCmdCheckerFlags{false, true, false, false}));
}
// These findings serve two commands, the one for unused writes and the one for unused
// initialisers. A row can therefore carry a finding that the command under test must leave to the
// other.
std::vector<go_checker::Diag> unused_writes(const CmdFixture& f) {
  return go_code_cmd::testing::findings_of(
      f, std::make_shared<go_checkers::DataFlowChecker>(false, true));
}

// The first flag alone selects unhandled errors; compare iterable_findings, which uses the same
// checker with the second flag.
std::vector<go_checker::Diag> unhandled_errors(const CmdFixture& f) {
  return go_code_cmd::testing::findings_of(
      f, std::make_shared<CodeCmdChecker>(CodeCmdCheckerFlags{true, false, false, false}));
}

// A file of package a with `decls` and then a function f with the given parameters and body.
std::string fn(std::string_view params, std::string_view body, std::string_view decls = "") {
  // decls goes directly before the function, so a caller that passes any has to end it with a
  // blank line.
  return "package a\n\n" + std::string(decls) + "func f(" + std::string(params) + ") {\n" +
         std::string(body) + "}\n";
}

// The statement becomes a loop header without variables, so nothing has to be named and names such
// as i and e in scope cannot clash. The caret lands on the empty line of the body.
TEST(IterateOverTest, Rows) {
  const std::string t = "Iterate over";
  // The rows with this pointer run the real inspection. The last row leaves it out: its statement
  // could be iterated over, yet without a finding the command offers nothing.
  const auto diags = &iterable_findings;
  // When items and xs both have findings, the shorter statement xs is rewritten and items stays as
  // it is. A trailing comment stays behind the closing brace of the loop. Refusals follow from Go:
  // a send-only channel cannot be ranged over, and a for statement cannot stand in the header of
  // an if.
  check_rows(make_iterate_over(),
             {
                 {"a slice",
                  fn("items []int", "\titems\n"),
                  t,
                  fn("items []int", "\tfor range items {\n$0\n\t}\n"),
                  {},
                  diags},
                 {"a map behind a selector",
                  fn("s struct{ m map[string]int }", "\ts.m\n"),
                  t,
                  fn("s struct{ m map[string]int }", "\tfor range s.m {\n$0\n\t}\n"),
                  {},
                  diags},
                 {"a channel",
                  fn("ch chan int", "\tch\n"),
                  t,
                  fn("ch chan int", "\tfor range ch {\n$0\n\t}\n"),
                  {},
                  diags},
                 {"an array from a call",
                  fn("g func() [3]int", "\tg()\n"),
                  t,
                  fn("g func() [3]int", "\tfor range g() {\n$0\n\t}\n"),
                  {},
                  diags},
                 {"loop names in scope do not matter",
                  fn("i, e int, xs []string", "\t_, _ = i, e\n\txs\n"),
                  t,
                  fn("i, e int, xs []string", "\t_, _ = i, e\n\tfor range xs {\n$0\n\t}\n"),
                  {},
                  diags},
                 {"in a case clause, with its comment",
                  fn("n int, xs []int", "\tswitch n {\n\tcase 1:\n\t\txs // all\n\t}\n"),
                  t,
                  fn("n int, xs []int",
                     "\tswitch n {\n\tcase 1:\n\t\tfor range xs {\n$0\n\t\t} // all\n\t}\n"),
                  {},
                  diags},
                 {"the shortest of two findings",
                  fn("items, xs []int", "\titems\n\txs\n"),
                  t,
                  fn("items, xs []int", "\titems\n\tfor range xs {\n$0\n\t}\n"),
                  {},
                  diags,
                  true},
                 {"a send-only channel: not offered",
                  fn("ch chan<- int", "\tch\n"),
                  std::nullopt,
                  "",
                  {},
                  diags},
                 {"an if header: not offered",
                  fn("xs []int", "\tif xs; true {\n\t}\n"),
                  std::nullopt,
                  "",
                  {},
                  diags},
                 {"without a finding: not offered", fn("xs []int", "\t$0xs\n"), std::nullopt, ""},
             });
}

// The single receive gains a second result that tells whether the channel delivered a value,
// followed by an empty check on it. The rows differ in how that second variable gets declared and
// what it is called.
TEST(AddChanRecvResultTest, Rows) {
  const std::string t = "Add channel receive result";
  // An empty expected text stands for "not offered", so a row gives the title only through having
  // a result.
  const auto row = [&](const char* name, std::string before, std::string after) {
    // The braces evaluate their elements from left to right, so after.empty() is read before after
    // is moved from. Turning the two around would test a string that has already been emptied.
    return go_code_cmd::testing::Row{name, std::move(before),
                                     after.empty() ? std::nullopt : std::optional<std::string>(t),
                                     std::move(after)};
  };
  // Fits only rows where the new variable is called ok and the statement is indented by one tab.
  // The others write the check out, with ok1 or with deeper indentation.
  const std::string check = "\tif !ok {\n$0\n\t}\n";
  // A := declares ok by itself, while a plain = needs "var ok bool" in front: v = <-ch becomes
  // that line and then v, ok = <-ch. In a select the declaration goes before the whole select,
  // because the case can hold only the receive, and the check opens the case body. An ok declared
  // later also forces ok1, since "ok := v > 0" would otherwise declare nothing new and fail to
  // compile.
  check_rows(
      make_add_chan_recv_result(),
      {
          row("a short declaration", fn("ch chan int", "\tv := <-c$0h\n\t_ = v\n"),
              fn("ch chan int", "\tv, ok := <-ch\n" + check + "\t_ = v\n")),
          row("an assignment stays one; ok is declared apart",
              fn("ch chan int", "\tvar v int\n\t$0v = <-ch\n\t_ = v\n"),
              fn("ch chan int",
                 "\tvar v int\n\tvar ok bool\n\tv, ok = <-ch\n" + check + "\t_ = v\n")),
          row("an index expression on the left",
              fn("ch chan int, m map[string]int", "\tm[\"k\"] = <-ch$0\n"),
              fn("ch chan int, m map[string]int",
                 "\tvar ok bool\n\tm[\"k\"], ok = <-ch\n" + check)),
          row("a visible ok is neither reused nor shadowed",
              fn("ch chan int, ok bool", "\tv := <-$0ch\n\t_, _ = v, ok\n"),
              fn("ch chan int, ok bool",
                 "\tv, ok1 := <-ch\n\tif !ok1 {\n$0\n\t}\n\t_, _ = v, ok\n")),
          row("a package-level function ok counts too",
              fn("ch chan int", "\tv := <-$0ch\n\t_ = v\n", "func ok() {}\n\n"),
              fn("ch chan int", "\tv, ok1 := <-ch\n\tif !ok1 {\n$0\n\t}\n\t_ = v\n",
                 "func ok() {}\n\n")),
          row("an ok declared later in the function counts too",
              fn("ch chan int", "\tv := <-$0ch\n\tok := v > 0\n\t_ = ok\n"),
              fn("ch chan int",
                 "\tv, ok1 := <-ch\n\tif !ok1 {\n$0\n\t}\n\tok := v > 0\n\t_ = ok\n")),
          row("a receive of a select case",
              fn("ch chan int", "\tvar v int\n\tselect {\n\tcase $0v = <-ch:\n\t}\n\t_ = v\n"),
              fn("ch chan int",
                 "\tvar v int\n\tvar ok bool\n\tselect {\n\tcase v, ok = "
                 "<-ch:\n\t\tif !ok {\n$0\n\t\t}\n\t}\n\t_ = v\n")),
          row("a declaring receive of a select case",
              fn("ch chan int", "\tselect {\n\tcase $0v := <-ch:\n\t\t_ = v\n\t}\n"),
              fn("ch chan int",
                 "\tselect {\n\tcase v, ok := <-ch:\n\t\tif !ok {\n$0\n\t\t}\n"
                 "\t\t_ = v\n\t}\n")),
          row("an assignment in a case clause",
              fn("ch chan int, n int",
                 "\tvar v int\n\tswitch n {\n\tcase 1:\n\t\t$0v = <-ch\n\t}\n\t_ = v\n"),
              fn("ch chan int, n int",
                 "\tvar v int\n\tswitch n {\n\tcase 1:\n\t\tvar ok "
                 "bool\n\t\tv, ok = <-ch\n\t\tif !ok {\n$0\n\t\t}\n\t}\n"
                 "\t_ = v\n")),
          row("the inner assignment of a function literal",
              fn("ch chan int",
                 "\tvar v int\n\tx := func() int {\n\t\tv$0 = <-ch\n\t\treturn "
                 "v\n\t}()\n\t_ = x\n"),
              fn("ch chan int",
                 "\tvar v int\n\tx := func() int {\n\t\tvar ok bool\n\t\tv, ok = "
                 "<-ch\n\t\tif !ok {\n$0\n\t\t}\n\t\treturn v\n\t}()\n\t_ = x\n")),
          row("the outer assignment's right side is a call: not offered",
              fn("ch chan int",
                 "\tvar v int\n\t$0x := func() int {\n\t\tv = <-ch\n\t\treturn "
                 "v\n\t}()\n\t_ = x\n"),
              ""),
          row("a block on one line: not offered",
              fn("ch chan int",
                 "\tvar v int\n\tx := func() int { v$0 = <-ch; return v }()\n"
                 "\t_ = x\n"),
              ""),
          row("an if header: not offered", fn("ch chan int", "\tif v := <-c$0h; v > 0 {\n\t}\n"),
              ""),
          row("two targets: not offered", fn("ch chan int", "\tv, w := <-c$0h, 1\n"), ""),
          row("not a receive: not offered", fn("ch chan int", "\tv := <-ch + $01\n"), ""),
          row("a receive inside a call: not offered",
              fn("ch chan int, g func(int) int", "\tv := g(<-c$0h)\n"), ""),
          row("another operator: not offered", fn("ch chan int", "\tv := 0\n\tv += <-c$0h\n"), ""),
      });
}

// Removing an unused write must keep whatever else the statement does. Constants can vanish, but
// calls and receives stay behind the blank identifier.
TEST(RemoveUnusedWriteTest, Rows) {
  const std::string t = "Remove unused write";
  const auto diags = &unused_writes;
  const std::string decls =
      "func g() int { return 1 }\n\nfunc two() (int, int) { return 1, 2 }\n\n";
  // The variables being written are parameters, since Go accepts a parameter that is never read. A
  // row can thus drop a write without leaving an unused local behind. What is returned at the end
  // decides which write counts as unused.
  const auto f = [&](std::string_view body) {
    return "package a\n\n" + decls + "func f(x, a, b int, ch chan int, i any) int {\n" +
           std::string(body) + "}\n";
  };
  // In "y := 1; x = y" the read of y is its only one, so it stays as _ = y; without it Go would
  // reject y as unused. x, ok = i.(int) keeps two targets because the form with one result panics
  // when the type does not match. For x += g() the old value of x is of no use, but the call
  // remains as _ = g().
  check_rows(make_remove_unused_write(),
             {
                 {"a constant: the statement goes",
                  f("\tx = 2\n\tx = 3\n\treturn x\n"),
                  t,
                  f("\tx = 3\n\treturn x\n"),
                  {},
                  diags},
                 {"a call stays",
                  f("\tx = g()\n\tx = 3\n\treturn x\n"),
                  t,
                  f("\t_ = g()\n\tx = 3\n\treturn x\n"),
                  {},
                  diags},
                 {"a receive stays",
                  f("\tx = <-ch\n\tx = 3\n\treturn x\n"),
                  t,
                  f("\t_ = <-ch\n\tx = 3\n\treturn x\n"),
                  {},
                  diags},
                 {"the last read of a local stays",
                  f("\ty := 1\n\tx = y\n\tx = 3\n\treturn x\n"),
                  t,
                  f("\ty := 1\n\t_ = y\n\tx = 3\n\treturn x\n"),
                  {},
                  diags},
                 {"a pair loses one element",
                  f("\ta, b = 1, 2\n\treturn a\n"),
                  t,
                  f("\ta = 1\n\treturn a\n"),
                  {},
                  diags},
                 {"a pair whose value calls keeps it behind _",
                  f("\ta, b = 1, g()\n\treturn a\n"),
                  t,
                  f("\ta, _ = 1, g()\n\treturn a\n"),
                  {},
                  diags},
                 {"one call for two targets: the second becomes _",
                  f("\ta, b = two()\n\treturn a\n"),
                  t,
                  f("\ta, _ = two()\n\treturn a\n"),
                  {},
                  diags},
                 {"one call for two targets: the first becomes _",
                  f("\ta, b = two()\n\treturn b\n"),
                  t,
                  f("\t_, b = two()\n\treturn b\n"),
                  {},
                  diags},
                 {"a checked type assertion stays checked",
                  f("\tvar ok bool\n\tx, ok = i.(int)\n\tif ok {\n\t\treturn 1\n\t}\n\treturn 0\n"),
                  t,
                  f("\tvar ok bool\n\t_, ok = i.(int)\n\tif ok {\n\t\treturn 1\n\t}\n\treturn 0\n"),
                  {},
                  diags},
                 {"in a case clause",
                  f("\tswitch a {\n\tcase 1:\n\t\tx = 2\n\t}\n\tx = 3\n\treturn x\n"),
                  t,
                  f("\tswitch a {\n\tcase 1:\n\t}\n\tx = 3\n\treturn x\n"),
                  {},
                  diags},
                 {"an operator assignment keeps its call as a plain one",
                  f("\tx += g()\n\tx = 3\n\treturn x\n"),
                  t,
                  f("\t_ = g()\n\tx = 3\n\treturn x\n"),
                  {},
                  diags},
                 {"a comment inside the statement: not offered",
                  f("\ta, b = 1, /* two */ 2\n\treturn a\n"),
                  std::nullopt,
                  "",
                  {},
                  diags,
                  true},
                 {"a declaration is not this fix's business",
                  f("\ty := 2\n\treturn 0\n"),
                  std::nullopt,
                  "",
                  {},
                  diags,
                  true},
             });
}

// A first value that is overwritten before any read is dropped, while the variable and its type
// stay.
TEST(RemoveUnusedInitTest, Rows) {
  // Two titles for one command: a var statement just loses its value, whereas a := has to turn
  // into a var statement, because it cannot exist without a right side.
  const std::string var = "Remove unused init";
  const std::string conv = "Convert to var without init";
  const auto diags = &unused_writes;
  // Takes a slice so that len(s) can serve as a value that is not a constant. decls has to bring
  // its own blank line at the end.
  const auto f = [](std::string_view body, std::string_view decls = "") {
    return "package a\n\n" + std::string(decls) + "func f(s []int) int {\n" + std::string(body) +
           "}\n";
  };
  // Without a value the type has to be written out: 5 gives int, and x := y with y := 2.5 gives
  // float64. If the value is a call, or the last read of a local, it moves to a blank assignment
  // before the declaration, so it still runs first. In the hidden type row, x has the package's T,
  // but at that place T means the local string type, so the written declaration would have a
  // different type.
  std::vector<go_code_cmd::testing::Row> rows = {
      {"a var with a constant",
       f("\tvar n = 5\n\tn = len(s)\n\treturn n\n"),
       var,
       f("\tvar n int\n\tn = len(s)\n\treturn n\n"),
       {},
       diags},
      {"a var with its type",
       f("\tvar n int = 5\n\tn = len(s)\n\treturn n\n"),
       var,
       f("\tvar n int\n\tn = len(s)\n\treturn n\n"),
       {},
       diags},
      {"a call stays, before the declaration",
       f("\tn := len(s)\n\tn = 2\n\treturn n\n"),
       conv,
       f("\t_ = len(s)\n\tvar n int\n\tn = 2\n\treturn n\n"),
       {},
       diags},
      {"the last read of a local stays",
       f("\ty := 2.5\n\tx := y\n\tx = 1\n\treturn int(x)\n"),
       conv,
       f("\ty := 2.5\n\t_ = y\n\tvar x float64\n\tx = 1\n\treturn int(x)\n"),
       {},
       diags},
      {"a local type",
       f("\ttype pt struct{ x int }\n\tp := pt{1}\n\tp = pt{2}\n\treturn p.x\n"),
       conv,
       f("\ttype pt struct{ x int }\n\tvar p pt\n\tp = pt{2}\n\treturn p.x\n"),
       {},
       diags},
      {"two names: not offered",
       f("\ta, b := 1, 2\n\ta = 3\n\treturn a + b\n"),
       std::nullopt,
       "",
       {},
       diags},
      {"two names of one var: not offered",
       f("\tvar a, b = 1, 2\n\ta = 3\n\treturn a + b\n"),
       std::nullopt,
       "",
       {},
       diags},
      {"a group of specs: not offered",
       f("\tvar (\n\t\ta = 1\n\t\tb = 2\n\t)\n\ta = 3\n\treturn a + b\n"),
       std::nullopt,
       "",
       {},
       diags},
      {"a type parameter: not offered",
       "package a\n\nfunc f[T any](v T) T {\n\tx := v\n\tx = v\n\treturn x\n}\n",
       std::nullopt,
       "",
       {},
       diags},
      {"a function literal: not offered",
       f("\th := func() int { return 1 }\n\th = nil\n\t_ = h\n\treturn 0\n"),
       std::nullopt,
       "",
       {},
       diags},
      {"a type hidden at the place: not offered",
       "package a\n\ntype T int\n\nfunc g() T { return 1 }\n\nfunc f() T {\n\ttype T string\n"
       "\tx := g()\n\tx = 2\n\treturn x\n}\n",
       std::nullopt,
       "",
       {},
       diags},
      {"a comment inside: not offered",
       f("\tn := /* five */ 5\n\tn = len(s)\n\treturn n\n"),
       std::nullopt,
       "",
       {},
       diags},
      {"in an if header: not offered",
       f("\tif n := 1; len(s) > 0 {\n\t\tn = 2\n\t\treturn n\n\t}\n\treturn 0\n"),
       std::nullopt,
       "",
       {},
       diags},
  };
  check_rows(make_remove_unused_init(), rows);
}

// The type of a value declared in another file of the package: its package is imported with
// it; a type that package does not export cannot be written here.
TEST(RemoveUnusedInitTest, TypesOfOtherPackages) {
  // Point can be named from other packages, hidden cannot, yet Secret still hands out a value of
  // type hidden. That makes a variable whose type its user is unable to write.
  const std::string geo =
      "package geo\n\ntype Point struct{ X, Y int }\n\ntype hidden int\n\n"
      "func Secret() hidden { return 0 }\n";
  // Only this file imports geo. The function under test sits in another file of the same package
  // and uses origin and secret without any import of its own.
  const std::string other =
      "package a\n\nimport \"geo\"\n\nvar origin = &geo.Point{}\n\n"
      "var secret = geo.Secret\n";
  // Gives no value when the command is not offered and a text starting with "failed: " when it is
  // offered but does not run, so the comparisons below can tell the two apart.
  const auto run = [&](std::string_view body) -> std::optional<std::string> {
    CmdFixture f("package a\n\nfunc f() {\n" + std::string(body) + "}\n", {{"a/b.go", other}},
                 {{"geo/geo.go", geo}});
    // The findings come from the same fixture as the actions, so they refer to the document that
    // is about to be changed.
    const auto actions = f.actions(make_remove_unused_init(), unused_writes(f));
    if (actions.empty()) return std::nullopt;
    auto out = f.exec(make_remove_unused_init(), actions.front());
    if (!out) return "failed: " + out.error().message;
    return f.after(*out);
  };
  // The declaration needs the name geo.Point, so the result gains an import of geo as well. The
  // initial value origin is a plain variable read and is dropped.
  EXPECT_EQ(run("\tp := origin\n\tp = nil\n\t_ = p\n"),
            "package a\n\nimport (\n\t\"geo\"\n)\n\nfunc f() {\n\tvar p *geo.Point\n\tp = nil\n\t_ "
            "= p\n}\n");
  // h has the unexported type geo.hidden, so "var h geo.hidden" would not compile in package a.
  EXPECT_EQ(run("\th := secret()\n\th = 1\n\t_ = h\n"), std::nullopt);
}

// A short variable declaration whose right side does not parse gets no action, and no crash.
TEST(RemoveUnusedInitTest, BrokenRightSideIsNotOffered) {
  // Go inserts no semicolon after :=, so in the second body the right side continues on the next
  // line and reads as n = 2, which is not an expression. The first body has the keyword else where
  // an expression must start.
  for (const char* body :
       {"\tsrc := else \"x\"\n\tsrc = \"y\"\n\t_ = src\n", "\tn :=\n\tn = 2\n\t_ = n\n"}) {
    CmdFixture f(std::string("package a\n\nfunc f() {\n") + body + "}\n");
    // The inspection runs on the broken source too, so it has to cope with the damaged statement
    // just as the command does.
    EXPECT_TRUE(f.actions(make_remove_unused_init(), unused_writes(f)).empty()) << body;
  }
}

// One finding can yield up to four actions. They differ in what happens to the error: returned,
// wrapped and returned, passed to panic, or assigned to the blank identifier.
TEST(IgnoreOrHandleUnhandledErrorTest, Rows) {
  const auto diags = &unhandled_errors;
  // The title in a row picks which of the offered actions is run, as the same source appears with
  // different titles.
  const std::string handle = "Handle unhandled error", wrap = "Wrap and return error",
                    panic = "Panic on unhandled error", ignore = "Ignore unhandled error";
  // The two callees give both shapes of a dropped error: g has a value in front of it, so its call
  // needs "_, err", while e returns the error alone.
  const std::string decls =
      "func g() (int, error) { return 0, nil }\n\nfunc e() error { return nil }\n\n";
  // f returns (string, error) and calls g() or e() first.
  const auto f = [&](std::string_view body, std::string_view imports = "",
                     std::string_view results = "(string, error)") {
    // imports goes before decls and is also used for extra declarations such as pt or a function
    // named err. With no results the separating blank is left out, so the header does not end up
    // with two blanks before the brace.
    return "package a\n\n" + std::string(imports) + decls + "func f() " + std::string(results) +
           (results.empty() ? "" : " ") + "{\n" + std::string(body) + "}\n";
  };
  // An existing err is assigned only if it is a variable of type error already in scope. An err :=
  // e() later in the same block forces err1, because that line would otherwise declare nothing
  // new; one in an if header has its own scope and does not. A package function err may be
  // shadowed unless it is called later, when err() would hit the error variable. Returned values
  // are zero values, such as 0, nil and pt{}, and *new(T) for a type parameter, whose zero value
  // has no literal.
  check_rows(
      make_ignore_or_handle_unhandled_error(),
      {
          {"handle",
           f("\tg()\n\treturn \"\", nil\n"),
           handle,
           f("\t_, err := g()\n\tif err != nil {\n\t\t$0return \"\", err\n\t}\n\treturn \"\", "
             "nil\n"),
           {},
           diags},
          {"wrap imports fmt",
           f("\tg()\n\treturn \"\", nil\n"),
           wrap,
           f("\t_, err := g()\n\tif err != nil {\n\t\t$0return \"\", fmt.Errorf(\"TODO %w\", "
             "err)\n\t}\n\treturn \"\", nil\n",
             "import (\n\t\"fmt\"\n)\n\n"),
           {},
           diags},
          {"wrap with fmt under another name",
           f("\tg()\n\treturn format.Sprint(), nil\n", "import format \"fmt\"\n\n"),
           wrap,
           f("\t_, err := g()\n\tif err != nil {\n\t\t$0return \"\", format.Errorf(\"TODO %w\", "
             "err)\n\t}\n\treturn format.Sprint(), nil\n",
             "import format \"fmt\"\n\n"),
           {},
           diags},
          {"panic",
           f("\tg()\n\treturn \"\", nil\n"),
           panic,
           f("\t_, err := g()\n\tif err != nil {\n\t\t$0panic(err)\n\t}\n\treturn \"\", nil\n"),
           {},
           diags},
          {"ignore: plain blanks",
           f("\tg()\n\treturn \"\", nil\n"),
           ignore,
           f("\t_$0, _ = g()\n\treturn \"\", nil\n"),
           {},
           diags},
          {"ignore an error alone",
           f("\te()\n\treturn \"\", nil\n"),
           ignore,
           f("\t$0_ = e()\n\treturn \"\", nil\n"),
           {},
           diags},
          {"zero values of every kind",
           f("\te()\n\treturn 0, false, nil, nil, struct{}{}, [2]int{}, pt{}, \"\", nil\n",
             "type pt struct{ x int }\n\n",
             "(int, bool, *int, []int, struct{}, [2]int, pt, string, error)"),
           handle,
           f("\terr := e()\n\tif err != nil {\n\t\t$0return 0, false, nil, nil, struct{}{}, "
             "[2]int{}, pt{}, \"\", err\n\t}\n\treturn 0, false, nil, nil, struct{}{}, [2]int{}, "
             "pt{}, \"\", nil\n",
             "type pt struct{ x int }\n\n",
             "(int, bool, *int, []int, struct{}, [2]int, pt, string, error)"),
           {},
           diags},
          {"a named result err is reused",
           f("\te()\n\treturn\n", "", "(n int, err error)"),
           handle,
           f("\terr = e()\n\tif err != nil {\n\t\t$0return 0, err\n\t}\n\treturn\n", "",
             "(n int, err error)"),
           {},
           diags},
          {"a local err of another type is not reused",
           f("\terr := 1\n\t_ = err\n\te()\n\treturn \"\", nil\n"),
           handle,
           f("\terr := 1\n\t_ = err\n\terr1 := e()\n\tif err1 != nil {\n\t\t$0return \"\", "
             "err1\n\t}\n"
             "\treturn \"\", nil\n"),
           {},
           diags},
          {"a local err of type error is reused",
           f("\tvar err error\n\te()\n\treturn \"\", err\n"),
           handle,
           f("\tvar err error\n\terr = e()\n\tif err != nil {\n\t\t$0return \"\", err\n\t}\n"
             "\treturn \"\", err\n"),
           {},
           diags},
          {"a later err of the function is left alone",
           f("\te()\n\terr := e()\n\treturn \"\", err\n"),
           handle,
           f("\terr1 := e()\n\tif err1 != nil {\n\t\t$0return \"\", err1\n\t}\n\terr := e()\n"
             "\treturn \"\", err\n"),
           {},
           diags},
          {"a function named err is not reused",
           f("\te()\n\treturn \"\", nil\n", "func err() {}\n\n"),
           handle,
           f("\terr := e()\n\tif err != nil {\n\t\t$0return \"\", err\n\t}\n\treturn \"\", "
             "nil\n",
             "func err() {}\n\n"),
           {},
           diags},
          {"a later mention of a function named err is not captured",
           f("\te()\n\terr()\n\treturn \"\", nil\n", "func err() {}\n\n"),
           handle,
           f("\terr1 := e()\n\tif err1 != nil {\n\t\t$0return \"\", err1\n\t}\n\terr()\n"
             "\treturn \"\", nil\n",
             "func err() {}\n\n"),
           {},
           diags},
          {"an err of a later if header is its own",
           f("\te()\n\tif err := e(); err != nil {\n\t\treturn \"\", err\n\t}\n\treturn \"\", "
             "nil\n"),
           handle,
           f("\terr := e()\n\tif err != nil {\n\t\t$0return \"\", err\n\t}\n\tif err := e(); "
             "err != nil {\n\t\treturn \"\", err\n\t}\n\treturn \"\", nil\n"),
           {},
           diags},
          {"no results: handling panics",
           f("\te()\n", "", ""),
           handle,
           f("\terr := e()\n\tif err != nil {\n\t\t$0panic(err)\n\t}\n", "", ""),
           {},
           diags},
          {"a type parameter's zero value",
           "package a\n\nfunc e() error { return nil }\n\nfunc f[T any]() (T, error) {\n\te()\n"
           "\tvar t T\n\treturn t, nil\n}\n",
           handle,
           "package a\n\nfunc e() error { return nil }\n\nfunc f[T any]() (T, error) {\n\terr := "
           "e()\n\tif err != nil {\n\t\t$0return *new(T), err\n\t}\n\tvar t T\n\treturn t, "
           "nil\n}\n",
           {},
           diags},
          {"in a case clause: not offered",
           f("\tswitch {\n\tcase true:\n\t\te()\n\t}\n\treturn \"\", nil\n"),
           std::nullopt,
           "",
           {},
           diags},
      });
  // Wrapping is offered only inside a function whose last result is an error.
  const auto titles = [&](std::string_view results) {
    // The body ends in panic, which Go accepts as the end of a function with any result list. The
    // same text therefore fits all the lists tried below.
    CmdFixture fx(f("\te()\n\tpanic(0)\n", "", results));
    std::vector<std::string> out;
    for (const auto& a : fx.actions(make_ignore_or_handle_unhandled_error(), diags(fx)))
      out.push_back(a.title);
    return out;
  };
  // Comparing whole lists fixes the order of the actions as well as their presence. Moving error
  // from the last place to the first, or having no results, takes away just the wrapping action.
  EXPECT_EQ(titles("(int, error)"), (std::vector<std::string>{handle, wrap, panic, ignore}));
  EXPECT_EQ(titles("(error, int)"), (std::vector<std::string>{handle, panic, ignore}));
  EXPECT_EQ(titles(""), (std::vector<std::string>{handle, panic, ignore}));
  // A result whose zero value cannot be written (its type does not resolve): nothing that would
  // return it is offered, and every fix offered runs.
  EXPECT_EQ(titles("(Undefined, error)"), (std::vector<std::string>{handle, panic, ignore}));
  // Goes one step further than the titles: the source has an unresolved result type and a call
  // with two results, and the offered actions are now carried out.
  CmdFixture broken(f("\tg()\n\treturn nil, nil\n", "", "(Undefined, error)"));
  const auto cmd = make_ignore_or_handle_unhandled_error();
  for (const auto& a : broken.actions(cmd, diags(broken))) {
    const auto out = broken.exec(cmd, a);
    // The text after << is built only when the check fails, so out.error() is not read from a
    // successful result.
    EXPECT_TRUE(out.has_value()) << a.title << ": " << out.error().message;
  }
}

// Arguments that do not fit the document are error values of the execution, never a crash:
// the wrong JSON, node ids past the tree or naming nodes of another kind, an unknown variant.
TEST(FlowFixCmdsTest, FailuresAreErrorValues) {
  using go_code_cmd::CmdError;
  // The document itself is valid Go and even contains a receive that could be rewritten. The
  // failures below therefore come from the arguments alone.
  CmdFixture f("package a\n\nfunc f(ch chan int) {\n\tv := <-ch\n\t_ = v\n}\n");
  // This is 1073741824, far more than the number of nodes in a source of six short lines.
  const nlohmann::json past = 1u << 30;
  // Each command gets its own list of bad arguments. Some have the wrong JSON shape, such as a
  // string or a bare number, some use past as a node id, and some use id 1, which names a node of
  // another kind than the command needs. "Set" and "Drop" are variants the commands do not know.
  // The JSON library turns a braced list of pairs that start with a string into an object, so
  // those entries are objects, not arrays.
  const std::vector<
      std::pair<std::shared_ptr<const go_code_cmd::RawCodeCmd>, std::vector<nlohmann::json>>>
      cases = {
          {make_add_chan_recv_result(), {"7", -1, past, 1}},
          {make_iterate_over(),
           {nullptr,
            {{"expr_stmt_id", past}, {"kind", "Map"}},
            {{"expr_stmt_id", 1}, {"kind", "Set"}},
            {{"expr_stmt_id", 1}, {"kind", "Channel"}}}},
          {make_remove_unused_write(),
           {3, {{"id_expr_id", past}, {"assign_id", 1}}, {{"id_expr_id", 1}, {"assign_id", 1}}}},
          {make_remove_unused_init(),
           {{{"Assign", {1}}}, {{"VarInit", {1, 2, 3}}}, {{"Assign", {past, past}}}, "x"}},
          {make_ignore_or_handle_unhandled_error(),
           {{{"expr_stmt_id", 1},
             {"res_count", 0},
             {"ret_count", nullptr},
             {"handle_kind", "Drop"}},
            {{"expr_stmt_id", past},
             {"res_count", 0},
             {"ret_count", nullptr},
             {"handle_kind", "Ignore"}},
            {{"expr_stmt_id", 1},
             {"res_count", 0},
             {"ret_count", nullptr},
             {"handle_kind", "Panic"}}}},
      };
  for (const auto& [cmd, args_list] : cases) {
    // Adds the command's id to a failure message, since the dumped arguments alone do not tell
    // which command received them.
    SCOPED_TRACE(cmd->id());
    for (const nlohmann::json& args : args_list) {
      // The action is put together by hand, with a placeholder title and no kind, because the
      // commands would not offer such arguments themselves. Only the id and the arguments are
      // taken from the case.
      auto out =
          f.exec(cmd, go_code_cmd::CmdAction{
                          std::string(cmd->id()), "t", {}, go_code_cmd::CmdKind::NoKind, args});
      // This has to stop the test on an unexpected success, because the next line reads error(),
      // which exists only when the execution failed.
      ASSERT_FALSE(out) << args.dump();
      // Failing is not enough: the error must also have a kind other than Internal, so bad input
      // is told apart from a breakdown inside the command.
      EXPECT_NE(out.error().kind, CmdError::Internal) << args.dump() << out.error().message;
    }
  }
}

}  // namespace
}  // namespace flow_fixes_tests
}  // namespace qelvish::go_code_cmds
