// The literal commands: change.int.lit, merge.string.literals and the four literal conversions.

#include <gtest/gtest.h>

#include "go/code_cmds/tests/rewrite_rows.hpp"

namespace qelvish::go_code_cmds {

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_change_int_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_merge_string_literals();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_raw_lit_to_string_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_raw_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_rune_lit_to_string_lit();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_string_lit_to_rune_lit();

namespace {

using testing::check_rows;
using testing::Row;

constexpr auto kNo = std::nullopt;

TEST(ChangeIntLit, Rows) {
  check_rows(
      make_change_int_lit(),
      {
          {"package a\n\nvar x = 1_0$000\n", "Remove digit separators",
           "package a\n\nvar x = 1000\n"},
          {"package a\n\nvar x = $01000\n", "Add digit separators", "package a\n\nvar x = 1_000\n"},
          {"package a\n\nvar x = 1234567$0\n", "Add digit separators",
           "package a\n\nvar x = 1_234_567\n"},
          {"package a\n\nvar x = 1_$02\n", "Remove digit separators", "package a\n\nvar x = 12\n"},
          {"package a\n\nvar x = 12$03\n", kNo, ""},
          {"package a\n\nvar x = 07$055\n", "Add octal 0o prefix", "package a\n\nvar x = 0o755\n"},
          {"package a\n\nvar x = 0o7$055\n", "Remove octal letter prefix",
           "package a\n\nvar x = 0755\n"},
          {"package a\n\nvar x = 0O7$055\n", "Remove octal letter prefix",
           "package a\n\nvar x = 0755\n"},
          {"package a\n\nvar x = 0_7$055\n", "Add octal 0o prefix",
           "package a\n\nvar x = 0o_755\n"},
          {"package a\n\nvar x = 0x1$0F\n", kNo, ""},
          {"package a\n\nvar x = 0b1$001\n", kNo, ""},
          {"package a\n\nvar x = 1.5$000\n", kNo, ""},
          {"package a\n\nvar x = 20$00i\n", kNo, ""},
          // A literal that grows moves the comment column of its neighbours.
          // Trailing comments align across declarations too.
          {"package a\n\nconst N = 1$00000 // n\n\nvar testString string // s\n",
           "Add digit separators",
           "package a\n\nconst N = 10_000 // n\n\nvar testString string // s\n"},
          {"package a\n\nconst N = 1$00000       // n\nvar testString string // s\n",
           "Add digit separators",
           "package a\n\nconst N = 10_000      // n\nvar testString string // s\n"},
          {"package a\n\nvar (\n\tx = 1000$0000 // x\n\ty = 2       // y\n)\n",
           "Add digit separators",
           "package a\n\nvar (\n\tx = 1_000_000 // x\n\ty = 2         // y\n)\n"},
      });
}

TEST(MergeStringLiterals, Rows) {
  check_rows(make_merge_string_literals(),
             {
                 {"package a\n\nvar x = \"ab\" $0+ \"cd\"\n", "Merge string literals",
                  "package a\n\nvar x = \"abcd\"\n"},
                 {"package a\n\nvar x = \"a$0b\" + \"cd\"\n", kNo, ""},
                 {"package a\n\nvar s string\nvar x = s $0+ \"a\"\n", kNo, ""},
                 {"package a\n\nfunc f() string { return \"\" }\n\nvar x = f() + \"a\" $0+ \"b\"\n",
                  "Merge string literals",
                  "package a\n\nfunc f() string { return \"\" }\n\nvar x = f() + \"ab\"\n"},
                 // The raw part is escaped: its backslash and quote keep their value.
                 {"package a\n\nvar x = `a\\\"` $0+ \"\\n\"\n", "Merge string literals",
                  "package a\n\nvar x = \"a\\\\\\\"\\n\"\n"},
                 {"package a\n\nvar x = `a\n` $0+ `b`\n", "Merge string literals",
                  "package a\n\nvar x = `a\nb`\n"},
                 // A comment between the parts would be lost.
                 {"package a\n\nvar x = \"a\" /* c */ $0+ \"b\"\n", kNo, ""},
                 {"package a\n\nvar x = \"a\" $0+\n\t\"b\"\n", "Merge string literals",
                  "package a\n\nvar x = \"ab\"\n"},
             });
}

TEST(LitConversions, Rows) {
  check_rows(make_string_lit_to_raw_lit(),
             {
                 {"package a\n\nvar x = \"a\\tb$0\"\n", "Convert to raw literal",
                  "package a\n\nvar x = `a\tb`\n"},
                 {"package a\n\nvar x = $0\"\\u00e9\\x41\\101\"\n", "Convert to raw literal",
                  "package a\n\nvar x = `\xC3\xA9"
                  "AA`\n"},
                 {"package a\n\nvar x = \"\\\"q$0\\\"\"\n", "Convert to raw literal",
                  "package a\n\nvar x = `\"q\"`\n"},
                 // \xff is one byte that is no character: a raw literal cannot hold it.
                 {"package a\n\nvar x = \"\\x$0ff\"\n", kNo, ""},
                 {"package a\n\nvar x = \"a\\rb$0\"\n", kNo, ""},
                 {"package a\n\nvar x = \"a`b$0\"\n", kNo, ""},
                 {"package a\n\nvar x = `ab$0`\n", kNo, ""},
                 {"package a\n\nimport \"str$0ings\"\n\nvar _ = strings.ToUpper\n", kNo, ""},
                 {"package a\n\ntype T struct {\n\tA int `js$0on:\"a\"`\n}\n", kNo, ""},
             });
  check_rows(make_raw_lit_to_string_lit(),
             {
                 {"package a\n\nvar x = `a\tb\n\"c\"$0`\n", "Convert to string literal",
                  "package a\n\nvar x = \"a\\tb\\n\\\"c\\\"\"\n"},
                 {"package a\n\nvar x = `a\\b$0`\n", "Convert to string literal",
                  "package a\n\nvar x = \"a\\\\b\"\n"},
                 {"package a\n\nvar x = $0``\n", "Convert to string literal",
                  "package a\n\nvar x = \"\"\n"},
                 {"package a\n\nvar x = \"a$0\"\n", kNo, ""},
             });
  // A rune turns into a string only where the string fits as well: a conversion to a string
  // type (the same value) or a destination of an interface type without methods.
  check_rows(
      make_rune_lit_to_string_lit(),
      {
          {"package a\n\nvar x = string('x$0')\n", "Convert rune to string",
           "package a\n\nvar x = string(\"x\")\n"},
          {"package a\n\nvar x any = '\\$0n'\n", "Convert rune to string",
           "package a\n\nvar x any = \"\\n\"\n"},
          {"package a\n\nvar x interface{} = $0'\"'\n", "Convert rune to string",
           "package a\n\nvar x interface{} = \"\\\"\"\n"},
          {"package a\n\ntype S string\n\nvar x = S($0'\\'')\n", "Convert rune to string",
           "package a\n\ntype S string\n\nvar x = S(\"'\")\n"},
          // The rune '\xff' is U+00FF, two bytes in a string.
          {"package a\n\nvar x = string($0'\\xff')\n", "Convert rune to string",
           "package a\n\nvar x = string(\"\\u00ff\")\n"},
          {"package a\n\nvar x = string(('\xC3\xA9$0'))\n", "Convert rune to string",
           "package a\n\nvar x = string((\"\xC3\xA9\"))\n"},
          {"package a\n\nfunc p(int, ...any) {}\n\nfunc f() { p(1, 2, 'x$0') }\n",
           "Convert rune to string",
           "package a\n\nfunc p(int, ...any) {}\n\nfunc f() { p(1, 2, \"x\") }\n"},
          {"package a\n\ntype E interface{ any }\n\nfunc f(int, E) {}\n\nfunc g() { f(1, $0'x') "
           "}\n",
           "Convert rune to string",
           "package a\n\ntype E interface{ any }\n\nfunc f(int, E) {}\n\nfunc g() { f(1, \"x\") "
           "}\n"},
          {"package a\n\nfunc f(v any) {\n\tv = 'x$0'\n\t_ = v\n}\n", "Convert rune to string",
           "package a\n\nfunc f(v any) {\n\tv = \"x\"\n\t_ = v\n}\n"},
          {"package a\n\nfunc f(ch chan any) { ch <- 'x$0' }\n", "Convert rune to string",
           "package a\n\nfunc f(ch chan any) { ch <- \"x\" }\n"},
          {"package a\n\nvar x = []any{1, 'x$0'}\n", "Convert rune to string",
           "package a\n\nvar x = []any{1, \"x\"}\n"},
          {"package a\n\nvar x = map[int]any{1: 'x$0'}\n", "Convert rune to string",
           "package a\n\nvar x = map[int]any{1: \"x\"}\n"},
          {"package a\n\nvar x = struct{ V any }{V: 'x$0'}\n", "Convert rune to string",
           "package a\n\nvar x = struct{ V any }{V: \"x\"}\n"},
          // The kind change does not type-check here.
          {"package a\n\nvar x = 'x$0'\n", kNo, ""},
          {"package a\n\nfunc f() rune {\n\tx := 'x$0'\n\treturn x\n}\n", kNo, ""},
          {"package a\n\nfunc f(c byte) bool { return c == 'a$0' }\n", kNo, ""},
          {"package a\n\nvar x = byte('f$0')\n", kNo, ""},
          {"package a\n\nvar x = []byte{'f$0'}\n", kNo, ""},
          {"package a\n\nvar x = []rune(string('f$0'))[0] + 'a'\n", "Convert rune to string",
           "package a\n\nvar x = []rune(string(\"f\"))[0] + 'a'\n"},
          {"package a\n\nfunc index(string, rune) int { return 0 }\n\nvar x = index(\"ab\", "
           "'b$0')\n",
           kNo, ""},
          // A key of another kind could repeat another key.
          {"package a\n\nvar x = map[any]int{'a$0': 1, \"a\": 2}\n", kNo, ""},
          // The type parameter was inferred from this argument.
          {"package a\n\nfunc f[T any](v T) {}\n\nfunc g() { f('x$0') }\n", kNo, ""},
          {"package a\n\ntype I interface{ M() }\n\nvar x I\n\nfunc f() { x = 'x$0' }\n", kNo, ""},
          // Types unknown: no offer.
          {"package a\n\nvar x = string('x$0')\n", kNo, "", false},
      });
  check_rows(
      make_string_lit_to_rune_lit(),
      {
          {"package a\n\nvar x = string(\"x$0\")\n", "Convert to rune literal",
           "package a\n\nvar x = string('x')\n"},
          {"package a\n\nvar x any = \"\\n$0\"\n", "Convert to rune literal",
           "package a\n\nvar x any = '\\n'\n"},
          {"package a\n\nvar x any = `x$0`\n", "Convert to rune literal",
           "package a\n\nvar x any = 'x'\n"},
          {"package a\n\nvar x any = $0\"'\"\n", "Convert to rune literal",
           "package a\n\nvar x any = '\\''\n"},
          {"package a\n\nvar x any = $0\"\\\"\"\n", "Convert to rune literal",
           "package a\n\nvar x any = '\"'\n"},
          {"package a\n\nfunc p(...any) {}\n\nfunc f() { p(\"a\", \"x$0\") }\n",
           "Convert to rune literal",
           "package a\n\nfunc p(...any) {}\n\nfunc f() { p(\"a\", 'x') }\n"},
          {"package a\n\nfunc f() { panic(\"x$0\") }\n", "Convert to rune literal",
           "package a\n\nfunc f() { panic('x') }\n"},
          {"package a\n\nvar x any = \"\\xff$0\"\n", kNo, ""},
          {"package a\n\nvar x any = \"\xC3\xA9$0\"\n", kNo, ""},
          {"package a\n\nvar x any = \"$0\"\n", kNo, ""},
          {"package a\n\nvar x any = \"ab$0\"\n", kNo, ""},
          {"package a\n\nvar x = \"x$0\"\n", kNo, ""},
          {"package a\n\nfunc index(string, string) int { return 0 }\n\nvar x = index(\"ab\", "
           "\"x$0\")\n",
           kNo, ""},
          {"package a\n\nimport \"strings\"\n\nvar x = strings.Index(\"ab\", \"x$0\")\n", kNo, ""},
          {"package a\n\nfunc f(s string) string { return s + \"x$0\" }\n", kNo, ""},
          {"package a\n\nvar x = []byte(\"x$0\")\n", kNo, ""},
          {"package a\n\nvar x = map[string]any{\"k$0\": 1}\n", kNo, ""},
          // Builtins take no rune where they take a string.
          {"package a\n\nvar x = len(\"x$0\")\n", kNo, ""},
          {"package a\n\nfunc f() { println(\"x$0\") }\n", kNo, ""},
          {"package a\n\nvar x any = \"x$0\"\n", kNo, "", false},
      });
}

}  // namespace
}  // namespace qelvish::go_code_cmds
