// The literal commands: change.int.lit, merge.string.literals and the four literal conversions.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Checks six editor commands on Go literals with tables of tiny Go programs. Each factory below
// yields one command, which is passed to check_rows together with its table. In a row's source
// `$0` marks the caret; `title` and `after` give the expected offer and the rewritten source, and
// a row with neither names a spot where the command must offer nothing. Two tests take one command
// each, and the last runs the four conversions one after another, each with its own table.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_change_int_lit();
// The factories are declared by hand, so name, namespace and parameter list have to match the
// definitions, or the test fails to link. They have to stay outside the unnamed namespace below:
// inside it they would name other functions, local to this file, that nobody defines.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_merge_string_literals();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_raw_lit_to_string_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_raw_lit();
// This conversion and the next change the literal's type as well as its spelling, so their tables
// vary the place around the literal, while the raw and interpreted pair above mostly vary its
// content.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_rune_lit_to_string_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_rune_lit();

namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::Row;

constexpr auto kNo = std::nullopt;

// The two characters `$0` are the caret and no digits of the literal: `1_0$000` reads as 1_000,
// `12$03` as 123 and `07$055` as 0755. 123 gets no offer because three digits leave nothing to
// separate. A separator that is already there decides for removal even when it is misplaced, so
// 1_2 becomes 12 and is not regrouped. For octal only the prefix changes: 0_755 keeps its
// underscore and becomes 0o_755. Hex, binary, float and imaginary literals get no offer.
TEST(ChangeIntLit, Rows) {
  // The last rows check the spacing too. 10000 grows by one column to 10_000, so the seven spaces
  // before its comment shrink to six and both comments stay in their column. In the var group
  // 1000000 grows by two and is the longest value, so the padding after `y = 2` goes from seven
  // spaces to nine. Where a blank line separates the declarations, the comments are not aligned
  // and one space stays. `typed` set here holds for the whole table unless a row sets its own.
  check_rows(
      make_change_int_lit(),
      {
          {.before = "package a\n\nvar x = 1_0$000\n",
           .title = "Remove digit separators",
           .after = "package a\n\nvar x = 1000\n"},
          {.before = "package a\n\nvar x = $01000\n",
           .title = "Add digit separators",
           .after = "package a\n\nvar x = 1_000\n"},
          {.before = "package a\n\nvar x = 1234567$0\n",
           .title = "Add digit separators",
           .after = "package a\n\nvar x = 1_234_567\n"},
          {.before = "package a\n\nvar x = 1_$02\n",
           .title = "Remove digit separators",
           .after = "package a\n\nvar x = 12\n"},
          {.before = "package a\n\nvar x = 12$03\n"},
          {.before = "package a\n\nvar x = 07$055\n",
           .title = "Add octal 0o prefix",
           .after = "package a\n\nvar x = 0o755\n"},
          {.before = "package a\n\nvar x = 0o7$055\n",
           .title = "Remove octal letter prefix",
           .after = "package a\n\nvar x = 0755\n"},
          {.before = "package a\n\nvar x = 0O7$055\n",
           .title = "Remove octal letter prefix",
           .after = "package a\n\nvar x = 0755\n"},
          {.before = "package a\n\nvar x = 0_7$055\n",
           .title = "Add octal 0o prefix",
           .after = "package a\n\nvar x = 0o_755\n"},
          {.before = "package a\n\nvar x = 0x1$0F\n"},
          {.before = "package a\n\nvar x = 0b1$001\n"},
          {.before = "package a\n\nvar x = 1.5$000\n"},
          {.before = "package a\n\nvar x = 20$00i\n"},
          // A literal that grows moves the comment column of its neighbours.
          // Trailing comments align across declarations too.

          {.before = "package a\n\nconst N = 1$00000 // n\n\nvar testString string // s\n",
           .title = "Add digit separators",
           .after = "package a\n\nconst N = 10_000 // n\n\nvar testString string // s\n"},
          {.before = "package a\n\nconst N = 1$00000       // n\nvar testString string // s\n",
           .title = "Add digit separators",
           .after = "package a\n\nconst N = 10_000      // n\nvar testString string // s\n"},
          {.before = "package a\n\nvar (\n\tx = 1000$0000 // x\n\ty = 2       // y\n)\n",
           .title = "Add digit separators",
           .after = "package a\n\nvar (\n\tx = 1_000_000 // x\n\ty = 2         // y\n)\n"},
      },
      {.typed = true, .unmarked_caret_free = true});
}

