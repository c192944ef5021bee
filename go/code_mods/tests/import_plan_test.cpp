// Import planning against a small workspace: the definitions of the target file come from name
// resolution, the rules from the project's packages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "go/code_mods/imports.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/code_mods/tests/mods_fixture.hpp"
#include "go/fmt/format.hpp"

namespace qelvish::go_code_mods {
namespace {

using testing::ModsFixture;

// Has to equal the module path ModsFixture is built with, because write() puts files into that
// module. With another value mpath() would name packages the workspace does not have.
constexpr std::string_view kM = "example.com/m";

std::string mpath(std::string_view rel) {
  return std::string(kM) + "/" + std::string(rel);
}

// Holds one workspace for the whole suite, built once and then read by the tests; none of them
// writes to it after sync(). A new row may therefore need new files in SetUpTestSuite, and these
// must not disturb the import graph the other rows rely on.
class ImportPlanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    // The folder and the package name are the same here, so "log" becomes log/log.go with "package
    // log". A bare package clause is enough, as planning needs the packages' names and not their
    // contents.
    for (const char* p : {"strings", "bytes", "math", "fmt", "log", "os"})
      f_->write_std(std::string(p) + "/" + p + ".go", std::string("package ") + p + "\n");
    f_->write_std("internal/poll/poll.go", "package poll\n");
    // The target file has one import of each form: aliased, dot, blank and plain. Its variables
    // log and log1 occupy two names, so a candidate called log has to go on to log2.
    f_->write(
        "a/a.go",
        "package a\n\nimport (\n\tstr \"strings\"\n\t. \"bytes\"\n\t_ \"math\"\n\t\"fmt\"\n)\n\n"
        "var log, log1 = 1, 2\n\nvar _, _ = str.ToUpper, fmt.Println\n");
    // Two test files in one folder give two different packages: "package a" is the Test kind and
    // "package a_test" the TestPack kind. The rows pass these kinds explicitly.
    f_->write("a/a_test.go", "package a\n");
    f_->write("a/ext_test.go", "package a_test\n");
    f_->write("a/internal/in/in.go", "package in\n");
    f_->write("x/x.go", "package x\n");
    f_->write("y/x/x.go", "package x\n");
    // b imports a and c imports b. An import of b into a closes a cycle directly, and an import of
    // c closes it through b.
    f_->write("b/b.go", "package b\n\nimport \"example.com/m/a\"\n\nvar _ = a.X\n");
    f_->write("c/c.go", "package c\n\nimport \"example.com/m/b\"\n\nvar _ = b.X\n");
    f_->write("d/internal/q/q.go", "package q\n");
    f_->write("cmd/tool/main.go", "package main\n\nfunc main() {}\n");
    f_->write("onlytest/o_test.go", "package onlytest\n");
    // The folder is called named but the package is called other, which tells a lookup of the
    // declared name from a guess by the last path element.
    f_->write("named/n.go", "package other\n");
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }

  // The plan for new code at file level of `rel` (a file of the package of `pid`).
  static ImportChanges plan(const std::string& rel, const GoPackId& pid,
                            const std::vector<ImportCandidate>& cands) {
    // The pair found here is the package and the file in it; both are needed to collect the names
    // that are in scope.
    auto pf = f_->proj().file(rel);
    if (!pf) {
      // ASSERT macros return void and cannot be used in a function with a result, so a missing
      // file is recorded as a failure and an empty plan goes back to the caller.
      ADD_FAILURE() << "no file " << rel;
      return {};
    }
    const go_proj::GoProjSnapshot snap = f_->snapshot();
    const go_proj::ProjStubProvider stubs = snap.stub_provider();
    // These definitions tell the planner which names are taken and which imports exist, while the
    // snapshot passed next to them supplies the package rules.
    const std::vector<Def> defs = collect_scope_names(stubs, pf->first, pf->second);
    return plan_imports(snap, pid, defs, cands);
  }

  static ModsFixture* f_;
};
ModsFixture* ImportPlanTest::f_ = nullptr;

// One planning case. Fields left out are still checked: an empty want_new demands no new import,
// and an empty want_refused demands that ok() is true. want_names is weaker, since it looks at
// just the paths it lists.
struct PlanRow {
  const char* name;
  std::string file = "a/a.go";
  std::optional<GoPackId> pid;  // default: the Prod package of the file's folder
  std::vector<ImportCandidate> cands;
  // Order counts, as the whole vector is compared. A missing alias means the import is written
  // without a name, while {"log", "log2"} asks for an explicit one.
  std::vector<NewImport> want_new;
  // path -> qualifier; none: the plan must not know the path.
  std::vector<std::pair<std::string, std::optional<std::string>>> want_names;
  std::vector<std::pair<std::string, ImportRefusal>> want_refused;
};

