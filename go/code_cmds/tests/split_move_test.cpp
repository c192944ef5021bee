// split.field and move.decl.up.down.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Checks two rewrites of Go source: splitting a struct field declaration that lists several names,
// and swapping a top-level declaration with its neighbour. Tables of rows go to the shared
// check_rows together with a newly made command. A row gives its name, the source with $0 at the
// cursor, the expected action title and the expected text; std::nullopt with an empty text marks a
// place where nothing is offered. Where just one direction of a move must be missing,
// check_not_offered is given that title instead. The tests share nothing but the title constants,
// so they can run in any order.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_split_field();
// One command serves both directions, so a row picks the direction by its title, kUp or kDown.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_move_decl_up_down();

namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::Row;

constexpr const char* kSplit = "Split field declaration";

// The type, tag and trailing comment are repeated for each name, but a doc comment stays once,
// above the first new field. The result must also be laid out as gofmt would: next to the
// six-letter field longer, a and b are each followed by six spaces so that the types line up, and
// a struct written on one line is opened up.
TEST(SplitField, Rows) {
  // The cursor has to be on the names or the comma between them. The rows on the type and on the
  // tag do have two names to split, so the cursor position alone rules them out.
  check_rows(
      make_split_field(),
      {
          {"three names", "package a\n\ntype T struct {\n\t$0a, b, c int\n}\n", kSplit,
           "package a\n\ntype T struct {\n\ta int\n\tb int\n\tc int\n}\n"},
          {"on the comma", "package a\n\ntype T struct {\n\tx$0, y map[string][]int\n}\n", kSplit,
           "package a\n\ntype T struct {\n\tx map[string][]int\n\ty map[string][]int\n}\n"},
          {"tag and trailing comment go to each field",
           "package a\n\ntype T struct {\n\t// doc\n\t$0a, b int `json:\"v\"` // c\n"
           "\tlonger string\n}\n",
           kSplit,
           "package a\n\ntype T struct {\n\t// doc\n\ta      int `json:\"v\"` // c\n"
           "\tb      int `json:\"v\"` // c\n\tlonger string\n}\n"},
          {"anonymous struct", "package a\n\nvar v struct{ $0a, b int }\n", kSplit,
           "package a\n\nvar v struct {\n\ta int\n\tb int\n}\n"},
          {"one name", "package a\n\ntype T struct {\n\t$0a int\n}\n", std::nullopt, ""},
          {"embedded", "package a\n\ntype U int\ntype T struct {\n\t$0U\n}\n", std::nullopt, ""},
          {"on the type", "package a\n\ntype T struct {\n\ta, b i$0nt\n}\n", std::nullopt, ""},
          {"on the tag", "package a\n\ntype T struct {\n\ta, b int `x$0:\"\"`\n}\n", std::nullopt,
           ""},
          {"parameters", "package a\n\nfunc f($0a, b int) {}\n", std::nullopt, ""},
      });
}

constexpr const char* kUp = "Move up";
constexpr const char* kDown = "Move down";

