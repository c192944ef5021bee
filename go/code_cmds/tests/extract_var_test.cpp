// extract.var.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Checks that extract.var puts an expression into a new variable just before the statement that
// uses it, and that it stays away where this would alter the program. The tables pair a marked Go
// source with the expected title and result, or with no title when the command must not be
// offered. Rows go through run_typed, which turns on type information before check_rows runs them.
// One separate test covers the request without types, where the same source that is accepted in
// the table must yield no action.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_extract_var();

namespace extract_var_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::Row;

constexpr const char* kTitle = "Extract variable";

const go_code_cmd::testing::Files kStd = {
    {"strings/strings.go",
     "package strings\n\ntype Builder struct{ buf []byte }\n\nfunc "
     "ToUpper(s string) string { return s }\n"}};

// The names declared here decide the expected results. Parameters a, b, s, p, xs and ok are in
// scope in each body, so a new string variable cannot be called s and a new Point cannot be called
// p. show takes values of any type, which lets a row extract an expression of any type as its
// argument.
std::string fn(std::string_view body) {
  return "package a\n\nfunc show(...any) {}\n\nfunc g(int) int { return 0 }\n\nfunc h() bool { "
         "return true }\n"
         "\ntype Point struct{ X, Y int }\n\nfunc f(a, b int, s string, p *Point, xs []int, ok "
         "bool) {\n" +
         std::string(body) + "}\n";
}

// The action comes only with the checker of an invoked request.
void run_typed(std::vector<Row> rows) {
  // The rows are taken by value, so the flag can be set on the copy without each row having to
  // spell it out.
  for (Row& r : rows) r.typed = true;
  check_rows(make_extract_var(), rows);
}