// Runs every row through plan() and compares new imports, qualifiers and refusals. For the two
// packages called x, the candidates arrive as y/x, x, but numbering follows path order:
// example.com/m/x sorts first and keeps x, and example.com/m/y/x becomes x1.
TEST_F(ImportPlanTest, Table) {
  const GoPackId a{mpath("a"), GoPackKind::Prod};
  const std::vector<PlanRow> rows = {
      {.name = "no candidates: existing imports, own package and builtin only",
       .want_names = {{"strings", "str"},
                      {"fmt", "fmt"},
                      {mpath("a"), ""},
                      {"builtin", ""},
                      {"bytes", std::nullopt},
                      {"math", std::nullopt}}},
      {.name = "an import under an explicit name is reused under it",
       .cands = {{"strings", "strings", false}},
       .want_names = {{"strings", "str"}}},
      {.name = "the own package and builtin need no import",
       .cands = {{mpath("a"), "a", false}, {"builtin", "builtin", false}},
       .want_names = {{mpath("a"), ""}, {"builtin", ""}}},
      {.name = "a dot import is no qualifier: the package is imported again",
       .cands = {{"bytes", "bytes", false}},
       .want_new = {{"bytes", std::nullopt}},
       .want_names = {{"bytes", "bytes"}}},
      {.name = "a blank import does not import the name",
       .cands = {{"math", "math", false}},
       .want_new = {{"math", std::nullopt}},
       .want_names = {{"math", "math"}}},
      {.name = "a name bound in the file gets the first free number",
       .cands = {{"log", "log", false}},
       .want_new = {{"log", "log2"}},
       .want_names = {{"log", "log2"}}},
      {.name = "two packages of one name: the second in path order is numbered",
       .cands = {{mpath("y/x"), "x", false}, {mpath("x"), "x", false}},
       .want_new = {{mpath("x"), std::nullopt}, {mpath("y/x"), "x1"}},
       .want_names = {{mpath("x"), "x"}, {mpath("y/x"), "x1"}}},
      {.name = "a package whose name differs from its folder keeps its declared name",
       .cands = {{mpath("named"), "other", false}},
       .want_new = {{mpath("named"), std::nullopt}},
       .want_names = {{mpath("named"), "other"}}},
      {.name = "an unknown name is imported as unknown",
       .cands = {{"q.org/zz", "", false}},
       .want_new = {{"q.org/zz", "unknown"}}},
      {.name = "new imports ascend by path, one per path",
       .cands = {{"q.org/bc", "bc", false},
                 {"q.org/b/c", "c", false},
                 {"q.org/b", "b", false},
                 {"q.org/b", "b", false}},
       .want_new = {{"q.org/b", std::nullopt},
                    {"q.org/b/c", std::nullopt},
                    {"q.org/bc", std::nullopt}}},
      {.name = "an in-package test file refers to its package unqualified",
       .file = "a/a_test.go",
       .pid = GoPackId{mpath("a"), GoPackKind::Test},
       .cands = {{mpath("a"), "a", false}},
       .want_names = {{mpath("a"), ""}}},
      {.name = "import cycle: a package that imports the target",
       .cands = {{mpath("b"), "b", false}, {"os", "os", false}},
       .want_new = {{"os", std::nullopt}},
       .want_names = {{mpath("b"), std::nullopt}},
       .want_refused = {{mpath("b"), ImportRefusal::Cycle}}},
      {.name = "import cycle through another package",
       .cands = {{mpath("c"), "c", false}},
       .want_refused = {{mpath("c"), ImportRefusal::Cycle}}},
      {.name = "an external test package may import what imports its package",
       .file = "a/ext_test.go",
       .pid = GoPackId{mpath("a"), GoPackKind::TestPack},
       .cands = {{mpath("c"), "c", false}, {mpath("a"), "a", false}},
       .want_new = {{mpath("a"), std::nullopt}, {mpath("c"), std::nullopt}}},
      {.name = "internal below the target's own tree",
       .cands = {{mpath("a/internal/in"), "in", false}},
       .want_new = {{mpath("a/internal/in"), std::nullopt}}},
      {.name = "internal of another tree",
       .cands = {{mpath("d/internal/q"), "q", false}},
       .want_refused = {{mpath("d/internal/q"), ImportRefusal::Internal}}},
      {.name = "internal of the standard library",
       .cands = {{"internal/poll", "poll", false}},
       .want_refused = {{"internal/poll", ImportRefusal::Internal}}},
      {.name = "a main package",
       .cands = {{mpath("cmd/tool"), "main", false}},
       .want_refused = {{mpath("cmd/tool"), ImportRefusal::MainPack}}},
      {.name = "a package of test files only",
       .cands = {{mpath("onlytest"), "onlytest", false}},
       .want_refused = {{mpath("onlytest"), ImportRefusal::TestOnly}}},
  };
  for (const PlanRow& r : rows) {
    SCOPED_TRACE(r.name);
    // Cuts the file name off, so "a/a.go" gives "a" and the default package example.com/m/a. The
    // file path needs a slash for this to yield a folder.
    const std::string dir = r.file.substr(0, r.file.rfind('/'));
    const ImportChanges p =
        plan(r.file, r.pid.value_or(GoPackId{mpath(dir), GoPackKind::Prod}), r.cands);
    EXPECT_EQ(p.new_imports, r.want_new);
    for (const auto& [path, want] : r.want_names) {
      // The key names the imported package, which is why it is of the Prod kind even in rows where
      // the importing package is Test or TestPack.
      auto it = p.names.find(GoPackId{path, GoPackKind::Prod});
      // Keeps two results apart: no entry gives nullopt, and an entry with an empty qualifier
      // gives "", meaning the package is referred to unqualified. The explicit optional is needed
      // because nullopt and a string have no common type.
      const std::optional<std::string> got =
          it == p.names.end() ? std::nullopt : std::optional<std::string>(it->second);
      EXPECT_EQ(got, want) << path;
    }
    // Refusals are turned into pairs so that they compare directly with the table, in order.
    std::vector<std::pair<std::string, ImportRefusal>> refused;
    for (const RefusedImport& x : p.refused) refused.emplace_back(x.path, x.why);
    EXPECT_EQ(refused, r.want_refused);
    // A refusal makes the plan not ok but does not stop the other candidates: in the row with b
    // and os, os is still planned while b is refused.
    EXPECT_EQ(p.ok(), r.want_refused.empty());
  }
  (void)a;
}