// Doc comments, directives and trailing comments travel with their declaration, while a comment
// set off by blank lines keeps its place. The caret follows the moved name, except in a group:
// started on b, it ends on a, the first spec, because the whole group moves.
TEST(MoveDeclUpDown, Rows) {
  // Blank lines are part of the expected text. Moving var v above const c puts one on both sides
  // of c, since its neighbours now have another keyword, whereas two plain var lines stay adjacent
  // after a swap.
  check_rows(
      make_move_decl_up_down(),
      {
          {"function down with its doc",
           "package a\n\n// F does f.\nfunc $0F() {}\n\nfunc G() {}\n", kDown,
           "package a\n\nfunc G() {}\n\n// F does f.\nfunc $0F() {}\n"},
          {"function up", "package a\n\nfunc F() {}\n\n// G.\nfunc $0G() {}\n", kUp,
           "package a\n\n// G.\nfunc $0G() {}\n\nfunc F() {}\n"},
          {"second spec of a group moves the group",
           "package a\n\nfunc F() {}\n\nvar (\n\ta = 1\n\t$0b = 2\n)\n", kUp,
           "package a\n\nvar (\n\t$0a = 1\n\tb = 2\n)\n\nfunc F() {}\n"},
          {"type past a method", "package a\n\nfunc (T) M() {}\n\ntype $0T int\n", kUp,
           "package a\n\ntype $0T int\n\nfunc (T) M() {}\n"},
          {"free comment stays in place", "package a\n\nconst $0A = 1\n\n// free\n\nconst B = 2\n",
           kDown, "package a\n\nconst B = 2\n\n// free\n\nconst $0A = 1\n"},
          {"a doc comment gets the blank line gofmt wants",
           "package a\n\n// A doc.\nvar $0a = 1\nvar b = 2\n", kDown,
           "package a\n\nvar b = 2\n\n// A doc.\nvar $0a = 1\n"},
          {"different keywords get a blank line",
           "package a\n\nconst c = 1\nvar $0v = 2\nvar w = 3\n", kUp,
           "package a\n\nvar $0v = 2\n\nconst c = 1\n\nvar w = 3\n"},
          {"trailing comment moves", "package a\n\nvar $0x = 1 // one\nvar y = 2 // two\n", kDown,
           "package a\n\nvar y = 2 // two\nvar $0x = 1 // one\n"},
          {"directive of a function moves with it",
           "package a\n\n//go:noinline\nfunc $0F() {}\n\nfunc G() {}\n", kDown,
           "package a\n\nfunc G() {}\n\n//go:noinline\nfunc $0F() {}\n"},
          // Not offered.

          {"first after imports", "package a\n\nimport \"fmt\"\n\nvar $0x = fmt.Sprint()\n",
           std::nullopt, ""},
          {"only declaration", "package a\n\nfunc $0F() {}\n", std::nullopt, ""},
          {"directive on its own between them",
           "package a\n\nfunc $0F() {}\n\n//go:generate echo\n\nfunc G() {}\n", std::nullopt, ""},
          {"func keyword", "package a\n\n$0func F() {}\n\nfunc G() {}\n", std::nullopt, ""},
          {"a run of one-line functions whose bodies gofmt aligns",
           "package a\n\ntype T int\n\nfunc (T) $0Close() error       { return nil }\nfunc (T) "
           "Read([]byte) error { return nil }\n",
           std::nullopt, ""},
          {"parameter name", "package a\n\nfunc F($0p int) {}\n\nfunc G() {}\n", std::nullopt, ""},
          {"local variable", "package a\n\nfunc F() {\n\tvar $0v int\n\t_ = v\n}\n\nfunc G() {}\n",
           std::nullopt, ""},
          {"struct field", "package a\n\ntype T struct{ $0f int }\n\nfunc G() {}\n", std::nullopt,
           ""},
          // Without a separator a comment between two declarations is attached to both.
          {"down past a comment shared with the next declaration",
           "package a\n\nfunc $0F() {} /* c */ func G() {}\n", std::nullopt, ""},
          {"up past a comment shared with the previous declaration",
           "package a\n\nvar x = 1 /* c */ var $0y = 2\n", std::nullopt, ""},
      });
}

TEST(MoveDeclUpDown, EndsOfTheFile) {
  // G is last, so there is nothing below it to swap with. F is still above it, which is why only
  // the down title is ruled out.
  go_code_cmd::testing::check_not_offered(make_move_decl_up_down(),
                                          "package a\n\nfunc F() {}\n\nfunc $0G() {}\n", kDown);
  // Imports are not a neighbour to swap with, so x cannot go up even though text stands above it;
  // y below leaves the other direction open.
  go_code_cmd::testing::check_not_offered(
      make_move_decl_up_down(), "package a\n\nimport \"os\"\n\nvar $0x = os.Args\n\nvar y = 1\n",
      kUp);
}

// In the first row F is also the sole declaration, so neither direction has a neighbour.
TEST(MoveDeclUpDown, BuildConstraintStaysOnTop) {
  // The constraint belongs to the file: the first declaration has no move up at all, and
  // moving down never carries the constraint along.
  check_rows(make_move_decl_up_down(),
             {
                 {"constraint above the package",
                  "//go:build linux\n\npackage a\n\nfunc $0F() {}\n", std::nullopt, ""},
                 {"decl down keeps the constraint",
                  "//go:build linux\n\npackage a\n\nfunc $0F() {}\n\nfunc G() {}\n", kDown,
                  "//go:build linux\n\npackage a\n\nfunc G() {}\n\nfunc $0F() {}\n"},
             });
}

}  // namespace
}  // namespace qelvish::go_code_cmds
