// Rows of the if/else commands: invert.if.condition, apply.de.morgan.laws, add.else,
// else.and.if.to.else.if, unwrap.else and remove.unreach.stmt. Every result is also checked
// with the Go toolchain (gofmt-clean, type-checks).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "go/checkers/data_flow.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/stmt_cmds.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_code_cmd::testing::check_cmd;
using go_code_cmd::testing::check_not_offered;
using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::CmdFixture;
using go_code_cmd::testing::Row;

// "package a" and the function `f` whose body is `body` (lines indented by one tab).
std::string fn(std::string_view params, std::string_view body, std::string_view extra = "") {
  // The pieces go in as they are: `extra` must end with its own blank line, as `fx` does, and
  // `body` with a line break, or the closing brace would land on its last line. The function has
  // no result, so rows that return a value spell out their source or build it with another helper.
  return "package a\n\n" + std::string(extra) + "func f(" + std::string(params) + ") {\n" +
         std::string(body) + "}\n";
}

// `$0` marks the caret and is not part of the Go text. A row with only a `before` expects that the
// command is not offered. The caret has to be on the `if` keyword: the row that puts it on the
// condition `a` is refused although the same statement is inverted from the keyword.
TEST(InvertIfCondition, Rows) {
  const std::string p = "a, b bool, x, y int, g func() int";
  // `use` accepts values of any type, so a row can declare a variable such as `v` without Go
  // rejecting it as unused. The numbers passed to it tell the blocks apart: `use(2)` ahead of
  // `use(1)` in a result shows that the blocks were swapped.
  const std::string fx = "func use(...any) {}\n\n";
  // Negating takes off a leading `!` where there is one and wraps other compound conditions: `!(a
  // || b)` becomes `a || b`, and `a && b` becomes `!(a && b)`. The parentheses of `!(s == T{})`
  // have to stay because Go would read a bare `T{` in an if header as the start of the block; in
  // `!(s == (T{}))` the inner pair already prevents that, so the outer pair goes. An if without
  // else has nothing to swap, and an `else if` is a statement, not a block that could become the
  // then part.
  check_rows(
      make_invert_if_condition(),
      {
          {.before = fn(p, "\t$0if a {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx),
           .title = "",
           .after = fn(p, "\tif !a {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n", fx)},
          {.before = fn(p, "\t$0if !a {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx),
           .title = "",
           .after = fn(p, "\tif a {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n", fx)},
          {.before = fn(p, "\t$0if !(a || b) {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx),
           .title = "",
           .after = fn(p, "\tif a || b {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n", fx)},
          // Comparisons are wrapped, never reversed (NaN).

          {.before = fn(p, "\t$0if x < y {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx),
           .title = "",
           .after = fn(p, "\tif !(x < y) {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n", fx)},
          {.before = fn(p, "\t$0if a && b {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx),
           .title = "",
           .after = fn(p, "\tif !(a && b) {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n", fx)},
          // The init statement stays; comments travel with their blocks.

          {.before = fn(p,
                        "\t$0if v := g(); v > 0 {\n\t\t// pos\n\t\tuse(v)\n\t} else {\n\t\tuse(-v) "
                        "// neg\n\t}\n",
                        fx),
           .title = "",
           .after = fn(p,
                       "\tif v := g(); !(v > 0) {\n\t\tuse(-v) // neg\n\t} else {\n\t\t// pos\n\t\t"
                       "use(v)\n\t}\n",
                       fx)},
          // Only the inner statement of an else-if chain.

          {.before =
               fn(p,
                  "\tif a {\n\t\tuse(1)\n\t} else $0if b {\n\t\tuse(2)\n\t} else {\n\t\tuse(3)\n"
                  "\t}\n",
                  fx),
           .title = "",
           .after =
               fn(p,
                  "\tif a {\n\t\tuse(1)\n\t} else if !b {\n\t\tuse(3)\n\t} else {\n\t\tuse(2)\n"
                  "\t}\n",
                  fx)},
          // A composite literal in the header keeps its parentheses.

          {.before = fn(p, "\t$0if !(s == T{}) {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n",
                        "type T struct{}\n\nvar s T\n\n" + fx),
           .title = "",
           .after = fn(p, "\tif (s == T{}) {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n",
                       "type T struct{}\n\nvar s T\n\n" + fx)},
          {.before = fn(p, "\t$0if !(s == (T{})) {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n",
                        "type T struct{}\n\nvar s T\n\n" + fx),
           .title = "",
           .after = fn(p, "\tif s == (T{}) {\n\t\tuse(2)\n\t} else {\n\t\tuse(1)\n\t}\n",
                       "type T struct{}\n\nvar s T\n\n" + fx)},
          {.before = fn(p, "\t$0if a {\n\t\tuse(1)\n\t}\n", fx)},
          {.before = fn(p, "\t$0if a {\n\t\tuse(1)\n\t} else if b {\n\t\tuse(2)\n\t}\n", fx)},
          {.before = fn(p, "\tif $0a {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx)},
          // Taking the `!` off would lose the comment.

          {.before =
               fn(p, "\t$0if ! /* why */ a {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx)},
      },
      {.unmarked_caret_free = true});
}

// The law is applied in both directions. With the caret on `&&` or `||` the expression is wrapped
// in a negation and its operands are negated, so its value stays the same; with the caret on the
// `!` of a parenthesised `&&` or `||` the negation moves inward. `!a` and `!(x == y)` hold no such
// operator and are refused.
TEST(ApplyDeMorgan, Rows) {
  // Integers and floats are both needed, since the way to negate an ordering depends on the type.
  // If `u` is NaN, `u < v` is false and `!(u < v)` is true, but `u >= v` is false as well, so
  // reversing the operator would change the result.
  const std::string p = "a, b, c, d bool, x, y int, u, v float64";
  // A run of one operator is handled as a whole: `a || b || c` gives `!(!a && !b && !c)` from
  // either `||`. Where operators are mixed, the caret decides: on the `&&` of `a && b || c` only
  // `a && b` is rewritten, giving `!(!a || !b) || c`, while on the `||` the part `a && b` counts
  // as a single operand and gives `!(!(a && b) && !c)`. Parentheses disappear when the result
  // fills the whole if condition, but stay beside `&& d` and around a composite literal in an if
  // header.
  check_rows(
      make_apply_de_morgan_laws(),
      {
          {.before = fn(p, "\t_ = a $0&& b\n"), .title = "", .after = fn(p, "\t_ = !(!a || !b)\n")},
          {.before = fn(p, "\t_ = a || b $0|| c\n"),
           .title = "",
           .after = fn(p, "\t_ = !(!a && !b && !c)\n")},
          {.before = fn(p, "\t_ = a $0|| b || c\n"),
           .title = "",
           .after = fn(p, "\t_ = !(!a && !b && !c)\n")},
          {.before = fn(p, "\tif $0!(a && b) {\n\t}\n"),
           .title = "",
           .after = fn(p, "\tif !a || !b {\n\t}\n")},
          {.before = fn(p, "\tw := $0!(x == y || c) && d\n\t_ = w\n"),
           .title = "",
           .after = fn(p, "\tw := (x != y && !c) && d\n\t_ = w\n")},
          {.before = fn(p, "\t_ = a $0&& b || c\n"),
           .title = "",
           .after = fn(p, "\t_ = !(!a || !b) || c\n")},
          {.before = fn(p, "\t_ = a && b $0|| c\n"),
           .title = "",
           .after = fn(p, "\t_ = !(!(a && b) && !c)\n")},
          {.before = fn(p, "\tw := (a $0&& b)\n\t_ = w\n"),
           .title = "",
           .after = fn(p, "\tw := !(!a || !b)\n\t_ = w\n")},
          // Integer comparisons are reversed; float ones keep their negation (NaN).

          {.before = fn(p, "\t_ = x < y $0&& x >= 0\n"),
           .title = "",
           .after = fn(p, "\t_ = !(x >= y || x < 0)\n")},
          {.before = fn(p, "\t_ = u < v $0&& u >= 0\n"),
           .title = "",
           .after = fn(p, "\t_ = !(!(u < v) || !(u >= 0))\n")},
          {.before = fn(p, "\t_ = u < 1 $0|| x > 2\n"),
           .title = "",
           .after = fn(p, "\t_ = !(!(u < 1) && x <= 2)\n")},
          // A generic operand may be a float too.

          {.before = "package a\n\nfunc f[T int | float64](p, q T, b bool) bool {\n\treturn p < q "
                     "$0&& b\n}\n",
           .title = "",
           .after = "package a\n\nfunc f[T int | float64](p, q T, b bool) bool {\n\treturn !(!(p < "
                    "q) || !b)\n}\n"},
          {.before = "package a\n\ntype T struct{}\n\nfunc f(s T, a bool) {\n\tif $0!(s == T{} && "
                     "a) {\n\t}\n}\n",
           .title = "",
           .after = "package a\n\ntype T struct{}\n\nfunc f(s T, a bool) {\n\tif (s != T{} || "
                    "!a) {\n\t}\n}\n"},
          {.before = fn(p, "\t_ = $0!a\n")},
          {.before = fn(p, "\t_ = $0!(x == y)\n")},
          {.before = fn(p, "\t_ = a == $0b\n")},
          // Negating would take off a `!` that holds a comment.

          {.before = fn(p, "\t_ = ! /* keep */ a $0&& b\n")},
      },
      {.unmarked_caret_free = true});
}

// The choice is made for each comparison on its own. `x < h()` is wrapped, which is right whatever
// type `h()` turns out to have, while `x > 0` has known integer operands and is reversed to `x <=
// 0` in the same result.
TEST(ApplyDeMorgan, UnknownTypesCountAsFloat) {
  // `h` is undeclared: its operand has no type, so the comparison stays wrapped.
  check_cmd(make_apply_de_morgan_laws(), fn("x int", "\t_ = x < h() $0&& x > 0\n"),
            fn("x int", "\t_ = !(!(x < h()) || x <= 0)\n"));
}

// The caret may be on the `if` keyword or on either brace of the then block, and the three places
// give the same result. On the condition or on a statement inside the block the command is not
// offered.
TEST(AddElse, Rows) {
  const std::string p = "a bool";
  const std::string fx = "func use(...any) {}\n\n";
  // The new block is left empty, with its closing brace on a line of its own as gofmt wants it.
  // The last two rows already have an else part, one a block and one an `else if`; an if statement
  // can hold just one, so they are refused.
  check_rows(make_add_else(),
             {
                 {.before = fn(p, "\t$0if a {\n\t\tuse(1)\n\t}\n", fx),
                  .title = "",
                  .after = fn(p, "\tif a {\n\t\tuse(1)\n\t} else {\n\t}\n", fx)},
                 {.before = fn(p, "\tif a $0{\n\t\tuse(1)\n\t}\n", fx),
                  .title = "",
                  .after = fn(p, "\tif a {\n\t\tuse(1)\n\t} else {\n\t}\n", fx)},
                 {.before = fn(p, "\tif a {\n\t\tuse(1)\n\t$0}\n", fx),
                  .title = "",
                  .after = fn(p, "\tif a {\n\t\tuse(1)\n\t} else {\n\t}\n", fx)},
                 {.before = fn(p, "\tif !$0a {\n\t\tuse(1)\n\t}\n", fx)},
                 {.before = fn(p, "\tif a {\n\t\t$0use(1)\n\t}\n", fx)},
                 {.before = fn(p, "\t$0if a {\n\t\tuse(1)\n\t} else {\n\t\tuse(2)\n\t}\n", fx)},
                 {.before = fn(p, "\t$0if a {\n\t\tuse(1)\n\t} else if !a {\n\t}\n", fx)},
             },
             {.unmarked_caret_free = true});
}

// The table above has no caret marks in its expected texts, so the caret position and the kind of
// the action are checked here on the raw result of one row.
TEST(AddElse, CaretInsideTheNewBlock) {
  const auto r = go_code_cmd::testing::run_row(
      make_add_else(),
      {.before = fn("a bool", "\t$0if a {\n\t\t_ = 1\n\t}\n"), .title = "Add else"});
  EXPECT_EQ(r.actions.at(0).kind, go_code_cmd::CmdKind::NoKind);
  // `else {` is six characters long, so the expected offset is right behind the opening brace. The
  // source has no else, hence the search can only hit the block that was added.
  EXPECT_EQ(r.caret, r.after.find("else {") + 6);
}

TEST(ElseAndIfToElseIf, Rows) {
  const std::string p = "a, b bool";
  const std::string fx = "func use(...any) {}\n\n";
  // Only the else block's sole statement, the inner `if b`, can be merged upward. Rows share this
  // text and differ just in the caret position.
  const std::string nested =
      "\tif a {\n\t\tuse(1)\n\t} else {\n\t\tif b {\n\t\t\tuse(2)\n\t\t}\n\t}\n";
  // The inner body loses one level of indentation: `use(2)` goes from three tabs to two, and one
  // closing brace disappears.
  const std::string merged = "\tif a {\n\t\tuse(1)\n\t} else if b {\n\t\tuse(2)\n\t}\n";
  // Puts the caret in front of the first match of `needle` in a fresh copy of `nested`. The needle
  // has to occur in the text, since `insert` throws for the position that a failed `find` returns.
  // `{\n\t\tif` picks the brace of the else block, because the brace after `if a` is followed by
  // `use(1)`.
  auto at = [&](std::string_view needle) {
    std::string s = nested;
    s.insert(s.find(needle), "$0");
    return fn(p, s, fx);
  };
  // A second statement in the else block rules the command out, whether `use(3)` is on its own
  // line or follows a semicolon: after merging it would no longer run whenever `a` is false. An
  // init such as `v := 1` can move along because `else if` allows one, and `v` stays visible in
  // the same blocks.
  check_rows(
      make_else_and_if_to_else_if(),
      {
          {.before = at("if a"), .title = "", .after = fn(p, merged, fx)},
          {.before = at("else"), .title = "", .after = fn(p, merged, fx)},
          {.before = at("{\n\t\tif"), .title = "", .after = fn(p, merged, fx)},
          // The inner if has no else block: the scan goes on and finds nothing.

          {.before = at("if b")},
          // The inner statement keeps its own else and init.

          {.before =
               fn(p,
                  "\t$0if a {\n\t} else {\n\t\tif v := 1; b {\n\t\t\tuse(v)\n\t\t} else {\n\t\t\t"
                  "use(2)\n\t\t}\n\t}\n",
                  fx),
           .title = "",
           .after =
               fn(p, "\tif a {\n\t} else if v := 1; b {\n\t\tuse(v)\n\t} else {\n\t\tuse(2)\n\t}\n",
                  fx)},
          {.before = fn(p, "\t$0if a {\n\t} else {\n\t\tif b {\n\t\t}\n\t\tuse(3)\n\t}\n", fx)},
          {.before = fn(p, "\t$0if a {\n\t} else {\n\t\tif b {\n\t\t}; use(3)\n\t}\n", fx)},
          // A comment of the else block itself would be lost.

          {.before = fn(p, "\t$0if a {\n\t} else {\n\t\t// only b\n\t\tif b {\n\t\t}\n\t}\n", fx)},
      },
      {.unmarked_caret_free = true});
}

TEST(UnwrapElse, Rows) {
  const std::string fx = "func use(...any) {}\n\nfunc g() (int, error) { return 0, nil }\n\n";
  // The function returns an error so that `return err` is valid in a then block. `return nil` is
  // added behind the body, so an unwrapped else block is still followed by code and the function
  // still ends in a return.
  const auto fe = [&](std::string_view body) {
    return "package a\n\n" + fx + "func f(a bool, err error) error {\n" + std::string(body) +
           "\treturn nil\n}\n";
  };
  // Unwrapping keeps the behavior because the then block returns: what follows the if statement is
  // reached only when the condition was false. The refusals about names protect meaning as well as
  // compilation. `err` from the header `_, err := g()` ends with the if statement, so a moved
  // `use(err)` would silently read the parameter. In the nested block a moved `v := 1` would make
  // the later `use(v)` see 1 instead of 0. Parameters share the scope of the function body, so a
  // moved `err := g` declares nothing new there.
  check_rows(
      make_unwrap_else(),
      {
          {.before =
               fe("\t$0if err != nil {\n\t\treturn err\n\t} else {\n\t\tuse(1)\n\t\tuse(2)\n\t}"
                  "\n"),
           .title = "",
           .after = fe("\tif err != nil {\n\t\treturn err\n\t}\n\tuse(1)\n\tuse(2)\n")},
          // Comments and blank lines move along.

          {.before =
               fe("\t$0if a {\n\t\treturn err\n\t} else {\n\t\t// first\n\t\tuse(1) // one\n\n\t"
                  "\t/* last */\n\t\tuse(2)\n\t} // end\n"),
           .title = "",
           .after = fe("\tif a {\n\t\treturn err\n\t} // end\n\t// first\n\tuse(1) // one\n\n\t/* "
                       "last */\n\tuse(2)\n")},
          {.before = fe("\t$0if a {\n\t\treturn err\n\t} else {\n\t}\n"),
           .title = "",
           .after = fe("\tif a {\n\t\treturn err\n\t}\n")},
          // A declaration of the else block moves when nothing else uses its name.

          {.before = fe("\t$0if a {\n\t\treturn err\n\t} else {\n\t\tv := 1\n\t\tuse(v)\n\t}\n"),
           .title = "",
           .after = fe("\tif a {\n\t\treturn err\n\t}\n\tv := 1\n\tuse(v)\n")},
          {.before =
               fe("\t$0if a {\n\t\tuse(0)\n\t\treturn err\n\t} else {\n\t\tuse(1)\n\t}\n\tuse(2)"
                  "\n"),
           .title = "",
           .after = fe("\tif a {\n\t\tuse(0)\n\t\treturn err\n\t}\n\tuse(1)\n\tuse(2)\n")},
          // The then block must end in return.

          {.before = fe("\t$0if a {\n\t\tpanic(err)\n\t} else {\n\t\tuse(1)\n\t}\n")},
          {.before = fe("\t$0if a {\n\t} else {\n\t\tuse(1)\n\t}\n")},
          {.before =
               fe("\tswitch {\n\tcase a:\n\t\t$0if a {\n\t\t\treturn err\n\t\t} else {\n\t\t\t"
                  "use(1)\n\t\t}\n\t}\n")},
          {.before = fe("\t$0if a {\n\t\treturn err\n\t} else if !a {\n\t\tuse(1)\n\t}\n")},
          // The else block uses a name of the if header.

          {.before =
               fe("\t$0if _, err := g(); err != nil {\n\t\treturn err\n\t} else {\n\t\tuse(err)"
                  "\n\t}\n")},
          // A name the else block declares clashes with one of the enclosing block ...

          {.before =
               fe("\t$0if a {\n\t\treturn err\n\t} else {\n\t\tv := 1\n\t\tuse(v)\n\t}\n\tv := "
                  "2\n\tuse(v)\n")},
          // ... with a parameter of the function ...

          {.before =
               fe("\t$0if a {\n\t\treturn err\n\t} else {\n\t\terr := g\n\t\tuse(err)\n\t}\n")},
          // ... or would shadow a name used after the if statement.

          {.before = fe("\tv := 0\n\t{\n\t\t$0if a {\n\t\t\treturn err\n\t\t} else {\n\t\t\tv := "
                        "1\n\t\t\tuse(v)\n\t\t}\n\t\tuse(v)\n\t}\n")},
          // A comment between the blocks would lose its place.

          {.before = fe("\t$0if a {\n\t\treturn err\n\t} /* x */ else {\n\t\tuse(1)\n\t}\n")},
      },
      {.unmarked_caret_free = true});
}

TEST(UnwrapElse, CaretAfterTheIfStatement) {
  const auto r = go_code_cmd::testing::run_row(
      make_unwrap_else(),
      {.before = "package a\n\nfunc f(a bool) int {\n\t$0if a {\n\t\treturn 1\n\t} "
                 "else {\n\t\t_ = 2\n\t}\n\treturn 0\n}\n",
       .title = "Unwrap else"});
  EXPECT_EQ(r.actions.at(0).kind, go_code_cmd::CmdKind::RefactorRewrite);
  // The match starts at the closing brace of the if statement, so adding one gives the offset
  // right behind it, ahead of the line break and the moved `_ = 2`.
  EXPECT_EQ(r.caret, r.after.find("}\n\t_ = 2") + 1);
}

// The diagnostics of the data-flow inspection (unreachable statements only).
std::vector<go_code_cmd::Diag> unreachable_diags(const CmdFixture& f) {
  // The findings come from running the checker on the fixture, not from positions written by hand,
  // so the rows below also depend on the ranges this checker reports.
  return go_code_cmd::testing::findings_of(
      f, std::make_shared<go_checkers::DataFlowChecker>(true, false));
}

TEST(RemoveUnreachStmt, Rows) {
  // Unlike `fe`, this helper adds no return, so each body brings its own. `imports` has to end
  // with a blank line to keep the result in gofmt's layout.
  const auto fr = [&](std::string_view body, std::string_view imports = "") {
    return "package a\n\n" + std::string(imports) +
           "func use(...any) {}\n\nfunc f(a bool) int {\n" + std::string(body) + "}\n";
  };
  // The sources have no caret mark: the statement to remove is found through the findings given by
  // `.diags`. Removal must not leave code that Go rejects for an unused variable or import, so
  // `use(v)` stays when it is the only use of `v`, while the second `fmt.Println()` can go because
  // the first still uses the import. In the last row neither statement can go alone, as one
  // declares `v` and the other is its only use.
  check_rows(
      make_remove_unreach_stmt(),
      {
          {.before = fr("\tuse(0)\n\treturn 1\n\tuse(1)\n"),
           .title = "",
           .after = fr("\tuse(0)\n\treturn 1\n")},
          // Attached comments go with the statement.

          {.before = fr("\treturn 1\n\t// dead\n\tuse(1)\n"),
           .title = "",
           .after = fr("\treturn 1\n")},
          {.before = fr("\tif a {\n\t\treturn 1\n\t\tuse(1)\n\t}\n\treturn 2\n"),
           .title = "",
           .after = fr("\tif a {\n\t\treturn 1\n\t}\n\treturn 2\n")},
          // The only use of a local variable or an import stays.

          {.before = fr("\tv := 1\n\treturn 1\n\tuse(v)\n")},
          {.before = fr("\treturn 1\n\tfmt.Println()\n", "import \"fmt\"\n\n")},
          {.before = fr("\tfmt.Println()\n\treturn 1\n\tfmt.Println()\n", "import \"fmt\"\n\n"),
           .title = "",
           .after = fr("\tfmt.Println()\n\treturn 1\n", "import \"fmt\"\n\n")},
          // A declaration that later code uses stays.

          {.before = fr("\treturn 1\n\tv := 1\n\tuse(v)\n")},
      },
      {.diags = unreachable_diags, .unmarked_caret_free = true});
}

TEST(RemoveUnreachStmt, ShortestDiagnosticAndCaret) {
  const std::string text =
      "package a\n\nfunc use(...any) {}\n\nfunc f() {\n\tuse(0)\n\treturn\n\tuse(1)\n\t"
      "use(22)\n}\n";
  // Both statements behind the return need a finding of their own; with one finding the choice
  // between them would not be tested. `use(1)` is one character shorter than `use(22)`.
  ASSERT_EQ(unreachable_diags(CmdFixture(text)).size(), 2u);
  const auto r = go_code_cmd::testing::run_row(
      make_remove_unreach_stmt(),
      {.before = text, .title = "Remove unreachable statement", .diags = unreachable_diags});
  EXPECT_EQ(r.actions.at(0).kind, go_code_cmd::CmdKind::QuickFix);
  // The shorter diagnostic (`use(1)`) wins; the caret ends the statement before it.
  EXPECT_EQ(r.after,
            "package a\n\nfunc use(...any) {}\n\nfunc f() {\n\tuse(0)\n\treturn\n\tuse(22)\n}\n");
  // `return` occurs once in the result and has six letters, so this is the offset right behind it.
  EXPECT_EQ(r.caret, r.after.find("return") + 6);
  // Without diagnostics nothing is offered.
  check_not_offered(make_remove_unreach_stmt(), text);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