// The caret has to be at the `+`; inside an operand, as in `"a$0b"`, nothing is offered. Both
// neighbours of that `+` must be literals, so `s + "a"` is refused. Go's `+` groups to the left,
// which makes `f() + "a" + "b"` parse as `(f() + "a") + "b"`: the left operand is itself a sum,
// and the merge has to join its last literal with "b" and leave the call alone.
TEST(MergeStringLiterals, Rows) {
  // Read the rows with the C++ escapes removed. The mixed row joins the raw literal `a\"`, whose
  // value is three characters, with "\n" and expects "a\\\"\n", an interpreted literal. Two raw
  // literals stay raw, so a real line break inside them is kept as it is. A line break between the
  // operands is only layout and disappears with the `+`.
  check_rows(
      make_merge_string_literals(),
      {
          {.before = "package a\n\nvar x = \"ab\" $0+ \"cd\"\n",
           .title = "Merge string literals",
           .after = "package a\n\nvar x = \"abcd\"\n"},
          {.before = "package a\n\nvar x = \"a$0b\" + \"cd\"\n"},
          {.before = "package a\n\nvar s string\nvar x = s $0+ \"a\"\n"},
          {.before =
               "package a\n\nfunc f() string { return \"\" }\n\nvar x = f() + \"a\" $0+ \"b\"\n",
           .title = "Merge string literals",
           .after = "package a\n\nfunc f() string { return \"\" }\n\nvar x = f() + \"ab\"\n"},
          // The raw part is escaped: its backslash and quote keep their value.

          {.before = "package a\n\nvar x = `a\\\"` $0+ \"\\n\"\n",
           .title = "Merge string literals",
           .after = "package a\n\nvar x = \"a\\\\\\\"\\n\"\n"},
          {.before = "package a\n\nvar x = `a\n` $0+ `b`\n",
           .title = "Merge string literals",
           .after = "package a\n\nvar x = `a\nb`\n"},
          // A comment between the parts would be lost.

          {.before = "package a\n\nvar x = \"a\" /* c */ $0+ \"b\"\n"},
          {.before = "package a\n\nvar x = \"a\" $0+\n\t\"b\"\n",
           .title = "Merge string literals",
           .after = "package a\n\nvar x = \"ab\"\n"},
      },
      {.typed = true, .unmarked_caret_free = true});
}

