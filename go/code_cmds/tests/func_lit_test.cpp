// Rows of the function-literal layout commands: to.multi.line.defer, to.multi.line.func.lit and
// to.single.line.func.lit. Every result is also checked with the Go toolchain.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tests/stmt_cmds.hpp"

namespace qelvish::go_code_cmds {
namespace func_lit_tests {
namespace {

using go_code_cmd::testing::check_cmd;
using go_code_cmd::testing::check_not_offered;
using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::CmdFixture;
using go_code_cmd::testing::Row;

const char* const kHead =
    "package a\n\nimport (\n\t\"os\"\n\t\"sort\"\n)\n\nfunc use(...any) {}\n\n"
    "type File struct{}\n\nfunc (*File) Close() error { return nil }\n\n"
    "func open() *File { return nil }\n\n";

std::string fn(std::string_view body) {
  return std::string(kHead) + "func f(s []int, n int) {\n\tsort.Ints(s)\n\t_ = os.Args\n" +
         std::string(body) + "}\n";
}

TEST(ToMultiLineDefer, Rows) {
  check_rows(
      make_to_multi_line_defer(),
      {
          {.before = fn("\tf := open()\n\t$0defer f.Close()\n"),
           .title = "",
           .after = fn("\tf := open()\n\tdefer func() {\n\t\tf.Close()\n\t}()\n")},
          {.before = fn("\t$0defer use(1, \"two\", s) // done\n"),
           .title = "",
           .after = fn("\tdefer func() {\n\t\tuse(1, \"two\", s)\n\t}() // done\n")},
          {.before = fn("\t$0defer func(v int) { use(v) }(n)\n"),
           .title = "",
           .after = fn("\tdefer func() {\n\t\tfunc(v int) { use(v) }(n)\n\t}()\n")},
          {.before = fn("\tf := open()\n\tdefer $0f.Close()\n")},
          {.before = fn("\t$0defer func() { use(1) }()\n")},
          {.before = fn("\t$0go use(1)\n")},
          // Arguments evaluated at the defer statement would be evaluated at return.

          {.before = fn("\tfor i := 0; i < n; i++ {\n\t\t$0defer use(i)\n\t}\n")},
          {.before = fn("\tf := open()\n\t$0defer f.Close()\n\tf = open()\n\t_ = f\n")},
          {.before = fn("\t$0defer use(n)\n\tn++\n")},
          {.before = fn("\t$0defer use(len(s))\n")},
          {.before = fn("\tx := 1\n\t$0defer use(x)\n\tp := &x\n\t*p = 2\n")},
          {.before = fn("\t$0defer recover()\n")},
          // A package-level variable may change in any call.

          {.before = "package a\n\nvar v = 1\n\nfunc use(...any) {}\n\nfunc f() {\n\t$0defer "
                     "use(v)\n}\n"},
      },
      {.unmarked_caret_free = true});
}

// A pointer method may change a variable between the defer statement and the return, which only
// the types tell: the offer checks the declaration around the defer statement and does not show
// the action, and an execution asked anyway refuses.
TEST(ToMultiLineDefer, PointerMethodsChangeCopiedValues) {
  const std::string head =
      "package a\n\nfunc use(...any) {}\n\ntype C struct{ n int }\n\nfunc (c *C) Inc() { "
      "c.n++ }\n\nfunc (c C) Show() { use(c.n) }\n\n";
  for (const char* fn : {"func f() {\n\tvar c C\n\t$0defer c.Show()\n\tc.Inc()\n}\n",
                         "func f() {\n\tvar c C\n\t$0defer use(c)\n\tc.Inc()\n}\n",
                         "func f(p *C) {\n\t$0defer p.Show()\n\tp.Inc()\n}\n"}) {
    SCOPED_TRACE(fn);
    CmdFixture f(head + fn);
    EXPECT_TRUE(f.actions(make_to_multi_line_defer()).empty());
    const std::size_t at = f.text().find("defer");
    go_code_cmd::CmdAction forced;
    forced.id = "to.multi.line.defer";
    forced.args =
        go_code_cmd::encode_node_id(f.ctx().file.ast().tokens_at_offset(at).back().parent()->id());
    auto out = f.exec(make_to_multi_line_defer(), forced);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, go_code_cmd::CmdError::Failed);
  }
  // `x.M` of a pointer method binds `&x`, of an interface its dynamic value; a pointer argument
  // is the same pointer at the return.
  check_rows(
      make_to_multi_line_defer(),
      {
          {.before = head + "func f() {\n\tvar c C\n\tc.Inc()\n\t$0defer c.Inc()\n\tc.Inc()\n}\n",
           .title = "",
           .after = head + "func f() {\n\tvar c C\n\tc.Inc()\n\tdefer func() {\n\t\tc.Inc()"
                           "\n\t}()\n\tc.Inc()\n}\n"},
          {.before = head + "func f(p *C) {\n\t$0defer use(p)\n\tp.Inc()\n}\n",
           .title = "",
           .after = head + "func f(p *C) {\n\tdefer func() {\n\t\tuse(p)\n\t}()\n\t"
                           "p.Inc()\n}\n"},
          {.before = head + "type I interface{ Show() }\n\nfunc f(i I) {\n\t$0defer i.Show()\n}\n",
           .title = "",
           .after = head + "type I interface{ Show() }\n\nfunc f(i I) {\n\tdefer func() {\n\t\t"
                           "i.Show()\n\t}()\n}\n"},
      },
      {.unmarked_caret_free = true});
}

TEST(ToMultiLineDefer, CaretAfterTheCall) {
  const auto r = go_code_cmd::testing::run_row(
      make_to_multi_line_defer(),
      {.before = fn("\t$0defer use(n)\n"), .title = "Make defer multiline"});
  EXPECT_EQ(r.caret, r.after.find("use(n)") + 6);
}

TEST(ToMultiLineFuncLit, Rows) {
  const std::string one = "\tsort.Slice(s, func(i, j int) bool { return s[i] < s[j] })\n";
  const std::string many = "\tsort.Slice(s, func(i, j int) bool {\n\t\treturn s[i] < s[j]\n\t})\n";
  auto at = [](std::string text, std::string_view needle) {
    text.insert(text.find(needle), "$0");
    return fn(text);
  };
  check_rows(
      make_to_multi_line_func_lit(),
      {
          {.before = at(one, "func"), .title = "", .after = fn(many)},
          {.before = at(one, "return"), .title = "", .after = fn(many)},
          {.before = at(one, "s[j]"), .title = "", .after = fn(many)},
          {.before = fn("\tg := $0func() {}\n\tg()\n"),
           .title = "",
           .after = fn("\tg := func() {\n\t}\n\tg()\n")},
          {.before = at(many, "func")},
          {.before = at(one, "sort.Slice")},
          {.before = fn("\tg := $0func() { use(1); use(2) }\n\tg()\n")},
          // Literals still being typed: no closing brace.
          {.before = "package p\n\nvar _ = T{func() {$0func() {"},
          {.before = "package p\n\nvar _ = T{$0func() {"},
          // The innermost literal decides; the whitespace before `func` lies in the outer.

          {.before = fn("\tg := func() {\n\t\th := $0func() { use(1) }\n\t\th()\n\t}\n\tg()\n")},
          {.before = fn("\tg := func() {\n\t\th := fu$0nc() { use(1) }\n\t\th()\n\t}\n\tg()\n"),
           .title = "",
           .after = fn("\tg := func() {\n\t\th := func() {\n\t\t\tuse(1)\n\t\t}\n\t\th()\n\t}\n\t"
                       "g()\n")},
      },
      {.unmarked_caret_free = true});
}

TEST(ToSingleLineFuncLit, Rows) {
  const std::string one = "\tsort.Slice(s, func(i, j int) bool { return s[i] < s[j] })\n";
  const std::string many = "\tsort.Slice(s, func(i, j int) bool {\n\t\treturn s[i] < s[j]\n\t})\n";
  auto at = [](std::string text, std::string_view needle) {
    text.insert(text.find(needle), "$0");
    return fn(text);
  };
  check_rows(
      make_to_single_line_func_lit(),
      {
          {.before = at(many, "func"), .title = "", .after = fn(one)},
          {.before = at(many, "return"), .title = "", .after = fn(one)},
          {.before = fn("\tg := $0func() {\n\t}\n\tg()\n"),
           .title = "",
           .after = fn("\tg := func() {}\n\tg()\n")},
          {.before = at(one, "func")},
          {.before = fn("\tg := $0func() {\n\t\tuse(1)\n\t\tuse(2)\n\t}\n\tg()\n")},
          // A line comment inside, a line break that ends a statement inside, a block
          // inside: joining would break the code or its layout.

          {.before = fn("\tg := $0func() {\n\t\tuse(1) // one\n\t}\n\tg()\n")},
          {.before = fn("\tg := $0func() {\n\t\t// one\n\t\tuse(1)\n\t}\n\tg()\n")},
          {.before = fn("\tg := $0func() {\n\t\tif n > 0 {\n\t\t\tuse(1)\n\t\t}\n\t}\n\tg()\n")},
          {.before =
               fn("\tg := $0func() {\n\t\tuse(func() {\n\t\t\tuse(1)\n\t\t\tuse(2)\n\t\t})\n\t}\n"
                  "\tg()\n")},
          {.before =
               fn("\tg := $0func() {\n\t\tuse(struct {\n\t\t\ta int\n\t\t\tb int\n\t\t}{})\n\t}\n"
                  "\tg()\n")},
          // Line breaks after an operator or an opening bracket join; a trailing comma
          // before a closing bracket would stay behind.

          {.before = fn("\tg := $0func() {\n\t\tuse(1 +\n\t\t\tn)\n\t}\n\tg()\n"),
           .title = "",
           .after = fn("\tg := func() { use(1 + n) }\n\tg()\n")},
          {.before = fn("\tg := $0func() {\n\t\tuse([]int{\n\t\t\t1,\n\t\t})\n\t}\n\tg()\n")},
      },
      {.unmarked_caret_free = true});
}

}  // namespace
}  // namespace func_lit_tests
}  // namespace qelvish::go_code_cmds
