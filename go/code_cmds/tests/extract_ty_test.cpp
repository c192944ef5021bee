// extract.type and extract.type.range.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Checks two commands that move part of a Go type into a new named type: one takes a whole struct
// or interface literal at the caret, the other takes selected members and embeds the new type in
// their place. Both tests hand a table to check_rows, with a source marked by $0, the expected
// title and the expected source afterwards. A row with no title and an empty result expects that
// the command is not offered. The refused rows matter as much as the others, since they pin the
// cases where the rewritten program would no longer compile or would change its meaning.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_extract_type();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_extract_type_range();

namespace extract_ty_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::Row;

// Both commands show this same title, so the two tables share it.
constexpr const char* kTitle = "Extract type";

// The new type goes directly before the declaration or statement that holds the literal, in the
// same block, and above a doc comment so that the comment stays with its own declaration. The name
// is newType, or newType1 once newType is taken. A name declared later in the block counts as
// taken too: with newType := v further down, the type becomes newType1.
TEST(ExtractType, Rows) {
  // Several refusals follow from Go's type identity. With m made a map[int]newType, the assignment
  // of m to n, a map[int]struct{}, would no longer compile, because the two map types differ in
  // their element type. A literal that already is the body of a named type has nothing to gain
  // from a second name.
  check_rows(
      make_extract_type(),
      {
          {"local literal",
           "package a\n\nfunc f() {\n\tp := $0struct{ x, y int }{1, 2}\n\t_ = p\n}\n", kTitle,
           "package a\n\nfunc f() {\n\ttype newType struct{ x, y int }\n\tp := newType{1, 2}\n"
           "\t_ = p\n}\n"},
          {"field of a named struct",
           "package a\n\n// T is a t.\ntype T struct {\n\ta int\n\tb $0struct{ c int }\n}\n",
           kTitle,
           "package a\n\ntype newType struct{ c int }\n\n// T is a t.\ntype T struct {\n\ta int\n"
           "\tb newType\n}\n"},
          {"alias", "package a\n\ntype A = $0interface{ M() }\n", kTitle,
           "package a\n\ntype newType interface{ M() }\n\ntype A = newType\n"},
          {"type of a package variable",
           "package a\n\n// V is a v.\nvar V $0struct {\n\tx int\n}\n", kTitle,
           "package a\n\ntype newType struct {\n\tx int\n}\n\n// V is a v.\nvar V newType\n"},
          {"name in use", "package a\n\ntype newType int\n\nvar v $0struct{ x newType }\n", kTitle,
           "package a\n\ntype newType int\n\ntype newType1 struct{ x newType }\n\nvar v "
           "newType1\n"},
          {"a name declared later in the block",
           "package a\n\nfunc f() {\n\tvar v $0struct{ x int }\n\tnewType := v\n\t_ = newType\n}\n",
           kTitle,
           "package a\n\nfunc f() {\n\ttype newType1 struct{ x int }\n\tvar v newType1\n"
           "\tnewType := v\n\t_ = newType\n}\n"},
          {"one-line block", "package a\n\nfunc f(g chan any) { g <- $0struct{}{} }\n", kTitle,
           "package a\n\nfunc f(g chan any) {\n\ttype newType struct{}\n\tg <- newType{}\n}\n"},
          {"after a declaration of another kind",
           "package a\n\nvar x = 1\nvar v $0struct{ a int }\n", kTitle,
           "package a\n\nvar x = 1\n\ntype newType struct{ a int }\n\nvar v newType\n"},
          {"case body",
           "package a\n\nfunc f(a int) {\n\tswitch a {\n\tcase 1:\n\t\t_ = $0struct{}{}\n\t}\n}\n",
           kTitle,
           "package a\n\nfunc f(a int) {\n\tswitch a {\n\tcase 1:\n\t\ttype newType struct{}\n"
           "\t\t_ = newType{}\n\t}\n}\n"},
          // Not offered.

          {"a named type's own literal", "package a\n\ntype T $0struct{ x int }\n", std::nullopt,
           ""},
          {"type parameter",
           "package a\n\nfunc f[T any]() {\n\tvar v $0struct{ x T }\n\t_ = v\n}\n", std::nullopt,
           ""},
          {"generic function",
           "package a\n\nfunc f[T any]() {\n\tvar v $0struct{ x int }\n\t_ = v\n}\n", std::nullopt,
           ""},
          {"generic type", "package a\n\ntype G[T any] struct {\n\tf $0struct{ v T }\n}\n",
           std::nullopt, ""},
          {"local type refers to itself",
           "package a\n\nfunc f() {\n\ttype L struct {\n\t\tnext *$0struct{ l *L }\n\t}\n\t_ = "
           "L{}\n}\n",
           std::nullopt, ""},
          {"map value", "package a\n\nvar m = map[int]$0struct{}{}\n\nvar n map[int]struct{} = m\n",
           std::nullopt, ""},
          {"channel element", "package a\n\nfunc f(c chan $0struct{}) {}\n", std::nullopt, ""},
          {"parameter of a function", "package a\n\nfunc f(p $0struct{ x int }) {}\n", std::nullopt,
           ""},
          {"no literal", "package a\n\nvar $0v int\n", std::nullopt, ""},
      });
}

