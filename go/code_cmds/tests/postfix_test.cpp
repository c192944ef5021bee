// The postfix templates: which templates an operand gets at `x.` (by statement or expression
// context and by the operand's checked type), and the text each template leaves, with the caret
// `$0` or the selected placeholder `$0...$0`. Results without a placeholder are checked with
// gofmt and go/types by the command tests' Go helper.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/code_cmd/postfix.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_if();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_builtin_funcs();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_unary();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_parens();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_var_like();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_stmt();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_for_range();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_assign_like();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_std_func();

namespace {

using go_code_cmd::PostfixInput;
using go_code_cmd::PostfixItem;
using go_code_cmd::RawCodeCmd;
using go_code_cmd::SetSelection;
using go_code_cmd::testing::CmdFixture;
using go_code_cmd::testing::parse_marked;
using StdFiles = std::vector<std::pair<std::string, std::string>>;

// A function whose parameters the rows use as operands.
std::string fn(std::string_view body) {
  return "package a\n\ntype S struct{ n int }\ntype IDs []int\n\n"
         "func f(ok bool, n int, s string, xs []int, bs []byte, m map[string]int, ch chan int, "
         "rch <-chan int, p *S, err error, fl float64, r rune, ids IDs) {\n" +
         std::string(body) + "}\n";
}

// The templates one command offers at the cursor of `f`, asked as the completion request asks:
// with the checker of the package, the declaration around the cursor checked.
std::vector<PostfixItem> offered(const CmdFixture& f, const RawCodeCmd& cmd, bool typed = true) {
  const auto stubs = f.ctx().snap.stub_provider();
  auto checker =
      go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(f.ctx().pack, stubs, true);
  const auto toks = f.ctx().file.ast().tokens_at_offset(f.ctx().range.start);
  if (typed && !toks.empty()) {
    core::RawNode top = toks.front();
    for (auto p = top.parent(); p && p->parent(); p = p->parent()) top = *p;
    checker->check_decl_on_demand(core::RawRef(top));
  } else {
    // Without a checked declaration the operand has no type: the broken-code case.
    checker = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(f.ctx().pack, stubs,
                                                                                true);
  }
  std::vector<PostfixItem> out;
  cmd.postfix(f.ctx(), PostfixInput{*checker}, out);
  return out;
}

std::string keys(const std::vector<PostfixItem>& items) {
  std::string s;
  for (const PostfixItem& i : items) s += (s.empty() ? "" : " ") + i.key;
  return s;
}

struct OfferRow {
  std::string before;
  std::string keys;  // the labels offered, in order
};

void check_offers(const std::shared_ptr<const RawCodeCmd>& cmd, const std::vector<OfferRow>& rows) {
  for (const OfferRow& row : rows) {
    SCOPED_TRACE("before:\n" + row.before);
    CmdFixture f(row.before);
    EXPECT_EQ(keys(offered(f, *cmd)), row.keys);
  }
}

// A template run: `key` picked at the cursor of `before`, then executed from its record sent
// through JSON text; `after` holds `$0` at the caret or `$0...$0` around the selection.
struct RunRow {
  std::string before;
  std::string key;
  std::string after;
  bool placeholder = false;  // the result leaves a name for the user to type: not type-checked
  StdFiles std_files = {};
};

void check_runs(const std::shared_ptr<const RawCodeCmd>& cmd, const std::vector<RunRow>& rows) {
  std::vector<std::string> results;
  for (const RunRow& row : rows) {
    SCOPED_TRACE("before:\n" + row.before + "key: " + row.key);
    CmdFixture f(row.before, {}, row.std_files);
    const std::vector<PostfixItem> items = offered(f, *cmd);
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const PostfixItem& i) { return i.key == row.key; });
    if (it == items.end()) {
      ADD_FAILURE() << "not offered; offered: " << keys(items);
      continue;
    }
    EXPECT_EQ(it->id, cmd->id());
    const auto out = cmd->exec_raw(f.ctx(), nlohmann::json::parse(it->data.get().dump()));
    if (!out) {
      ADD_FAILURE() << "execution failed: " << out.error().message;
      continue;
    }
    const auto want = parse_marked(row.after);
    EXPECT_EQ(f.after(*out), want.text);
    ASSERT_EQ(out->changes.size(), 1u);
    const auto* sel = std::get_if<SetSelection>(&out->changes[0]);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->range.start, want.range.start);
    EXPECT_EQ(sel->range.len, want.range.len);
    if (!row.placeholder) results.push_back(want.text);
  }
  if (results.empty() || test_support::goroot().empty()) return;
  const std::vector<std::string> verdicts = go_code_cmd::testing::go_check(results);
  ASSERT_EQ(verdicts.size(), results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_TRUE(verdicts[i].starts_with("ok ")) << verdicts[i] << "\n" << results[i];
}

