// flip.bin.op and flip.comma.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Checks two commands that swap neighbours: one exchanges the operands of a binary operator, the
// other the two elements around a comma. Both tables run with type information unless a row turns
// it off, and a row without a title expects that nothing is offered. The accepted rows show how
// the text is rebuilt, with mirrored comparison signs, added parentheses and kept alignment. The
// refused rows cover swaps that would change a value, the order of calls or which argument goes
// where.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_flip_bin_op();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_flip_comma();

namespace flip_cmds_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::Row;

constexpr auto kNo = std::nullopt;

// The parameters supply operands of different kinds: ints, floats, strings, a pointer, a bool and
// a function g whose call may have effects. Whether + can be flipped depends on which of them a
// row picks.
std::string fn(std::string_view body) {
  return "package a\n\nfunc f(a, b, c int, x, y float64, s, t string, p *int, ok bool, "
         "g func() int) {\n" +
         std::string(body) + "}\n";
}

// An ordering comparison changes its sign along with its operands: a < b becomes b > a, and only
// the symmetric operators keep theirs. The title names both signs in the first case and a single
// one in the second.
TEST(FlipBinOp, Rows) {
  // Flipping a + 1 + 2 swaps 2 with the whole left operand a + 1, and the parentheses in 2 + (a +
  // 1) keep that grouping, since + groups from the left. In c == a+b*c none are needed because +
  // and * bind tighter than ==. The two rows with typed set to false show that * can be flipped
  // without types while + cannot.
  check_rows(
      make_flip_bin_op(),
      {
          {.before = fn("\t_ = a $0< b\n"), .title = "Flip < to >", .after = fn("\t_ = b > a\n")},
          {.before = fn("\t_ = a $0<= b\n"),
           .title = "Flip <= to >=",
           .after = fn("\t_ = b >= a\n")},
          {.before = fn("\t_ = x $0>= y\n"),
           .title = "Flip >= to <=",
           .after = fn("\t_ = y <= x\n")},
          {.before = fn("\t_ = a $0== b\n"), .title = "Flip ==", .after = fn("\t_ = b == a\n")},
          {.before = fn("\t_ = s $0!= t\n"), .title = "Flip !=", .after = fn("\t_ = t != s\n")},
          {.before = fn("\t_ = a $0& b\n"), .title = "Flip &", .after = fn("\t_ = b & a\n")},
          {.before = fn("\t_ = a $0* b\n"), .title = "Flip *", .after = fn("\t_ = b * a\n")},
          {.before = fn("\t_ = x $0+ y\n"), .title = "Flip +", .after = fn("\t_ = y + x\n")},
          {.before = fn("\t_ = a + 1 $0+ 2\n"),
           .title = "Flip +",
           .after = fn("\t_ = 2 + (a + 1)\n")},
          {.before = fn("\t_ = a + b*c $0== c\n"),
           .title = "Flip ==",
           .after = fn("\t_ = c == a+b*c\n")},
          {.before = fn("\t_ = a*b $0+ c\n"), .title = "Flip +", .after = fn("\t_ = c + a*b\n")},
          // Strings do not commute under +.

          {.before = fn("\t_ = s $0+ t\n")},
          {.before = fn("\t_ = s $0+ \"x\"\n")},
          // Without types, + may be a string concatenation.

          {.before = fn("\t_ = a $0+ b\n"), .typed = false},
          {.before = fn("\t_ = a $0* b\n"),
           .title = "Flip *",
           .after = fn("\t_ = b * a\n"),
           .typed = false},
          // Order matters.

          {.before = fn("\t_ = a $0- b\n")},
          {.before = fn("\t_ = a $0/ b\n")},
          {.before = fn("\t_ = a $0% b\n")},
          {.before = fn("\t_ = a $0<< b\n")},
          {.before = fn("\t_ = a $0&^ b\n")},
          // The left operand guards the right one.

          {.before = fn("\t_ = p != nil $0&& *p > 0\n")},
          {.before = fn("\t_ = ok $0|| a > 0\n")},
          // The calls would run in the other order.

          {.before = fn("\t_ = g() $0< g()\n")},
          {.before = fn("\t_ = g() $0* a\n")},
          // The cursor on an operand is no cursor on the operator.

          {.before = fn("\t_ = $0a < b\n")},
      },
      {.typed = true, .unmarked_caret_free = true});
}

// A swap is accepted where position carries no meaning: names sharing one type, keyed elements
// with constant values, and the values of a case. The caret stands directly before the comma in
// these rows.
TEST(FlipComma, Rows) {
  // Constant groups are positional even without written values. The line "c, d" repeats "iota,
  // -iota" with iota at 1, so c is 1 and d is -1; swapped, d would be 1 and c -1. In g(a, b,) the
  // marked comma is the trailing one and has no element after it to swap with.
  check_rows(
      make_flip_comma(),
      {
          {.before = "package a\n\nvar a$0, b int\n",
           .title = "Flip comma",
           .after = "package a\n\nvar b, a int\n"},
          {.before = "package a\n\ntype T struct{ X, Y int }\n\nvar v = T{X: 1$0, Y: 2}\n",
           .title = "Flip comma",
           .after = "package a\n\ntype T struct{ X, Y int }\n\nvar v = T{Y: 2, X: 1}\n"},
          {.before = "package a\n\nvar m = map[string]int{\"a\": 1$0, \"b\": 2}\n",
           .title = "Flip comma",
           .after = "package a\n\nvar m = map[string]int{\"b\": 2, \"a\": 1}\n"},
          {.before = "package a\n\nfunc f(x int) {\n\tswitch x {\n\tcase 1$0, 2:\n\t}\n}\n",
           .title = "Flip comma",
           .after = "package a\n\nfunc f(x int) {\n\tswitch x {\n\tcase 2, 1:\n\t}\n}\n"},
          // Multi-line keyed elements keep their values aligned.

          {.before = "package a\n\ntype T struct{ X, Long int }\n\nvar v = T{\n\tX:    "
                     "1$0,\n\tLong: 2,\n}\n",
           .title = "Flip comma",
           .after = "package a\n\ntype T struct{ X, Long int }\n\nvar v = T{\n\tLong: 2,\n\tX:    "
                    "1,\n}\n"},
          // Map keys that are variables may be equal: the later element wins.

          {.before =
               "package a\n\nvar k1, k2 = \"a\", \"b\"\nvar m = map[string]int{k1: 1$0, k2: 2}\n"},
          // Positional: arguments, parameters, results, values, names with values.

          {.before = "package a\n\nfunc g(a, b int) {}\n\nfunc f() { g(1$0, 2) }\n"},
          {.before = "package a\n\nfunc g(a int$0, b string) {}\n"},
          {.before = "package a\n\nfunc g(a$0, b int) {}\n"},
          {.before = "package a\n\nvar a$0, b = 1, 2\n"},
          {.before = "package a\n\nconst (\n\ta, b = iota, -iota\n\tc$0, d\n)\n"},
          {.before = "package a\n\nvar s = []int{1$0, 2}\n"},
          // Evaluation order of calls.

          {.before = "package a\n\nfunc g() int { return 0 }\n\ntype T struct{ X, Y int }\n\nvar v "
                     "= T{X: "
                     "g()$0, Y: g()}\n"},
          {.before = "package a\n\nfunc f(a, b int) {\n\tg(a, b$0,)\n}\n\nfunc g(a, b int) {}\n"},
      },
      {.typed = true, .unmarked_caret_free = true});
}

}  // namespace
}  // namespace flip_cmds_tests
}  // namespace qelvish::go_code_cmds
