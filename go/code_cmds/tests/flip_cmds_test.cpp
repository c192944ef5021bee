// flip.bin.op and flip.comma.

#include <gtest/gtest.h>

#include "go/code_cmds/tests/rewrite_rows.hpp"

namespace qelvish::go_code_cmds {

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_flip_bin_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_flip_comma();

namespace {

using testing::check_rows;
using testing::Row;

constexpr auto kNo = std::nullopt;

std::string fn(std::string_view body) {
  return "package a\n\nfunc f(a, b, c int, x, y float64, s, t string, p *int, ok bool, "
         "g func() int) {\n" +
         std::string(body) + "}\n";
}

TEST(FlipBinOp, Rows) {
  check_rows(make_flip_bin_op(),
             {
                 {fn("\t_ = a $0< b\n"), "Flip < to >", fn("\t_ = b > a\n")},
                 {fn("\t_ = a $0<= b\n"), "Flip <= to >=", fn("\t_ = b >= a\n")},
                 {fn("\t_ = x $0>= y\n"), "Flip >= to <=", fn("\t_ = y <= x\n")},
                 {fn("\t_ = a $0== b\n"), "Flip ==", fn("\t_ = b == a\n")},
                 {fn("\t_ = s $0!= t\n"), "Flip !=", fn("\t_ = t != s\n")},
                 {fn("\t_ = a $0& b\n"), "Flip &", fn("\t_ = b & a\n")},
                 {fn("\t_ = a $0* b\n"), "Flip *", fn("\t_ = b * a\n")},
                 {fn("\t_ = x $0+ y\n"), "Flip +", fn("\t_ = y + x\n")},
                 {fn("\t_ = a + 1 $0+ 2\n"), "Flip +", fn("\t_ = 2 + (a + 1)\n")},
                 {fn("\t_ = a + b*c $0== c\n"), "Flip ==", fn("\t_ = c == a+b*c\n")},
                 {fn("\t_ = a*b $0+ c\n"), "Flip +", fn("\t_ = c + a*b\n")},
                 // Strings do not commute under +.
                 {fn("\t_ = s $0+ t\n"), kNo, ""},
                 {fn("\t_ = s $0+ \"x\"\n"), kNo, ""},
                 // Without types, + may be a string concatenation.
                 {fn("\t_ = a $0+ b\n"), kNo, "", false},
                 {fn("\t_ = a $0* b\n"), "Flip *", fn("\t_ = b * a\n"), false},
                 // Order matters.
                 {fn("\t_ = a $0- b\n"), kNo, ""},
                 {fn("\t_ = a $0/ b\n"), kNo, ""},
                 {fn("\t_ = a $0% b\n"), kNo, ""},
                 {fn("\t_ = a $0<< b\n"), kNo, ""},
                 {fn("\t_ = a $0&^ b\n"), kNo, ""},
                 // The left operand guards the right one.
                 {fn("\t_ = p != nil $0&& *p > 0\n"), kNo, ""},
                 {fn("\t_ = ok $0|| a > 0\n"), kNo, ""},
                 // The calls would run in the other order.
                 {fn("\t_ = g() $0< g()\n"), kNo, ""},
                 {fn("\t_ = g() $0* a\n"), kNo, ""},
                 // The cursor on an operand is no cursor on the operator.
                 {fn("\t_ = $0a < b\n"), kNo, ""},
             });
}

TEST(FlipComma, Rows) {
  check_rows(
      make_flip_comma(),
      {
          {"package a\n\nvar a$0, b int\n", "Flip comma", "package a\n\nvar b, a int\n"},
          {"package a\n\ntype T struct{ X, Y int }\n\nvar v = T{X: 1$0, Y: 2}\n", "Flip comma",
           "package a\n\ntype T struct{ X, Y int }\n\nvar v = T{Y: 2, X: 1}\n"},
          {"package a\n\nvar m = map[string]int{\"a\": 1$0, \"b\": 2}\n", "Flip comma",
           "package a\n\nvar m = map[string]int{\"b\": 2, \"a\": 1}\n"},
          {"package a\n\nfunc f(x int) {\n\tswitch x {\n\tcase 1$0, 2:\n\t}\n}\n", "Flip comma",
           "package a\n\nfunc f(x int) {\n\tswitch x {\n\tcase 2, 1:\n\t}\n}\n"},
          // Multi-line keyed elements keep their values aligned.
          {"package a\n\ntype T struct{ X, Long int }\n\nvar v = T{\n\tX:    1$0,\n\tLong: 2,\n}\n",
           "Flip comma",
           "package a\n\ntype T struct{ X, Long int }\n\nvar v = T{\n\tLong: 2,\n\tX:    1,\n}\n"},
          // Map keys that are variables may be equal: the later element wins.
          {"package a\n\nvar k1, k2 = \"a\", \"b\"\nvar m = map[string]int{k1: 1$0, k2: 2}\n", kNo,
           ""},
          // Positional: arguments, parameters, results, values, names with values.
          {"package a\n\nfunc g(a, b int) {}\n\nfunc f() { g(1$0, 2) }\n", kNo, ""},
          {"package a\n\nfunc g(a int$0, b string) {}\n", kNo, ""},
          {"package a\n\nfunc g(a$0, b int) {}\n", kNo, ""},
          {"package a\n\nvar a$0, b = 1, 2\n", kNo, ""},
          {"package a\n\nconst (\n\ta, b = iota, -iota\n\tc$0, d\n)\n", kNo, ""},
          {"package a\n\nvar s = []int{1$0, 2}\n", kNo, ""},
          // Evaluation order of calls.
          {"package a\n\nfunc g() int { return 0 }\n\ntype T struct{ X, Y int }\n\nvar v = T{X: "
           "g()$0, Y: g()}\n",
           kNo, ""},
          {"package a\n\nfunc f(a, b int) {\n\tg(a, b$0,)\n}\n\nfunc g(a, b int) {}\n", kNo, ""},
      });
}

}  // namespace
}  // namespace qelvish::go_code_cmds