TEST_F(ImportPlanTest, CommandCandidatesSkipBuiltinAndUnknownPaths) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  const std::vector<ImportCandidate> got = pack_import_candidates(
      snap, std::vector<std::string>{"builtin", "fmt", mpath("named"), "q.org/none"});
  // The order differs from the request: example.com/m/named comes before fmt, as in ascending path
  // order. The name "other" comes from the package clause.
  const std::vector<ImportCandidate> want = {{mpath("named"), "other", false},
                                             {"fmt", "fmt", false}};
  EXPECT_EQ(got, want);

  auto pf = f_->proj().file("a/a.go");
  ASSERT_TRUE(pf);
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  const std::vector<Def> defs = collect_scope_names(stubs, pf->first, pf->second);
  // Starts from paths instead of candidates and covers three outcomes at once: fmt is already
  // imported by a/a.go and adds nothing, named is new, and onlytest is refused.
  const ImportChanges p =
      plan_pack_imports(snap, GoPackId{mpath("a"), GoPackKind::Prod}, defs,
                        std::vector<std::string>{"fmt", mpath("named"), mpath("onlytest")});
  EXPECT_EQ(p.new_imports, (std::vector<NewImport>{{mpath("named"), std::nullopt}}));
  // Must stop the test on a mismatch, because the next lines index the first element.
  ASSERT_EQ(p.refused.size(), 1u);
  EXPECT_EQ(p.refused[0].path, mpath("onlytest"));
  EXPECT_EQ(p.refused[0].why, ImportRefusal::TestOnly);
}

