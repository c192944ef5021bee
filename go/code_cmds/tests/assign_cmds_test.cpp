// The assignment-operator commands: assign.to.assign.op, assign.op.to.assign,
// assign.op.to.inc.dec and inc.dec.to.assign.op.

#include <gtest/gtest.h>

#include "go/code_cmds/tests/rewrite_rows.hpp"

namespace qelvish::go_code_cmds {

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_to_assign_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_op_to_assign();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_assign_op_to_inc_dec();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inc_dec_to_assign_op();

namespace {

using testing::check_rows;
using testing::Row;

constexpr auto kNo = std::nullopt;

// A function body with the variables the rows use.
std::string fn(std::string_view body) {
  return "package a\n\nfunc f(x, y, a, b int, s []int, m map[string]int, p *struct{ n int }, "
         "g func() int, ch chan int) {\n" +
         std::string(body) + "}\n";
}

TEST(AssignToAssignOp, Rows) {
  check_rows(make_assign_to_assign_op(),
             {
                 {fn("\tx $0= x + 1\n"), "Replace with +=", fn("\tx += 1\n")},
                 {fn("\tx $0= x &^ y\n"), "Replace with &^=", fn("\tx &^= y\n")},
                 {fn("\tx $0= x * (a + b)\n"), "Replace with *=", fn("\tx *= (a + b)\n")},
                 {fn("\ts[a] $0= s[a] << 2\n"), "Replace with <<=", fn("\ts[a] <<= 2\n")},
                 {fn("\tx $0= 1 + x\n"), kNo, ""},
                 {fn("\tx $0= y + 1\n"), kNo, ""},
                 {fn("\tx $0= x + a + b\n"), kNo, ""},
                 {fn("\ts[a] $0= s[ a ] << 2\n"), kNo, ""},
                 {fn("\tx, y $0= x+1, y+1\n"), kNo, ""},
                 {fn("\t_ = x == y\n\tvar c bool\n\tc $0= c == true\n\t_ = c\n"), kNo, ""},
                 // x is evaluated once after the rewrite: g() would run once instead of twice.
                 {fn("\ts[g()] $0= s[g()] + 1\n"), kNo, ""},
                 {fn("\ts[<-ch] $0= s[<-ch] + 1\n"), kNo, ""},
                 // The dropped operand may hold no comment.
                 {fn("\tx $0= x /* old */ + 1\n"), kNo, ""},
             });
}

TEST(AssignOpToAssign, Rows) {
  check_rows(make_assign_op_to_assign(),
             {
                 {fn("\tx $0-= y\n"), "Replace -= with =", fn("\tx = x - y\n")},
                 {fn("\tx $0&= y\n"), "Replace &= with =", fn("\tx = x & y\n")},
                 {fn("\tx &^$0= y\n"), "Replace &^= with =", fn("\tx = x &^ y\n")},
                 {fn("\tx <<= $0y\n"), kNo, ""},
                 // The right operand keeps its grouping.
                 {fn("\tx $0*= a + b\n"), "Replace *= with =", fn("\tx = x * (a + b)\n")},
                 {fn("\tx $0-= a - b\n"), "Replace -= with =", fn("\tx = x - (a - b)\n")},
                 {fn("\tx $0+= a * b\n"), "Replace += with =", fn("\tx = x + a*b\n")},
                 {fn("\tp.n $0+= 2 // two\n"), "Replace += with =", fn("\tp.n = p.n + 2 // two\n")},
                 {fn("\tx $0-= -1\n"), "Replace -= with =", fn("\tx = x - -1\n")},
                 {fn("\tx $0&= ^y\n"), "Replace &= with =", fn("\tx = x & ^y\n")},
                 {fn("\tx $0= 1\n"), kNo, ""},
                 {fn("\tz $0:= 1\n\t_ = z\n"), kNo, ""},
                 // x is evaluated twice after the rewrite.
                 {fn("\ts[g()] $0+= 1\n"), kNo, ""},
             });
}

TEST(AssignOpToIncDec, Rows) {
  check_rows(
      make_assign_op_to_inc_dec(),
      {
          {fn("\tx $0+= 1\n"), "Replace += with ++", fn("\tx++\n")},
          {fn("\tp.n $0-= 1\n"), "Replace -= with --", fn("\tp.n--\n")},
          {fn("\tm[\"k\"] $0+= 1 // count\n"), "Replace += with ++", fn("\tm[\"k\"]++ // count\n")},
          {fn("\tx $0+= 2\n"), kNo, ""},
          {fn("\tx $0+= 01\n"), kNo, ""},
          {fn("\tx $0+= (1)\n"), kNo, ""},
          {fn("\tx $0*= 1\n"), kNo, ""},
          {fn("\tx $0+= /* one */ 1\n"), kNo, ""},
      });
}

TEST(IncDecToAssignOp, Rows) {
  check_rows(
      make_inc_dec_to_assign_op(),
      {
          {fn("\tx$0++\n"), "Convert ++ to +=", fn("\tx += 1\n")},
          {fn("\t$0x--\n"), "Convert -- to -=", fn("\tx -= 1\n")},
          {fn("\tm[string(rune(x$0))]++\n"), "Convert ++ to +=", fn("\tm[string(rune(x))] += 1\n")},
          {fn("\tp.n++ // co$0unt\n"), kNo, ""},
          {fn("\tx$0 = 1\n"), kNo, ""},
      });
}

}  // namespace
}  // namespace qelvish::go_code_cmds