// Short names are tried first and a number is added only when they are used up. For an int, i, j
// and k are taken in one row, so the result is i1. For a string, s is a parameter, so "hi" becomes
// t; where t is declared later in the block as well, the name falls back to s1.
TEST(ExtractVar, Rows) {
  // The refusals keep evaluation as it was. In "if a = 2; a > b" the new variable would be
  // computed before a becomes 2, and the right side of ok && h() would run even when ok is false.
  // Types matter as well: for "var x float64 = 1" the variable would be an int, which Go does not
  // assign to a float64.
  run_typed({
      {"caret on a callee extracts the call", fn("\tshow($0g(a) + 1)\n"), kTitle,
       fn("\t$0i := g(a)\n\tshow(i + 1)\n")},
      {"selection", fn("\tshow($0a+b$0, s)\n"), kTitle, fn("\t$0i := a + b\n\tshow(i, s)\n")},
      {"selection with blanks and comments trimmed", fn("\tshow($0 /* c */ a+b $0, s)\n"), kTitle,
       fn("\t$0i := a + b\n\tshow( /* c */ i, s)\n")},
      {"names in scope are avoided", fn("\ti, j, k := 1, 2, 3\n\tshow(i, j, k, $0a*b$0)\n"), kTitle,
       fn("\ti, j, k := 1, 2, 3\n\t$0i1 := a * b\n\tshow(i, j, k, i1)\n")},
      {"a name declared later in the block is avoided",
       fn("\tshow($0s+\"x\"$0)\n\tt := 1\n\tshow(t)\n"), kTitle,
       fn("\t$0s1 := s + \"x\"\n\tshow(s1)\n\tt := 1\n\tshow(t)\n")},
      {"string literal as an interface argument", fn("\tshow($0\"hi\"$0)\n"), kTitle,
       fn("\t$0t := \"hi\"\n\tshow(t)\n")},
      {"composite literal from its type name", fn("\tshow($0Point{1, 2})\n"), kTitle,
       fn("\t$0p1 := Point{1, 2}\n\tshow(p1)\n")},
      {"braced value of an elided type", fn("\tshow([]Point{$0{1, 2}$0})\n"), kTitle,
       fn("\t$0p1 := Point{1, 2}\n\tshow([]Point{p1})\n")},
      {"pointer, slice and map names", fn("\tshow($0map[int]bool{}$0, xs)\n"), kTitle,
       fn("\t$0m := map[int]bool{}\n\tshow(m, xs)\n")},
      {"if header goes before the if", fn("\tif $0g(a)$0 > 0 {\n\t}\n"), kTitle,
       fn("\t$0i := g(a)\n\tif i > 0 {\n\t}\n")},
      {"first statement of a one-line block",
       "package a\n\nfunc f(a, b int) int { return $0a+b$0 }\n", kTitle,
       "package a\n\nfunc f(a, b int) int {\n\t$0i := a + b\n\treturn i\n}\n"},
      {"inside a function literal", fn("\tdefer func() {\n\t\tshow($0a*2$0)\n\t}()\n"), kTitle,
       fn("\tdefer func() {\n\t\t$0i := a * 2\n\t\tshow(i)\n\t}()\n")},
      {"typed constant keeps its type", fn("\tvar x int64 = $0int64(a)$0\n\tshow(x)\n"), kTitle,
       fn("\t$0i := int64(a)\n\tvar x int64 = i\n\tshow(x)\n")},
      // Not offered: nothing to extract.

      {"lone identifier at a caret", fn("\tshow($0a, b)\n"), std::nullopt, ""},
      {"assignment target", fn("\t$0a = g(b)\n"), std::nullopt, ""},
      {"package-level expression", "package a\n\nvar v = $0len(\"x\")\n", std::nullopt, ""},
      {"a type", fn("\t_ = []$0int$0{}\n"), std::nullopt, ""},
      {"a package name", fn("\t$0fmt$0.Println()\n"), std::nullopt, ""},
      {"nil", fn("\tp = $0nil$0\n"), std::nullopt, ""},
      {"a builtin function's name", fn("\tshow($0len$0(s), b)\n"), std::nullopt, ""},
      {"a call without result", "package a\n\nfunc v() {}\n\nfunc f() {\n\t$0v()\n}\n",
       std::nullopt, ""},
      {"the whole expression statement", fn("\t$0g(a)\n"), std::nullopt, ""},
      {"the call of defer", fn("\tdefer $0g(a)\n"), std::nullopt, ""},
      // Not offered: hoisting would change when or how often the expression runs.

      {"loop condition", fn("\tfor i := 0; i < $0g(a)$0; i++ {\n\t}\n"), std::nullopt, ""},
      {"loop post statement", fn("\tfor i := 0; i < 3; i += $0g(a)$0 {\n\t}\n"), std::nullopt, ""},
      {"case body", fn("\tswitch a {\n\tcase 1:\n\t\tshow($0g(b))\n\t}\n"), std::nullopt, ""},
      {"case expression", fn("\tswitch a {\n\tcase $0g(b)$0:\n\t}\n"), std::nullopt, ""},
      {"right operand of &&", fn("\t_ = ok && $0h()\n"), std::nullopt, ""},
      {"right operand of ||", fn("\t_ = ok || $0a > b$0\n"), std::nullopt, ""},
      {"else-if condition", fn("\tif ok {\n\t} else if $0h() {\n\t}\n"), std::nullopt, ""},
      {"after a call of the same statement", fn("\tshow(g(a), $0a+b$0)\n"), std::nullopt, ""},
      {"after an if init statement", fn("\tif a = 2; $0a > b$0 {\n\t}\n"), std::nullopt, ""},
      {"variable of an if init", fn("\tif c := a; $0c+b$0 > 0 {\n\t}\n"), std::nullopt, ""},
      // Not offered: the variable would not stand for the expression.

      {"storage of a field write", fn("\tvar q Point\n\t$0q$0.X = 1\n\t_ = q\n"), std::nullopt, ""},
      {"address taken", fn("\tvar q Point\n\t_ = &$0q.X$0\n"), std::nullopt, ""},
      {"comma-ok form", fn("\tm := map[int]int{}\n\tv, found := $0m[a]$0\n\t_, _ = v, found\n"),
       std::nullopt, ""},
      {"const declaration", fn("\tconst c = $0len(\"ab\")$0\n\t_ = c\n"), std::nullopt, ""},
      {"composite literal key", fn("\t_ = Point{$0X$0: 1}\n"), std::nullopt, ""},
      {"untyped constant wanted as another type", fn("\tvar x float64 = $01$0\n\t_ = x\n"),
       std::nullopt, ""},
      {"untyped constant argument of another type",
       "package a\n\nfunc u(x uint8) {}\n\nfunc f() {\n\tu($01$0)\n}\n", std::nullopt, ""},
  });
}

// Contrast with the refused row q.X = 1, where q is a struct value: there the write would go to a
// copy and q would keep its old X.
TEST(ExtractVar, PointerReceiverStorageIsKept) {
  // A pointer shares what it points to: writing through the variable writes the same value.
  run_typed({
      {"field write through a pointer", fn("\t$0p$0.X = g(a)\n"), kTitle,
       fn("\t$0p1 := p\n\tp1.X = g(a)\n")},
  });
}

TEST(ExtractVar, NotOfferedWithoutTypes) {
  // A cursor move carries no checker: whether the value may be declared is unknown.
  go_code_cmd::testing::check_not_offered(make_extract_var(), fn("\tshow($0g(a) + 1)\n"));
}

}  // namespace
}  // namespace extract_var_tests
}  // namespace qelvish::go_code_cmds