TEST(PostfixIf, Offers) {
  check_offers(make_postfix_if(),
               {
                   {fn("\tok.$0\n"), "if ifn"},
                   {fn("\terr.$0id\n"), "ifnil ifnnil"},
                   {fn("\txs.$0id\n"), "ifnil ifnnil ifempty ifnempty"},
                   {fn("\ts.$0id\n"), "ifempty ifnempty"},
                   {fn("\tn.$0id\n"), ""},
                   // Only a whole statement becomes an if statement.
                   {fn("\t_ = ok.$0id\n"), ""},
                   {fn("\tprintln(ok.$0id)\n"), ""},
                   // The tree holds an if header's condition as an expression statement too.
                   {fn("\tif ok.$0id {\n\t}\n"), ""},
                   {fn("\tswitch n.$0id {\n\t}\n"), ""},
                   // Statements of a case clause count.
                   {fn("\tswitch {\n\tcase ok:\n\t\tok.$0id\n\t}\n"), "if ifn"},
                   // The cursor inside the operand touches no selector.
                   {fn("\to$0k.id\n"), ""},
               });
}

TEST(PostfixIf, Runs) {
  check_runs(make_postfix_if(),
             {
                 {fn("\tok.$0id\n"), "if", fn("\tif ok {$0\n\t}\n")},
                 {fn("\t(ok && n > 1).$0id\n"), "if", fn("\tif ok && n > 1 {$0\n\t}\n")},
                 {fn("\t(ok && n > 1).$0id\n"), "ifn", fn("\tif !(ok && n > 1) {$0\n\t}\n")},
                 {fn("\t(n == 1 || ok).$0id\n"), "ifn", fn("\tif !(n == 1 || ok) {$0\n\t}\n")},
                 {fn("\terr.$0id\n"), "ifnnil", fn("\tif err != nil {$0\n\t}\n")},
                 {fn("\tp.$0id\n"), "ifnil", fn("\tif p == nil {$0\n\t}\n")},
                 {fn("\tm.$0id\n"), "ifempty", fn("\tif len(m) == 0 {$0\n\t}\n")},
                 {fn("\tbs[1:].$0id\n"), "ifnempty", fn("\tif len(bs[1:]) != 0 {$0\n\t}\n")},
                 // A composite literal in the header goes in parentheses.
                 {fn("\t(S{} == S{n: 1}).$0id\n"), "if", fn("\tif (S{} == S{n: 1}) {$0\n\t}\n")},
                 // Nested blocks are indented as gofmt indents them.
                 {fn("\tif ok {\n\t\terr.$0id\n\t}\n"), "ifnil",
                  fn("\tif ok {\n\t\tif err == nil {$0\n\t\t}\n\t}\n")},
             });
}