// Selected members are replaced by an embedded newType, so p.x still compiles because Go promotes
// the fields of an embedded struct. In the first row the padding of z shrinks from four blanks to
// one, since x, y no longer stands above it to be aligned with.
TEST(ExtractTypeRange, Rows) {
  // Promotion does not reach composite literals: after the move t{x: 1} would name a field that t
  // lacks, so a struct used that way is refused. With e already embedded and holding an x, a
  // second x at the same depth would make v.x ambiguous. A selection must also cover whole members
  // of one type, so starting at y in "x, y float64" gives nothing.
  check_rows(
      make_extract_type_range(),
      {
          {"fields of a named struct",
           "package a\n\ntype point3 struct {\n\t$0x, y float64 // plane\n$0\tz    float64\n}\n\n"
           "func (p point3) sum() float64 { return p.x + p.y + p.z }\n",
           kTitle,
           "package a\n\ntype newType struct {\n\tx, y float64 // plane\n}\n\ntype point3 struct "
           "{\n"
           "\tnewType\n\tz float64\n}\n\nfunc (p point3) sum() float64 { return p.x + p.y + p.z "
           "}\n"},
          {"method of an interface", "package a\n\ntype I interface {\n\t$0M()$0\n\tN()\n}\n",
           kTitle,
           "package a\n\ntype newType interface {\n\tM()\n}\n\ntype I interface "
           "{\n\tnewType\n\tN()\n}\n"},
          {"local struct goes before its declaration",
           "package a\n\nfunc f() {\n\ttype t struct {\n\t\t$0a int$0\n\t\tb int\n\t}\n\tvar v t\n"
           "\t_ = v.a\n}\n",
           kTitle,
           "package a\n\nfunc f() {\n\ttype newType struct {\n\t\ta int\n\t}\n\ttype t struct {\n"
           "\t\tnewType\n\t\tb int\n\t}\n\tvar v t\n\t_ = v.a\n}\n"},
          // Not offered.
          {"caret between members: nothing to extract",
           "package a\n\ntype I interface {\n\tM()\n$0\n\tN()\n}\n", std::nullopt, ""},
          {"caret on a field of a named struct", "package a\n\ntype Point struct {\n\t$0X int\n}\n",
           std::nullopt, ""},
          {"caret in an anonymous struct (the literal's own action serves)",
           "package a\n\nvar v struct {\n\t$0x int\n}\n", std::nullopt, ""},
          {"half a field", "package a\n\ntype t struct {\n\tx, $0y float64\n\tz$0 float64\n}\n",
           std::nullopt, ""},
          {"across two types",
           "package a\n\ntype t struct {\n\t$0x int\n}\n\ntype u struct {\n\ty int$0\n}\n",
           std::nullopt, ""},
          {"composite literal of the struct",
           "package a\n\ntype t struct {\n\t$0x int$0\n\ty int\n}\n\nvar v = t{x: 1}\n",
           std::nullopt, ""},
          {"exported struct", "package a\n\ntype T struct {\n\t$0X int$0\n\tY int\n}\n",
           std::nullopt, ""},
          {"another embedded field",
           "package a\n\ntype e struct{ x int }\n\ntype t struct {\n\te\n\t$0x int$0\n}\n",
           std::nullopt, ""},
          {"type parameter", "package a\n\ntype g[T any] interface {\n\t$0M() T$0\n}\n",
           std::nullopt, ""},
      });
}

}  // namespace
}  // namespace extract_ty_tests
}  // namespace qelvish::go_code_cmds
