// Rows of the import declaration commands: merge.imports, sort.imports, remove.unused.import,
// remove.unused.imports and rewrite.dot.import.

#include <gtest/gtest.h>

#include "go/checkers/unused_imports.hpp"
#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

// These declarations stay outside the unnamed namespace further down. Inside it they would name
// new functions with internal linkage, and the calls in the tests would not reach the commands'
// definitions.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_merge_imports();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_sort_imports();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unused_import();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_remove_unused_imports();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_rewrite_dot_import();

namespace imports_tests {
namespace {

using go_code_cmd::testing::check_rows;
using go_code_cmd::testing::CmdFixture;
using go_code_cmd::testing::Row;

// Uses of the packages the rows import, so that the results type-check.
const std::string kUses = "\nvar (\n\t_ = errors.New\n\t_ = strings.ToUpper\n\t_ = os.Exit\n)\n";

// Rows are written by position: name, source, expected title, expected text, further files,
// findings and a flag. `std::nullopt` as the title means that the command must not be offered. The
// rows that set the flag have results that gofmt would change or that do not type-check, such as
// CRLF text or imports nobody uses.
TEST(MergeImportsTest, Rows) {
  const std::string m = "Merge imports decls into one";
  // The specs keep the order of their declarations, and a blank line is put in where that order is
  // not sorted, because gofmt sorts each run of adjacent specs. So `strings` followed by `errors`
  // needs the blank line, while `os` after `errors` joins the run. A declaration's comment moves
  // above its first spec. The caret goes to the moved spec of the declaration it was on, or to the
  // first moved one if it was on the declaration that stays. The comment above `import "C"` is C
  // source for cgo and has to remain directly in front of it.
  check_rows(
      make_merge_imports(),
      {
          {"two one-line declarations, range on the second",
           "package a\n\nimport \"strings\"\n$0import \"errors\"\n\nvar _ = strings.ToUpper\nvar _ "
           "= errors.New\n",
           m,
           "package a\n\nimport (\n\t\"strings\"\n\n\t$0\"errors\"\n)\n\nvar _ = "
           "strings.ToUpper\nvar _ = errors.New\n"},
          {"range on the first: caret on the first moved spec",
           "package a\n\n$0import \"strings\"\nimport \"errors\"\n\nvar _ = strings.ToUpper\nvar _ "
           "= errors.New\n",
           m,
           "package a\n\nimport (\n\t\"strings\"\n\n\t$0\"errors\"\n)\n\nvar _ = "
           "strings.ToUpper\nvar _ = errors.New\n"},
          {"three declarations, range on the third",
           "package a\n\nimport \"strings\"\nimport \"errors\"\n$0import \"os\"\n" + kUses, m,
           "package a\n\nimport (\n\t\"strings\"\n\n\t\"errors\"\n\t$0\"os\"\n)\n" + kUses},
          {"a declaration that sorts after the ones above joins their run",
           "package a\n\nimport \"errors\"\n$0import \"strings\"\n\nvar _ = strings.ToUpper\nvar _ "
           "= errors.New\n",
           m,
           "package a\n\nimport (\n\t\"errors\"\n\t$0\"strings\"\n)\n\nvar _ = "
           "strings.ToUpper\nvar _ = errors.New\n"},
          {"comments go with their specs and declarations",
           "package a\n\n// strings first\n$0import \"strings\" // upper\n\n// errors\nimport "
           "(\n\t\"errors\" // new\n\t// exit\n\t\"os\"\n)\n" +
               kUses,
           m,
           "package a\n\n// strings first\nimport (\n\t\"strings\" // upper\n\n\t// "
           "errors\n\t$0\"errors\" // new\n\t// exit\n\t\"os\"\n)\n" +
               kUses},
          {"a grouped first declaration",
           "package a\n\n$0import (\n\t\"strings\"\n)\n\nimport \"errors\"\n\nvar _ = "
           "strings.ToUpper\nvar _ = errors.New\n",
           m,
           "package a\n\nimport (\n\t\"strings\"\n\n\t$0\"errors\"\n)\n\nvar _ = "
           "strings.ToUpper\nvar _ = errors.New\n"},
          {"CRLF line breaks stay CRLF",
           "package a\r\n\r\nimport \"strings\"\r\n$0import \"errors\" // e\r\n\r\nvar _ = 1\r\n",
           m,
           "package a\r\n\r\nimport (\r\n\t\"strings\"\r\n\r\n\t$0\"errors\" // e\r\n)\r\n\r\nvar "
           "_ = 1\r\n",
           {},
           {},
           true},
          {"a cgo preamble: not offered",
           "package a\n\n// #include <stdio.h>\nimport \"C\"\n$0import \"errors\"\n", std::nullopt,
           ""},
          {"a single declaration is not offered",
           "package a\n\n$0import \"strings\"\n\nvar _ = strings.ToUpper\n", std::nullopt, ""},
          {"a single grouped declaration is not offered",
           "package a\n\n$0import (\n\t\"strings\"\n)\n\nvar _ = strings.ToUpper\n", std::nullopt,
           ""},
          {"not offered off the import keyword",
           "package a\n\nimport $0\"strings\"\nimport \"errors\"\n", std::nullopt, ""},
          {"a comment of no spec inside a declaration that goes away: not offered",
           "package a\n\nimport \"strings\"\n$0import ( // std\n\t\"errors\"\n\n\t// later\n)\n",
           std::nullopt, ""},
      });
}

// A row with two `$0` marks selects the text between them; one mark is an empty range. An expected
// text without a mark states that the command leaves the caret alone.
TEST(SortImportsTest, Rows) {
  const std::string s = "Sort imports";
  // Paths with a dot, such as `example.com/x`, form a second group after a blank line, so `fmt`
  // comes first although plain text order would put `example.com/x` ahead of it. Comments above
  // and behind a spec travel with it. Two equal paths are in order already, since sorting them
  // would change nothing. The caret is set only if the range ends beyond the declaration: the one
  // that runs into `var` ends up behind the closing parenthesis, while an empty range exactly at
  // that place does not count.
  check_rows(make_sort_imports(),
             {
                 {"out of order, caret inside: no caret change",
                  "package a\n\nimport (\n\t\"strings\"\n\t$0\"errors\"\n)\n\nvar _ = "
                  "strings.ToUpper\nvar _ = errors.New\n",
                  s,
                  "package a\n\nimport (\n\t\"errors\"\n\t\"strings\"\n)\n\nvar _ = "
                  "strings.ToUpper\nvar _ = errors.New\n"},
                 {"each spec keeps its comments",
                  "package a\n\nimport (\n\t// upper\n\t\"strings\" // u\n\t$0\"os\" /* exit "
                  "*/\n\t// new\n\t\"errors\"\n)\n" +
                      kUses,
                  s,
                  "package a\n\nimport (\n\t// new\n\t\"errors\"\n\t\"os\" /* exit */\n\t// "
                  "upper\n\t\"strings\" // u\n)\n" +
                      kUses},
                 {"a range reaching past the sorted declaration puts the caret at its end",
                  "package a\n\n$0import (\n\t\"strings\"\n\t\"errors\"\n)\n\nvar$0 _ = "
                  "strings.ToUpper\nvar _ = errors.New\n",
                  s,
                  "package a\n\nimport (\n\t\"errors\"\n\t\"strings\"\n)$0\n\nvar _ = "
                  "strings.ToUpper\nvar _ = errors.New\n"},
                 {"an empty range at the declaration's end: no caret change",
                  "package a\n\nimport (\n\t\"strings\"\n\t\"errors\"\n)$0\n\nvar _ = "
                  "strings.ToUpper\nvar _ = errors.New\n",
                  s,
                  "package a\n\nimport (\n\t\"errors\"\n\t\"strings\"\n)\n\nvar _ = "
                  "strings.ToUpper\nvar _ = errors.New\n"},
                 {"dotted paths after a blank line",
                  "package a\n\nimport (\n\t$0\"example.com/x\"\n\t\"fmt\"\n)\n",
                  s,
                  "package a\n\nimport (\n\t\"fmt\"\n\n\t\"example.com/x\"\n)\n",
                  {},
                  {},
                  true},
                 {"CRLF line breaks stay CRLF",
                  "package a\r\n\r\nimport (\r\n\t$0\"example.com/x\"\r\n\t\"fmt\" // f\r\n)\r\n",
                  s,
                  "package a\r\n\r\nimport (\r\n\t\"fmt\" // f\r\n\r\n\t\"example.com/x\"\r\n)\r\n",
                  {},
                  {},
                  true},
                 {"sorted: not offered",
                  "package a\n\nimport (\n\t$0\"errors\"\n\t\"strings\"\n)\n", std::nullopt, ""},
                 {"equal paths count as sorted",
                  "package a\n\nimport (\n\t$0\"fmt\"\n\t\"fmt\"\n)\n", std::nullopt, ""},
                 {"sorted groups with a blank line: not offered",
                  "package a\n\nimport (\n\t$0\"fmt\"\n\t\"os\"\n\n\t\"example.com/x\"\n)\n",
                  std::nullopt, ""},
                 {"a raw path takes part",
                  "package a\n\nimport (\n\t$0`strings`\n\t\"errors\"\n)\n",
                  s,
                  "package a\n\nimport (\n\t\"errors\"\n\t`strings`\n)\n",
                  {},
                  {},
                  true},
                 {"outside import declarations: not offered",
                  "package a\n\nimport (\n\t\"strings\"\n\t\"errors\"\n)\n\nvar $0x = 1\n",
                  std::nullopt, ""},
             });
}

// Builds findings by hand for the given specs. The result is a function because positions can be
// worked out only once the row's fixture exists, and it captures its own copy of `specs`, so it
// stays valid after this call returns. Each string is the source text of a spec, with its quotes
// and any name in front, as in `str "strings"`.
go_code_cmd::testing::DiagsOf unused(std::vector<std::string> specs) {
  return [specs](const CmdFixture& f) {
    std::vector<go_checker::Diag> out;
    // The findings keep the order of `specs`. The row about the shortest finding relies on that:
    // it lists the longer `str "strings"` first, so a command that simply took the first finding
    // would fail it.
    for (const std::string& s : specs)
      out.push_back(
          go_code_cmd::testing::diag_on<go_lang::ImportSpec>(f, go_checker::kUnusedImportId, s));
    return out;
  };
}

// The findings of the unused-import inspection itself.
std::vector<go_checker::Diag> inspected(const CmdFixture& f) {
  // Used where the finding has to come from the checker's own run; the packages a row imports must
  // then be available to it, which is why such rows also pass `kStd`.
  return go_code_cmd::testing::findings_of(f,
                                           std::make_shared<go_checkers::UnusedImportsChecker>());
}

// Package sources handed to the fixtures, so that imports of `errors`, `os` and `strings` can be
// resolved without a Go installation's library. Only the exported names and signatures matter; the
// functions do no work. A row that uses another name from these packages has to add it here.
const go_code_cmd::testing::Files kStd = {
    {"errors/errors.go", "package errors\n\nfunc New(s string) error { return nil }\n"},
    {"os/os.go", "package os\n\nfunc Exit(code int) {}\n"},
    {"strings/strings.go", "package strings\n\nfunc ToUpper(s string) string { return s }\n"}};

TEST(RemoveUnusedImportTest, Rows) {
  const std::string r = "Remove unused import";
  // The sources carry no caret mark, as the finding selects the spec. The caret afterwards goes to
  // the end of the spec before the removed one; if there is none, to the start of the next spec;
  // and if the whole declaration goes, to the code behind it. A trailing comment such as `// exit`
  // is removed with its spec. With the last spec the declaration goes too, and a single blank line
  // is left between the neighbors.
  check_rows(
      make_remove_unused_import(),
      {
          {"the middle spec: caret after the one before",
           "package a\n\nimport (\n\t\"errors\"\n\t\"os\" // exit\n\t\"strings\"\n)\n\nvar _ "
           "= strings.ToUpper\nvar _ = errors.New\n",
           r,
           "package a\n\nimport (\n\t\"errors\"$0\n\t\"strings\"\n)\n\nvar _ = "
           "strings.ToUpper\nvar _ = errors.New\n",
           {},
           unused({"\"os\""})},
          {"the first spec: caret at the start of the next",
           "package a\n\nimport (\n\t\"os\"\n\t\"strings\"\n)\n\nvar _ = strings.ToUpper\n",
           r,
           "package a\n\nimport (\n\t$0\"strings\"\n)\n\nvar _ = strings.ToUpper\n",
           {},
           unused({"\"os\""})},
          {"the only spec of a group: the declaration goes",
           "package a\n\nimport (\n\t\"os\"\n)\n\nvar x = 1\n",
           r,
           "package a\n\n$0var x = 1\n",
           {},
           unused({"\"os\""})},
          {"the only spec of one of two declarations, blank line kept",
           "package a\n\nimport \"strings\"\nimport \"os\"\n\nvar _ = strings.ToUpper\n",
           r,
           "package a\n\nimport \"strings\"\n\n$0var _ = strings.ToUpper\n",
           {},
           unused({"\"os\""})},
          {"CRLF line breaks stay CRLF",
           "package a\r\n\r\nimport \"strings\"\r\nimport \"os\"\r\n\r\nvar _ = "
           "strings.ToUpper\r\n",
           r,
           "package a\r\n\r\nimport \"strings\"\r\n\r\n$0var _ = strings.ToUpper\r\n",
           {},
           unused({"\"os\""}),
           true},
          {"the shortest of two findings",
           "package a\n\nimport (\n\t\"errors\"\n\tstr \"strings\"\n)\n",
           r,
           "package a\n\nimport (\n\t$0str \"strings\"\n)\n",
           {},
           unused({"str \"strings\"", "\"errors\""}),
           true},
          {"from the inspection's finding",
           "package a\n\nimport (\n\t\"errors\"\n\t\"os\"\n)\n\nvar _ = errors.New\n", r,
           "package a\n\nimport (\n\t\"errors\"$0\n)\n\nvar _ = errors.New\n", kStd, inspected},
          {"no finding: not offered", "package a\n\nimport \"os\"\n", std::nullopt, ""},
      });
}

TEST(RemoveUnusedImportsTest, Rows) {
  // The package's own check decides what is unused: the stand-ins give it the packages.
  const go_code_cmd::testing::Files& std = kStd;
  const std::string r = "Remove unused imports";
  // The finding makes the command available but does not limit it: the first row reports only
  // `os`, yet `errors` is removed as well because nothing uses it. `strings` stays for the sake of
  // `ToUpper`.
  check_rows(
      make_remove_unused_imports(),
      {
          {"every unused spec, also one without a finding",
           "package a\n\nimport (\n\t\"errors\"\n\t\"os\"\n\t\"strings\"\n)\n\nvar _ = "
           "strings.ToUpper\n",
           r, "package a\n\nimport (\n\t\"strings\"\n)\n\nvar _ = strings.ToUpper\n", std,
           unused({"\"os\""})},
          {"the only spec: the declaration goes", "package a\n\nimport \"os\"\n\nvar x = 1\n", r,
           "package a\n\nvar x = 1\n", std, unused({"\"os\""})},
      });
}

// These packages cover the kinds of names a dot import can bring in: functions, a type with a
// method, and a constant. `Builder` needs its `String` method so that `b.String()` resolves; being
// reached through a value, the method must not be qualified.
const go_code_cmd::testing::Files kStrings = {
    {"strings/strings.go",
     "package strings\n\nfunc ToUpper(s string) string { return s }\n\ntype Builder struct{ b "
     "[]byte }\n\nfunc (b *Builder) String() string { return \"\" }\n\nfunc Repeat(s string, n "
     "int) string { return s }\n"},
    {"unicode/utf8/utf8.go",
     "package utf8\n\nconst RuneError = '\\uFFFD'\n\nfunc RuneLen(r rune) int { return 0 }\n"},
    {"math/rand/rand.go", "package rand\n\nfunc Int() int { return 0 }\n"}};

// The caret has to be on the dot or on the path of a dot import; the `import` keyword and a plain
// import are refused.
TEST(RewriteDotImportTest, Rows) {
  const std::string r = "Rewrite dot import to a regular one";
  // Names served by the import get a qualifier, and a local `ToUpper` that hides the imported one
  // is left as it is. The qualifier is the package name if that is free, otherwise the name with
  // the first free number: with a parameter `strings` and a variable `strings1` in the way it
  // becomes `strings2`, which the import then has to spell out. A package-level `strings` blocks
  // the name even without a use nearby, because Go does not allow an import name in a file to
  // equal a name declared in its package.
  check_rows(
      make_rewrite_dot_import(),
      {
          {"functions and types are qualified",
           "package a\n\nimport $0. \"strings\"\n\nvar s = ToUpper(\"a\")\n\nfunc f() string "
           "{\n\tvar b Builder\n\tp := &Builder{}\n\treturn b.String() + p.String()\n}\n",
           r,
           "package a\n\nimport \"strings\"\n\nvar s = strings.ToUpper(\"a\")\n\nfunc f() "
           "string {\n\tvar b strings.Builder\n\tp := &strings.Builder{}\n\treturn b.String() "
           "+ p.String()\n}\n",
           kStrings},
          {"a local name in the way: the import gets a name",
           "package a\n\nimport . $0\"strings\"\n\nfunc f(strings int) string {\n\treturn "
           "ToUpper(\"a\")\n}\n",
           r,
           "package a\n\nimport strings1 \"strings\"\n\nfunc f(strings int) string "
           "{\n\treturn strings1.ToUpper(\"a\")\n}\n",
           kStrings},
          {"names taken one after another",
           "package a\n\nimport . $0\"strings\"\n\nvar strings1 = 1\n\nfunc f(strings int) "
           "string {\n\treturn ToUpper(\"a\")\n}\n",
           r,
           "package a\n\nimport strings2 \"strings\"\n\nvar strings1 = 1\n\nfunc f(strings "
           "int) string {\n\treturn strings2.ToUpper(\"a\")\n}\n",
           kStrings},
          {"a package-level name of the same name is in the way without a use near it",
           "package a\n\nimport . $0\"strings\"\n\nfunc strings() {}\n\nvar _ = ToUpper\n", r,
           "package a\n\nimport strings1 \"strings\"\n\nfunc strings() {}\n\nvar _ = "
           "strings1.ToUpper\n",
           kStrings},
          {"constants too",
           "package a\n\nimport $0. \"unicode/utf8\"\n\nvar n = RuneLen(RuneError)\n", r,
           "package a\n\nimport \"unicode/utf8\"\n\nvar n = utf8.RuneLen(utf8.RuneError)\n",
           kStrings},
          {"the package's own name, not the path's last element",
           "package a\n\nimport . $0\"math/rand\"\n\nvar n = Int()\n", r,
           "package a\n\nimport \"math/rand\"\n\nvar n = rand.Int()\n", kStrings},
          {"only what the import served: a local of the same name stays",
           "package a\n\nimport . $0\"strings\"\n\nfunc f() string {\n\tToUpper := func(s "
           "string) string { return s }\n\treturn ToUpper(Repeat(\"a\", 2))\n}\n",
           r,
           "package a\n\nimport \"strings\"\n\nfunc f() string {\n\tToUpper := func(s string) "
           "string { return s }\n\treturn ToUpper(strings.Repeat(\"a\", 2))\n}\n",
           kStrings},
          {"not on the import keyword", "package a\n\n$0import . \"strings\"\n\nvar _ = ToUpper\n",
           std::nullopt, "", kStrings},
          {"not on a plain import",
           "package a\n\nimport $0\"strings\"\n\nvar _ = strings.ToUpper\n", std::nullopt, "",
           kStrings},
          {"not for a package the project does not know", "package a\n\nimport . $0\"nowhere/x\"\n",
           std::nullopt, ""},
      });
}

// An external test package's dot import of the package under test.
TEST(RewriteDotImportTest, ExternalTestPackage) {
  go_proj::testing::ProjFixture proj;
  proj.write("a/a.go", "package a\n\nfunc F() int { return 1 }\n\ntype T struct{}\n");
  // The file lies in the same directory as `a/a.go` but belongs to the package `a_test`, so `F`
  // and `T` are visible only through the dot import. It uses one function and one type, and both
  // must be qualified.
  proj.write("a/a_ext_test.go",
             "package a_test\n\nimport . \"example.com/m/a\"\n\nvar x = F()\n\nvar t T\n");
  // The files are written before the sync, and the file and the snapshot are fetched after it, so
  // both see the finished project.
  ASSERT_TRUE(proj.sync());
  auto pf = proj.file("a/a_ext_test.go");
  // Stops the test here if the file is not part of the project, since `pf` is dereferenced from
  // the next line on.
  ASSERT_TRUE(pf);
  // One copy of the text serves two purposes: the caret offset is searched in it and the edits are
  // applied to it, so both refer to the same content.
  const std::string text = *pf->second.text();
  const go_proj::GoProjSnapshot snap = proj.snapshot();
  // The first `. ` in the text is the dot of the import, which is one of the places where the
  // command is offered.
  const go_code_cmd::CmdCtx ctx{
      snap, pf->first, pf->second, {static_cast<std::uint32_t>(text.find(". ")), 0}};
  go_code_cmd::CodeCmdRegistry reg;
  reg.register_cmd(make_rewrite_dot_import());
  // Goes through the registry in two steps, as the id and arguments passed to `exec` are those of
  // the offered action. No findings are needed, because this command works from the caret.
  auto offered = reg.provide_actions(ctx, {}, nullptr);
  ASSERT_EQ(offered.actions.size(), 1u);
  auto out = reg.exec(ctx, offered.actions[0].id, offered.actions[0].args.get());
  ASSERT_TRUE(out) << out.error().message;
  // Edits are stored by file URL; `at` throws if the test file has none, which fails the test
  // instead of comparing unchanged text.
  EXPECT_EQ(go_code_cmd::testing::apply_line_edits(text, out->edits.at(pf->second.url())),
            "package a_test\n\nimport \"example.com/m/a\"\n\nvar x = a.F()\n\nvar t a.T\n");
}

// Every file of the package gets an entry; only the document changes.
TEST(RemoveUnusedImportsTest, EditsEveryFileOfThePackage) {
  // The second file also imports `os` without using it. That makes the test meaningful: a command
  // that cleaned the whole package would produce edits for `a/b.go` too.
  CmdFixture f("package a\n\nimport \"os\"\n\nvar x = 1\n",
               {{"a/b.go", "package a\n\nimport \"os\"\n\nvar y = 2\n"}}, kStd);
  auto cmd = make_remove_unused_imports();
  const auto actions = f.actions(cmd, inspected(f));
  // An assertion that ends the test, because `actions[0]` is read right after it.
  ASSERT_EQ(actions.size(), 1u);
  auto out = f.exec(cmd, actions[0]);
  ASSERT_TRUE(out) << out.error().message;
  // One entry for the document and one for `a/b.go`, so an entry alone does not mean that a file
  // changes.
  EXPECT_EQ(out->edits.size(), 2u);
  EXPECT_EQ(f.after(*out), "package a\n\nvar x = 1\n");
  // The document's own edits are covered by the comparison above, so it is skipped here; for the
  // other file the list must be present but empty.
  for (const auto& [url, edits] : out->edits)
    if (url != f.ctx().file.url()) {
      EXPECT_TRUE(edits.empty()) << url.as_str();
    }
}

}  // namespace
}  // namespace imports_tests
}  // namespace qelvish::go_code_cmds