// Two pairs of opposite commands. Between raw and interpreted form the value and the type stay the
// same, so the table rows turn on what the other form can spell. Between rune and string the type
// changes, so the same literal is accepted in one place and refused in another.
TEST(LitConversions, Rows) {
  check_rows(make_string_lit_to_raw_lit(),
             {
                 {.before = "package a\n\nvar x = \"a\\tb$0\"\n",
                  .title = "Convert to raw literal",
                  .after = "package a\n\nvar x = `a\tb`\n"},
                 {.before = "package a\n\nvar x = $0\"\\u00e9\\x41\\101\"\n",
                  .title = "Convert to raw literal",
                  .after = "package a\n\nvar x = `\xC3\xA9"
                           "AA`\n"},
                 {.before = "package a\n\nvar x = \"\\\"q$0\\\"\"\n",
                  .title = "Convert to raw literal",
                  .after = "package a\n\nvar x = `\"q\"`\n"},
                 // \xff is one byte that is no character: a raw literal cannot hold it.

                 {.before = "package a\n\nvar x = \"\\x$0ff\"\n"},
                 {.before = "package a\n\nvar x = \"a\\rb$0\"\n"},
                 {.before = "package a\n\nvar x = \"a`b$0\"\n"},
                 {.before = "package a\n\nvar x = `ab$0`\n"},
                 {.before = "package a\n\nimport \"str$0ings\"\n\nvar _ = strings.ToUpper\n"},
                 {.before = "package a\n\ntype T struct {\n\tA int `js$0on:\"a\"`\n}\n"},
             },
             {.typed = true, .unmarked_caret_free = true});
  // Here the content has to gain escapes: the tab, the line break and the quotes of the first row
  // become \t, \n and \", which puts a literal of two lines on one. A backslash is an ordinary
  // character in raw form and must be doubled. The row with the empty literal also shows that a
  // caret right before the opening quote counts as being on the literal.
  check_rows(make_raw_lit_to_string_lit(),
             {
                 {.before = "package a\n\nvar x = `a\tb\n\"c\"$0`\n",
                  .title = "Convert to string literal",
                  .after = "package a\n\nvar x = \"a\\tb\\n\\\"c\\\"\"\n"},
                 {.before = "package a\n\nvar x = `a\\b$0`\n",
                  .title = "Convert to string literal",
                  .after = "package a\n\nvar x = \"a\\\\b\"\n"},
                 {.before = "package a\n\nvar x = $0``\n",
                  .title = "Convert to string literal",
                  .after = "package a\n\nvar x = \"\"\n"},
                 {.before = "package a\n\nvar x = \"a$0\"\n"},
             },
             {.typed = true, .unmarked_caret_free = true});
  // A rune turns into a string only where the string fits as well: a conversion to a string
  // type (the same value) or a destination of an interface type without methods.
  check_rows(
      make_rune_lit_to_string_lit(),
      {
          {.before = "package a\n\nvar x = string('x$0')\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = string(\"x\")\n"},
          {.before = "package a\n\nvar x any = '\\$0n'\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x any = \"\\n\"\n"},
          {.before = "package a\n\nvar x interface{} = $0'\"'\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x interface{} = \"\\\"\"\n"},
          {.before = "package a\n\ntype S string\n\nvar x = S($0'\\'')\n",
           .title = "Convert rune to string",
           .after = "package a\n\ntype S string\n\nvar x = S(\"'\")\n"},
          // The rune '\xff' is U+00FF, two bytes in a string.

          {.before = "package a\n\nvar x = string($0'\\xff')\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = string(\"\\u00ff\")\n"},
          {.before = "package a\n\nvar x = string(('\xC3\xA9$0'))\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = string((\"\xC3\xA9\"))\n"},
          {.before = "package a\n\nfunc p(int, ...any) {}\n\nfunc f() { p(1, 2, 'x$0') }\n",
           .title = "Convert rune to string",
           .after = "package a\n\nfunc p(int, ...any) {}\n\nfunc f() { p(1, 2, \"x\") }\n"},
          {.before = "package a\n\ntype E interface{ any }\n\nfunc f(int, E) {}\n\nfunc g() { f(1, "
                     "$0'x') "
                     "}\n",
           .title = "Convert rune to string",
           .after = "package a\n\ntype E interface{ any }\n\nfunc f(int, E) {}\n\nfunc g() { f(1, "
                    "\"x\") "
                    "}\n"},
          {.before = "package a\n\nfunc f(v any) {\n\tv = 'x$0'\n\t_ = v\n}\n",
           .title = "Convert rune to string",
           .after = "package a\n\nfunc f(v any) {\n\tv = \"x\"\n\t_ = v\n}\n"},
          {.before = "package a\n\nfunc f(ch chan any) { ch <- 'x$0' }\n",
           .title = "Convert rune to string",
           .after = "package a\n\nfunc f(ch chan any) { ch <- \"x\" }\n"},
          {.before = "package a\n\nvar x = []any{1, 'x$0'}\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = []any{1, \"x\"}\n"},
          {.before = "package a\n\nvar x = map[int]any{1: 'x$0'}\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = map[int]any{1: \"x\"}\n"},
          {.before = "package a\n\nvar x = struct{ V any }{V: 'x$0'}\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = struct{ V any }{V: \"x\"}\n"},
          // The kind change does not type-check here.

          {.before = "package a\n\nvar x = 'x$0'\n"},
          {.before = "package a\n\nfunc f() rune {\n\tx := 'x$0'\n\treturn x\n}\n"},
          {.before = "package a\n\nfunc f(c byte) bool { return c == 'a$0' }\n"},
          {.before = "package a\n\nvar x = byte('f$0')\n"},
          {.before = "package a\n\nvar x = []byte{'f$0'}\n"},
          {.before = "package a\n\nvar x = []rune(string('f$0'))[0] + 'a'\n",
           .title = "Convert rune to string",
           .after = "package a\n\nvar x = []rune(string(\"f\"))[0] + 'a'\n"},
          {.before =
               "package a\n\nfunc index(string, rune) int { return 0 }\n\nvar x = index(\"ab\", "
               "'b$0')\n"},
          // A key of another kind could repeat another key.

          {.before = "package a\n\nvar x = map[any]int{'a$0': 1, \"a\": 2}\n"},
          // The type parameter was inferred from this argument.

          {.before = "package a\n\nfunc f[T any](v T) {}\n\nfunc g() { f('x$0') }\n"},
          {.before = "package a\n\ntype I interface{ M() }\n\nvar x I\n\nfunc f() { x = 'x$0' }\n"},
          // Types unknown: no offer.

          {.before = "package a\n\nvar x = string('x$0')\n", .typed = false},
      },
      {.typed = true, .unmarked_caret_free = true});
  // The value has to be a single byte that is a character by itself: é takes two bytes, \xff is no
  // character, and "" and "ab" have the wrong length. The escaping of quotes swaps sides, so "'"
  // becomes '\'' while "\"" becomes '"'. The place must accept a rune as well: a string
  // conversion, `any`, a variadic `...any` or `panic`. In `var x = "x"` the variable would
  // silently change its type, and a string parameter, a `+` with a string, a []byte conversion or
  // a string map key would no longer compile.
  check_rows(
      make_string_lit_to_rune_lit(),
      {
          {.before = "package a\n\nvar x = string(\"x$0\")\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nvar x = string('x')\n"},
          {.before = "package a\n\nvar x any = \"\\n$0\"\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nvar x any = '\\n'\n"},
          {.before = "package a\n\nvar x any = `x$0`\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nvar x any = 'x'\n"},
          {.before = "package a\n\nvar x any = $0\"'\"\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nvar x any = '\\''\n"},
          {.before = "package a\n\nvar x any = $0\"\\\"\"\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nvar x any = '\"'\n"},
          {.before = "package a\n\nfunc p(...any) {}\n\nfunc f() { p(\"a\", \"x$0\") }\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nfunc p(...any) {}\n\nfunc f() { p(\"a\", 'x') }\n"},
          {.before = "package a\n\nfunc f() { panic(\"x$0\") }\n",
           .title = "Convert to rune literal",
           .after = "package a\n\nfunc f() { panic('x') }\n"},
          {.before = "package a\n\nvar x any = \"\\xff$0\"\n"},
          {.before = "package a\n\nvar x any = \"\xC3\xA9$0\"\n"},
          {.before = "package a\n\nvar x any = \"$0\"\n"},
          {.before = "package a\n\nvar x any = \"ab$0\"\n"},
          {.before = "package a\n\nvar x = \"x$0\"\n"},
          {.before =
               "package a\n\nfunc index(string, string) int { return 0 }\n\nvar x = index(\"ab\", "
               "\"x$0\")\n"},
          {.before = "package a\n\nimport \"strings\"\n\nvar x = strings.Index(\"ab\", \"x$0\")\n"},
          {.before = "package a\n\nfunc f(s string) string { return s + \"x$0\" }\n"},
          {.before = "package a\n\nvar x = []byte(\"x$0\")\n"},
          {.before = "package a\n\nvar x = map[string]any{\"k$0\": 1}\n"},
          // Builtins take no rune where they take a string.

          {.before = "package a\n\nvar x = len(\"x$0\")\n"},
          {.before = "package a\n\nfunc f() { println(\"x$0\") }\n"},
          {.before = "package a\n\nvar x any = \"x$0\"\n", .typed = false},
      },
      {.typed = true, .unmarked_caret_free = true});
}

}  // namespace
}  // namespace qelvish::go_code_cmds
