// The assignment-operator commands: assign.to.assign.op, assign.op.to.assign,
// assign.op.to.inc.dec and inc.dec.to.assign.op.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// The factories are declared here by hand, so a change of name, namespace or signature at a
// definition shows up only when the tests are linked.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_to_assign_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_op_to_assign();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_op_to_inc_dec();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inc_dec_to_assign_op();

namespace assign_cmds_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::Row;

constexpr auto kNo = std::nullopt;

// A function body with the variables the rows use.
std::string fn(std::string_view body) {
  // The parameters give every name in the typed rows a type: integers, a slice, a map, a pointer
  // to a struct, a function and a channel. A body must end in its own newline, as only the closing
  // brace is added after it.
  return "package a\n\nfunc f(x, y, a, b int, s []int, m map[string]int, p *struct{ n int }, "
         "g func() int, ch chan int) {\n" +
         std::string(body) + "}\n";
}

// A row without a title expects that the command is not offered. The left side must be the left
// operand of the outermost operator, with the same text: 1 + x has it on the right, x + a + b
// groups as (x + a) + b and so has x + a on the left, and s[ a ] differs from s[a] in its blanks.
// An operator without an assignment form, such as ==, and an assignment of several values are
// refused as well.
TEST(AssignToAssignOp, Rows) {
  check_rows(
      make_assign_to_assign_op(),
      {
          {.before = fn("\tx $0= x + 1\n"), .title = "Replace with +=", .after = fn("\tx += 1\n")},
          {.before = fn("\tx $0= x &^ y\n"),
           .title = "Replace with &^=",
           .after = fn("\tx &^= y\n")},
          {.before = fn("\tx $0= x * (a + b)\n"),
           .title = "Replace with *=",
           .after = fn("\tx *= (a + b)\n")},
          {.before = fn("\ts[a] $0= s[a] << 2\n"),
           .title = "Replace with <<=",
           .after = fn("\ts[a] <<= 2\n")},
          {.before = fn("\tx $0= 1 + x\n")},
          {.before = fn("\tx $0= y + 1\n")},
          {.before = fn("\tx $0= x + a + b\n")},
          {.before = fn("\ts[a] $0= s[ a ] << 2\n")},
          {.before = fn("\tx, y $0= x+1, y+1\n")},
          {.before = fn("\t_ = x == y\n\tvar c bool\n\tc $0= c == true\n\t_ = c\n")},
          // x is evaluated once after the rewrite: g() would run once instead of twice.

          {.before = fn("\ts[g()] $0= s[g()] + 1\n")},
          {.before = fn("\ts[<-ch] $0= s[<-ch] + 1\n")},
          // The dropped operand may hold no comment.

          {.before = fn("\tx $0= x /* old */ + 1\n")},
      },
      {.typed = true, .unmarked_caret_free = true});
}

// The caret has to touch the operator: inside &^= it counts, after the blank that follows <<= it
// does not. Plain = and := hold no operator to split off, so they are refused too.
TEST(AssignOpToAssign, Rows) {
  // Parentheses are added where the new operator would regroup the right side. With x = 10, a = 5
  // and b = 2, x -= a - b gives 7, while x - a - b would give 3. A product under += binds tighter
  // already and only gets the closer spacing a*b. A unary operand such as -1 or ^y needs no
  // parentheses either.
  check_rows(make_assign_op_to_assign(),
             {
                 {.before = fn("\tx $0-= y\n"),
                  .title = "Replace -= with =",
                  .after = fn("\tx = x - y\n")},
                 {.before = fn("\tx $0&= y\n"),
                  .title = "Replace &= with =",
                  .after = fn("\tx = x & y\n")},
                 {.before = fn("\tx &^$0= y\n"),
                  .title = "Replace &^= with =",
                  .after = fn("\tx = x &^ y\n")},
                 {.before = fn("\tx <<= $0y\n")},
                 // The right operand keeps its grouping.

                 {.before = fn("\tx $0*= a + b\n"),
                  .title = "Replace *= with =",
                  .after = fn("\tx = x * (a + b)\n")},
                 {.before = fn("\tx $0-= a - b\n"),
                  .title = "Replace -= with =",
                  .after = fn("\tx = x - (a - b)\n")},
                 {.before = fn("\tx $0+= a * b\n"),
                  .title = "Replace += with =",
                  .after = fn("\tx = x + a*b\n")},
                 {.before = fn("\tp.n $0+= 2 // two\n"),
                  .title = "Replace += with =",
                  .after = fn("\tp.n = p.n + 2 // two\n")},
                 {.before = fn("\tx $0-= -1\n"),
                  .title = "Replace -= with =",
                  .after = fn("\tx = x - -1\n")},
                 {.before = fn("\tx $0&= ^y\n"),
                  .title = "Replace &= with =",
                  .after = fn("\tx = x & ^y\n")},
                 {.before = fn("\tx $0= 1\n")},
                 {.before = fn("\tz $0:= 1\n\t_ = z\n")},
                 // x is evaluated twice after the rewrite.

                 {.before = fn("\ts[g()] $0+= 1\n")},
             },
             {.typed = true, .unmarked_caret_free = true});
}

// The right side must be the literal 1 as written: 01 and (1) have the same value but are refused.
// So is a comment before the 1, which has no place in x++, whereas one after the statement stays.
// Only += and -= have a short form, so *= 1 is not offered.
TEST(AssignOpToIncDec, Rows) {
  check_rows(
      make_assign_op_to_inc_dec(),
      {
          {.before = fn("\tx $0+= 1\n"), .title = "Replace += with ++", .after = fn("\tx++\n")},
          {.before = fn("\tp.n $0-= 1\n"), .title = "Replace -= with --", .after = fn("\tp.n--\n")},
          {.before = fn("\tm[\"k\"] $0+= 1 // count\n"),
           .title = "Replace += with ++",
           .after = fn("\tm[\"k\"]++ // count\n")},
          {.before = fn("\tx $0+= 2\n")},
          {.before = fn("\tx $0+= 01\n")},
          {.before = fn("\tx $0+= (1)\n")},
          {.before = fn("\tx $0*= 1\n")},
          {.before = fn("\tx $0+= /* one */ 1\n")},
      },
      {.typed = true, .unmarked_caret_free = true});
}

// Here the caret may be anywhere in the statement, not just at the operator: before x, or deep in
// the index of m, where the whole m[...]++ is still the statement rewritten. A caret in the
// trailing comment is outside it, and a plain assignment has nothing to convert.
TEST(IncDecToAssignOp, Rows) {
  check_rows(
      make_inc_dec_to_assign_op(),
      {
          {.before = fn("\tx$0++\n"), .title = "Convert ++ to +=", .after = fn("\tx += 1\n")},
          {.before = fn("\t$0x--\n"), .title = "Convert -- to -=", .after = fn("\tx -= 1\n")},
          {.before = fn("\tm[string(rune(x$0))]++\n"),
           .title = "Convert ++ to +=",
           .after = fn("\tm[string(rune(x))] += 1\n")},
          {.before = fn("\tp.n++ // co$0unt\n")},
          {.before = fn("\tx$0 = 1\n")},
      },
      {.typed = true, .unmarked_caret_free = true});
}

}  // namespace
}  // namespace assign_cmds_tests
}  // namespace qelvish::go_code_cmds