TEST(PostfixIf, StaleRecordFails) {
  // The dot is gone when the record runs: the selector is not found, nothing is applied.
  CmdFixture f(fn("\tok$0\n"));
  go_code_cmd::CodeCmdRegistry reg;
  reg.register_cmd(make_postfix_if());
  const auto out = reg.exec(f.ctx(), "postfix.if", nlohmann::json{{"kind", "If"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "if_stmt: can't find selector");
}

TEST(PostfixBuiltinFuncs, Offers) {
  check_offers(make_postfix_builtin_funcs(),
               {
                   // As a statement: the builtins whose result may go unused.
                   {fn("\tn.$0id\n"), "print println panic"},
                   {fn("\tch.$0id\n"), "print println panic close"},
                   {fn("\trch.$0id\n"), "print println panic"},
                   {fn("\tm.$0id\n"), "print println panic delete"},
                   // Inside an expression: those with a result.
                   {fn("\t_ = xs.$0id\n"), "len cap append"},
                   {fn("\t_ = s.$0id\n"), "len"},
                   {fn("\t_ = ch.$0id\n"), "len cap"},
                   {fn("\t_ = S.$0id\n"), "new"},
                   {fn("\t_ = IDs.$0id\n"), "new make"},
                   {fn("\t_ = n.$0id\n"), ""},
               });
  // A package name gets nothing.
  CmdFixture pack("package a\n\nimport \"fmt\"\n\nfunc f() {\n\tfmt.$0id\n}\n", {},
                  {{"fmt/print.go", "package fmt\n\nfunc Println(a ...any) {}\n"}});
  EXPECT_EQ(keys(offered(pack, *make_postfix_builtin_funcs())), "");
  // An operand without a type (broken code) gets what its context allows.
  CmdFixture untyped(fn("\t_ = undefined.$0id\n"));
  EXPECT_EQ(keys(offered(untyped, *make_postfix_builtin_funcs(), false)),
            "len cap new append make");
}

TEST(PostfixBuiltinFuncs, Runs) {
  check_runs(make_postfix_builtin_funcs(),
             {
                 {fn("\t_ = xs.$0id\n"), "len", fn("\t_ = len(xs)$0\n")},
                 {fn("\t_ = (xs[1:]).$0id\n"), "cap", fn("\t_ = cap((xs[1:]))$0\n")},
                 {fn("\tch.$0id\n"), "close", fn("\tclose(ch)$0\n")},
                 {fn("\tm.$0id\n"), "delete", fn("\tdelete(m, $0arg$0)\n"), true},
                 {fn("\txs = xs.$0id\n"), "append", fn("\txs = append(xs, $0arg$0)\n"), true},
                 {fn("\t_ = IDs.$0id\n"), "make", fn("\t_ = make(IDs, $0arg$0)\n"), true},
                 {fn("\tp = S.$0id\n"), "new", fn("\tp = new(S)$0\n")},
             });
}

TEST(PostfixUnary, Offers) {
  check_offers(make_postfix_unary(),
               {
                   {fn("\t_ = n.$0id\n"), "&"},
                   {fn("\t_ = ok.$0id\n"), "& !"},
                   {fn("\t_ = p.$0id\n"), "& *"},
                   {fn("\t_ = ch.$0id\n"), "& <-"},
                   {fn("\t_ = p.n.$0id\n"), "&"},
                   {fn("\t_ = xs[0].$0id\n"), "&"},
                   // Map elements, constants and call results have no address.
                   {fn("\t_ = m[\"k\"].$0id\n"), ""},
                   {fn("\t_ = (n + 1).$0id\n"), ""},
                   {fn("\t_ = S{}.$0id\n"), "&"},
                   // As a statement only a receive.
                   {fn("\tch.$0id\n"), "<-"},
                   {fn("\tp.$0id\n"), ""},
               });
}

TEST(PostfixUnary, Runs) {
  check_runs(make_postfix_unary(),
             {
                 {fn("\t_ = p.$0id\n"), "*", fn("\t_ = *p$0\n")},
                 {fn("\tprintln(ok.$0id)\n"), "!", fn("\tprintln(!ok$0)\n")},
                 {fn("\t_ = (ok && n > 0).$0id\n"), "!", fn("\t_ = !(ok && n > 0)$0\n")},
                 {fn("\t_ = p.n.$0id\n"), "&", fn("\t_ = &p.n$0\n")},
                 {fn("\tch.$0id\n"), "<-", fn("\t<-ch$0\n")},
             });
  // Any operator runs from a record, also one never offered.
  CmdFixture f(fn("\t_ = n.$0id\n"));
  const auto out = make_postfix_unary()->exec_raw(f.ctx(), nlohmann::json{{"op", "Minus"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(f.after(*out), fn("\t_ = -n\n"));
}

TEST(PostfixParens, OffersAndRuns) {
  check_offers(make_postfix_parens(), {
                                          {fn("\t_ = n.$0id\n"), "parens"},
                                          {fn("\t_ = (n).$0id\n"), ""},
                                          {fn("\tn.$0id\n"), ""},
                                          {fn("\tprintln.$0id\n"), ""},
                                      });
  check_runs(make_postfix_parens(), {
                                        {fn("\t_ = n.$0id\n"), "parens", fn("\t_ = (n)$0\n")},
                                    });
}

TEST(PostfixVarLike, OffersAndRuns) {
  check_offers(make_postfix_var_like(), {
                                            {fn("\tn.$0id\n"), "var"},
                                            {fn("\t(1 + 2).$0id\n"), "var const"},
                                            {fn("\tnil.$0id\n"), ""},
                                            {fn("\tprintln(1).$0id\n"), ""},
                                            {fn("\t_ = n.$0id\n"), ""},
                                        });
  check_runs(make_postfix_var_like(),
             {
                 // Named from the type, past the names in scope (s is a parameter).
                 {fn("\t(n + 1).$0id\n"), "var", fn("\tvar $0i$0 = (n + 1)\n"), true},
                 {fn("\t\"x\".$0id\n"), "const", fn("\tconst $0t$0 = \"x\"\n")},
                 {fn("\tp.$0id\n"), "var", fn("\tvar $0s1$0 = p\n"), true},
                 {fn("\tm.$0id\n"), "var", fn("\tvar $0m1$0 = m\n"), true},
             });
}

TEST(PostfixAssignLike, OffersAndRuns) {
  check_offers(make_postfix_assign_like(), {
                                               {fn("\ts.$0id\n"), "= :="},
                                               {fn("\tS.$0id\n"), ""},
                                               {fn("\tf(s.$0id)\n"), ""},
                                           });
  check_runs(make_postfix_assign_like(),
             {
                 {fn("\tlen(s).$0id\n"), ":=", fn("\t$0id$0 := len(s)\n"), true},
                 {fn("\t(s).$0id\n"), "=", fn("\t$0id$0 = (s)\n"), true},
             });
  CmdFixture f(fn("\tn.$0id\n"));
  const auto out =
      make_postfix_assign_like()->exec_raw(f.ctx(), nlohmann::json{{"op", "BitAndNotAssign"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(f.after(*out), fn("\tid &^= n\n"));
}

TEST(PostfixStmt, Offers) {
  const std::string ret = "package a\n\nfunc g(err error, n int8, f func() (int, error)) error {\n";
  check_offers(
      make_postfix_stmt(),
      {
          {fn("\tok.$0id\n"), "for switch"},
          {fn("\tn.$0id\n"), "switch"},
          {fn("\txs.$0id\n"), "switch"},
          // The function returns nothing.
          {fn("\terr.$0id\n"), "switch"},
          {ret + "\terr.$0id\n\treturn nil\n}\n", "switch return"},
          {ret + "\tn.$0id\n\treturn nil\n}\n", "switch"},
          {ret + "\tnil.$0id\n\treturn nil\n}\n", ""},
          {"package a\n\nfunc g() (n int, err error) {\n\tg().$0id\n\treturn 0, nil\n}\n",
           "return defer"},
          {"package a\n\nfunc g() (int, error) {\n\tg().$0id\n\treturn 0, nil\n}\n",
           "return defer"},
          {"package a\n\nfunc g() (int, error) {\n\tg2().$0id\n\treturn 0, nil\n}\n"
           "\nfunc g2() (int8, error) { return 0, nil }\n",
           "defer"},
          {"package a\n\nfunc g() int8 {\n\t(1 << 3).$0id\n\treturn 0\n}\n", "switch return"},
          {"package a\n\nfunc g() int8 {\n\t1.5.$0id\n\treturn 0\n}\n", "switch"},
          {fn("\tprintln(n).$0id\n"), "defer"},
          // A deferred panic would no longer end the function.
          {fn("\tpanic(n).$0id\n"), ""},
      });
}

TEST(PostfixStmt, Runs) {
  const std::string ret = "package a\n\nfunc g(err error) error {\n";
  check_runs(make_postfix_stmt(),
             {
                 {fn("\tok.$0id\n"), "for", fn("\tfor ok {$0\n\t}\n")},
                 {fn("\t(n).$0id\n"), "switch", fn("\tswitch n {$0\n\t}\n")},
                 {ret + "\t(err).$0id\n}\n", "return", ret + "\treturn err$0\n}\n"},
                 {fn("\tprintln(n).$0id\n"), "defer", fn("\tdefer println(n)$0\n")},
             });
}

TEST(PostfixForRange, OffersAndRuns) {
  check_offers(make_postfix_for_range(), {
                                             {fn("\txs.$0id\n"), "for_range"},
                                             {fn("\tm.$0id\n"), "for_range"},
                                             {fn("\trch.$0id\n"), "for_range"},
                                             {fn("\ts.$0id\n"), "for_range"},
                                             {fn("\tn.$0id\n"), ""},
                                             {fn("\tp.$0id\n"), ""},
                                             {fn("\t_ = xs.$0id\n"), ""},
                                         });
  // The loop declares nothing, so that it compiles before the body uses anything.
  check_runs(make_postfix_for_range(),
             {
                 {fn("\tm.$0id\n"), "for_range", fn("\tfor range m {$0\n\t}\n")},
                 // gofmt's parentheses: none unless a composite literal of a named type needs them.
                 {fn("\t(xs).$0id\n"), "for_range", fn("\tfor range xs {$0\n\t}\n")},
                 {fn("\t[]S{{}}.$0id\n"), "for_range", fn("\tfor range []S{{}} {$0\n\t}\n")},
                 {fn("\tIDs{1}.$0id\n"), "for_range", fn("\tfor range (IDs{1}) {$0\n\t}\n")},
             });
}

const StdFiles kStd = {
    {"strings/strings.go",
     "package strings\n\nfunc ToUpper(s string) string { return s }\n"
     "func Contains(s, substr string) bool { return false }\n"
     "func Join(elems []string, sep string) string { return \"\" }\n"
     "func toLower(s string) string { return s }\n"},
    {"strconv/atoi.go", "package strconv\n\nfunc Atoi(s string) (int, error) { return 0, nil }\n"},
    {"bytes/bytes.go", "package bytes\n\nfunc TrimSpace(s []byte) []byte { return s }\n"},
    {"math/abs.go", "package math\n\nfunc Abs(x float64) float64 { return x }\n"},
    {"slices/slices.go",
     "package slices\n\nfunc Contains[S ~[]E, E comparable](s S, v E) bool { return false }\n"
     "func Clip[S []E, E any](s S) S { return s }\n"},
};

// The packages resolve in the project: another file of the package uses them.
const StdFiles kUser = {
    {"a/b.go",
     "package a\n\nimport "
     "(\n\t\"bytes\"\n\t\"math\"\n\t\"slices\"\n\t\"strconv\"\n\t\"strings\"\n)\n\n"
     "var _ = bytes.TrimSpace\nvar _ = math.Abs\nvar _ = slices.Clip[[]int]\n"
     "var _ = strconv.Atoi\nvar _ = strings.ToUpper\n"}};

std::string std_fn(std::string_view imports, std::string_view body) {
  return "package a\n" + std::string(imports) +
         "\nfunc f(s string, bs []byte, xs []int, ids IDs, fl float64, n int) {\n" +
         std::string(body) + "}\n\ntype IDs []int\n";
}

std::string std_offers(std::string_view imports, std::string_view body) {
  CmdFixture f(std_fn(imports, body), kUser, kStd);
  std::string s;
  for (const PostfixItem& i : offered(f, *make_postfix_std_func()))
    s += (s.empty() ? "" : " ") + i.data.get()["pack_path"].get<std::string>() + "." + i.key;
  return s;
}

TEST(PostfixStdFunc, Offers) {
  EXPECT_EQ(std_offers("", "\ts.$0id\n"), "strings.Contains strings.ToUpper strconv.Atoi");
  EXPECT_EQ(std_offers("", "\t\"lit\".$0id\n"), "strings.Contains strings.ToUpper strconv.Atoi");
  EXPECT_EQ(std_offers("", "\tbs.$0id\n"), "bytes.TrimSpace slices.Clip slices.Contains");
  EXPECT_EQ(std_offers("", "\txs.$0id\n"), "slices.Clip slices.Contains");
  // A defined slice type only where the constraint is an approximation.
  EXPECT_EQ(std_offers("", "\tids.$0id\n"), "slices.Contains");
  EXPECT_EQ(std_offers("", "\t_ = fl.$0id\n"), "math.Abs");
  EXPECT_EQ(std_offers("", "\t_ = 1.5.$0id\n"), "math.Abs");
  EXPECT_EQ(std_offers("", "\tn.$0id\n"), "");
  EXPECT_EQ(std_offers("", "\t_ = 1.$0id\n"), "");
  // A local name `strings` hides the file's import of the package.
  EXPECT_EQ(std_offers("\nimport \"strings\"\n\nvar _ = strings.ToUpper\n",
                       "\tstrings := 1\n\t_ = strings\n\ts.$0id\n"),
            "strconv.Atoi");
  // Without an import, the package gets a name of its own (below).
  EXPECT_EQ(std_offers("", "\tstrings := 1\n\t_ = strings\n\ts.$0id\n"),
            "strings.Contains strings.ToUpper strconv.Atoi");
}

TEST(PostfixStdFunc, ItemFields) {
  CmdFixture f(std_fn("", "\ts.$0id\n"), kUser, kStd);
  const auto items = offered(f, *make_postfix_std_func());
  ASSERT_EQ(items.size(), 3u);
  const PostfixItem& up = items[1];
  EXPECT_EQ(up.key, "ToUpper");
  EXPECT_EQ(up.detail, "(string) string");
  EXPECT_EQ(up.sort_text, " ToUpper");
  EXPECT_EQ(up.kind, 3);
  EXPECT_FALSE(up.description);
  EXPECT_EQ(
      up.data.get(),
      (nlohmann::json{
          {"args", 1}, {"func", "ToUpper"}, {"pack_name", "strings"}, {"pack_path", "strings"}}));
}

TEST(PostfixStdFunc, Runs) {
  auto run = [](std::string_view imports, std::string_view body, std::string_view key,
                std::string_view imports_after, std::string_view body_after) {
    SCOPED_TRACE(std::string(body));
    CmdFixture f(std_fn(imports, body), kUser, kStd);
    const auto items = offered(f, *make_postfix_std_func());
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const PostfixItem& i) { return i.key == key; });
    ASSERT_NE(it, items.end());
    const auto out = make_postfix_std_func()->exec_raw(f.ctx(), it->data.get());
    ASSERT_TRUE(out) << out.error().message;
    const auto want = parse_marked(std_fn(imports_after, body_after));
    EXPECT_EQ(f.after(*out), want.text);
    const auto* sel = std::get_if<SetSelection>(&out->changes.at(0));
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->range.start, want.range.start);
    EXPECT_EQ(sel->range.len, want.range.len);
  };
  // The import goes in with the call.
  const std::string added = "\nimport (\n\t\"strings\"\n)\n";
  run("", "\t_ = s.$0id\n", "ToUpper", added, "\t_ = strings.ToUpper(s)$0\n");
  run("", "\t_ = s.$0id\n", "Contains", added, "\t_ = strings.Contains(s, $0arg$0)\n");
  // Beside other imports.
  run("\nimport \"bytes\"\n\nvar _ = bytes.TrimSpace\n", "\ts.$0id\n", "ToUpper",
      "\nimport (\n\t\"bytes\"\n\t\"strings\"\n)\n\nvar _ = bytes.TrimSpace\n",
      "\tstrings.ToUpper(s)$0\n");
  // A name taken where the call goes: the import gets another.
  run("", "\tstrings := 1\n\t_ = strings\n\ts.$0id\n", "ToUpper",
      "\nimport (\n\tstrings1 \"strings\"\n)\n",
      "\tstrings := 1\n\t_ = strings\n\tstrings1.ToUpper(s)$0\n");
  // A blank import names nothing: a named one joins it.
  run("\nimport _ \"strings\"\n", "\ts.$0id\n", "ToUpper",
      "\nimport (\n\t\"strings\"\n\t_ \"strings\"\n)\n", "\tstrings.ToUpper(s)$0\n");
  // An import under another name is used as it is.
  run("\nimport str \"strings\"\n\nvar _ = str.ToUpper\n", "\t_ = s.$0id\n", "ToUpper",
      "\nimport str \"strings\"\n\nvar _ = str.ToUpper\n", "\t_ = str.ToUpper(s)$0\n");
}

}  // namespace
}  // namespace qelvish::go_code_cmds