// The importer must be at or below the folder that holds the last "internal" element. For
// a/b/internal/c that folder is a/b, so a/b/x/y passes, while a and a/bc fail: the match is by
// whole elements, not by characters. In a/b/internal/c/internal/d the second "internal" decides,
// which shuts out a/b/internal/x. The element "internals" does not count.
TEST(InternalImportTest, Rule) {
  struct Row {
    std::string_view importer, path;
    bool ok;
  };
  const Row rows[] = {
      {"a/b", "a/b/internal/c", true},
      {"a/b/x/y", "a/b/internal/c", true},
      {"a/bc", "a/b/internal/c", false},
      {"a", "a/b/internal/c", false},
      {"a/b", "a/b/internal", true},
      {"a/x", "a/b/internal", false},
      {"fmt", "internal/poll", true},
      {"example.com/m", "internal/poll", false},
      {"a/b/internal/x", "a/b/internal/c/internal/d", false},
      {"a/b/internal/c", "a/b/internal/c/internal/d", true},
      {"z", "a/internals/x", true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(internal_import_allowed(r.importer, r.path), r.ok) << r.importer << " -> " << r.path;
}

// Without rules the planner still works from the definitions alone, and a clash with any kind
// of definition (not only imports) numbers the name.
TEST(CalcImportChangesTest, NamesTakenByAnyDefinition) {
  const GoPackId pid{"p", GoPackKind::Prod};
  // A function takes strings and a label takes strings1, so the first free name is strings2.
  const std::vector<Def> defs = {
      Def(Def::Func{{"p", GoPackKind::Prod}, "strings"}),
      Def(Def::Label{"strings1", url::Url::parse_own("file:///p/p.go"), core::NodeId()})};
  const std::vector<ImportCandidate> cands = {{"strings", "strings", false}};
  const ImportChanges p = calc_import_changes(pid, defs, cands);
  EXPECT_EQ(p.new_imports, (std::vector<NewImport>{{"strings", "strings2"}}));
  // Guards the next line, which dereferences the result of find() without a check.
  ASSERT_TRUE(p.names.contains(GoPackId{"strings", GoPackKind::Prod}));
  EXPECT_EQ(p.names.find(GoPackId{"strings", GoPackKind::Prod})->second, "strings2");
  EXPECT_TRUE(p.ok());
}

// A file that gained an import and lost the user of another: the unused spec goes, the rest is
// sorted; a declaration left empty goes with its comment.
TEST(UpdateImportsTest, RemovesUnusedAndSorts) {
  ModsFixture f;
  f.write_std("fmt/fmt.go", "package fmt\n\nfunc Sprint(a ...any) string { return \"\" }\n");
  f.write("x/x.go", "package x\n\nvar V = 1\n");
  f.write_std("strings/strings.go", "package strings\n");
  // x is used here without an import, and strings is imported without a use. The test adds the
  // first itself and leaves the second to update_imports.
  f.write("u/u.go",
          "package u\n\nimport (\n\t\"strings\"\n\t\"fmt\"\n)\n\nvar _ = fmt.Sprint\n\n"
          "var _ = x.V\n");
  f.write("u/v.go", "package u\n\n// text\nimport \"strings\"\n\nvar V = 1\n");
  ASSERT_TRUE(f.sync());
  auto pf = f.proj().file("u/u.go");
  ASSERT_TRUE(pf);
  const go_proj::GoProjSnapshot snap = f.snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  const url::Url u = f.proj().url("u/u.go"), v = f.proj().url("u/v.go");
  // File by file, and both files of the package with one checker.
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "together" : "one by one");
    // Converted inside the loop because a pass edits the trees in place; the second pass has to
    // begin with the unused and unsorted imports again.
    const go_lang::StGoPack pack = pf->first.convert_to_st();
    const core::StNode uroot = pack.file_by_url(u)->ast();
    // The spec has to be in the tree before update_imports runs, which then keeps it because x.V
    // uses it.
    ASSERT_TRUE(add_imports(uroot, {{"example.com/m/x", std::nullopt}}));
    const std::vector<url::Url> urls = {u, v};
    // Runs parallel to urls: reprint[i] collects the nodes of urls[i] that need a new layout. Both
    // variants below fill it the same way, so one check serves them.
    std::vector<std::vector<core::StNode>> reprint(urls.size());
    if (together)
      update_imports(stubs, pack, urls, reprint);
    else
      for (std::size_t i = 0; i < urls.size(); ++i)
        update_imports(stubs, pack, urls[i], reprint[i]);
    // Layout is a separate step after the edit, and the texts below are compared only once it has
    // succeeded for both files.
    for (std::size_t i = 0; i < urls.size(); ++i)
      ASSERT_TRUE(go_fmt::format_node(pack.file_by_url(urls[i])->ast(), reprint[i]));
    EXPECT_EQ(uroot.text(),
              "package u\n\nimport (\n\t\"fmt\"\n\n\t\"example.com/m/x\"\n)\n\n"
              "var _ = fmt.Sprint\n\nvar _ = x.V\n");
    // strings was the sole spec of this declaration, so the keyword and the "// text" comment
    // disappear along with it.
    EXPECT_EQ(pack.file_by_url(v)->ast().text(), "package u\n\nvar V = 1\n");
  }
}

}  // namespace
}  // namespace qelvish::go_code_mods
