/*
 * Checks the editing of import declarations by comparing whole file texts before and after. A
 * source text is parsed, the tree is edited, and the nodes the edit touched are handed to the
 * formatter, whose result is read back from the same root. Editing and layout are separate steps,
 * so a node missing from the relayout list would show up as wrong text. Sorting and adding have a
 * helper and a table each, and the order of paths behind them is also tested directly.
 */
#include "go/code_mods/imports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/fmt/format.hpp"
#include "go/lang/tests/view_fixture.hpp"

namespace qelvish::go_code_mods::imports {
namespace {

using core::StNode;

// The file's first import declaration sorted and laid out again.
std::string sorted(const std::string& src) {
  StNode root = go_lang::testing::parse_root<StNode>(src);
  auto decl = go_lang::testing::find<go_lang::ImportDecl>(root);
  // The texts in angle brackets stand for failures. They match no expected text, so the comparison
  // fails and prints what went wrong.
  if (!decl) return "<no import>";
  std::vector<StNode> relayout;
  sort_import_specs(*decl, relayout);
  // Sorting must ask for one node to be laid out again. EXPECT is used because a function that
  // returns a string cannot use ASSERT.
  EXPECT_EQ(relayout.size(), 1u);
  if (auto done = go_fmt::format_node(root, relayout); !done) return "<fmt failed>";
  return root.text();
}

// Both texts are complete files, so a change outside the import declaration fails the case too.
struct Case {
  const char* name;
  std::string src, want;
};

TEST(SortImportSpecsTest, Table) {
  // For the raw path row the order goes by the path without its quotes: fmt precedes os, although
  // a backquote sorts after a double quote as a character. A comment that belongs to no spec has
  // nothing to move with and ends up at the top of the group.
  const std::vector<Case> cases = {
      {"one line becomes a group", "package p\n\nimport \"os\"\n",
       "package p\n\nimport (\n\t\"os\"\n)\n"},
      {"std before dotted, blank line between",
       "package p\n\nimport (\n\t\"fmt\"\n\t\"example.com/x\"\n\t\"os\"\n)\n",
       "package p\n\nimport (\n\t\"fmt\"\n\t\"os\"\n\n\t\"example.com/x\"\n)\n"},
      {"only dotted", "package p\n\nimport (\n\t\"b.org/y\"\n\t\"a.org/x\"\n)\n",
       "package p\n\nimport (\n\t\"a.org/x\"\n\t\"b.org/y\"\n)\n"},
      {"prefix first", "package p\n\nimport (\n\t\"os/exec\"\n\t\"os\"\n)\n",
       "package p\n\nimport (\n\t\"os\"\n\t\"os/exec\"\n)\n"},
      {"equal paths go by name, as gofmt sorts them",
       "package p\n\nimport (\n\tb \"fmt\"\n\ta \"fmt\"\n\t\"errors\"\n)\n",
       "package p\n\nimport (\n\t\"errors\"\n\ta \"fmt\"\n\tb \"fmt\"\n)\n"},
      {"raw path", "package p\n\nimport (\n\t\"os\"\n\t`fmt`\n)\n",
       "package p\n\nimport (\n\t`fmt`\n\t\"os\"\n)\n"},
      {"comments move with their specs",
       "package p\n\nimport (\n\t// files\n\t\"os\" // os\n\t\"fmt\" /* f */\n)\n",
       "package p\n\nimport (\n\t\"fmt\" /* f */\n\t// files\n\t\"os\" // os\n)\n"},
      {"a group on one line", "package p\n\nimport (\"os\"; \"fmt\")\n",
       "package p\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n"},
      {"blank lines between groups fold into the dotted split",
       "package p\n\nimport (\n\t\"os\"\n\n\t\"fmt\"\n\n\t\"a.org/x\"\n)\n",
       "package p\n\nimport (\n\t\"fmt\"\n\t\"os\"\n\n\t\"a.org/x\"\n)\n"},
      {"the declaration's own comment stays in front of it",
       "package p\n\n// imports\nimport (\n\t\"os\"\n\t\"fmt\"\n)\n",
       "package p\n\n// imports\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n"},
      {"a comment of no spec is kept",
       "package p\n\nimport (\n\t\"os\"\n\t\"fmt\"\n\t// \"strings\"\n)\n",
       "package p\n\nimport (\n\t// \"strings\"\n\t\"fmt\"\n\t\"os\"\n)\n"},
      {"a dotted spec with a comment gets the blank line above the comment",
       "package p\n\nimport (\n\t// x\n\t\"a.org/x\"\n\t\"os\"\n)\n",
       "package p\n\nimport (\n\t\"os\"\n\n\t// x\n\t\"a.org/x\"\n)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(c.src), c.want) << c.name;
}

// The order is strict, as sorting requires: equal paths, or two missing ones, are not less in
// either direction. A missing path precedes a present one. "zz" precedes "a.b" although z comes
// after a, because paths with a dot form the second group.
TEST(SortImportSpecsTest, PathOrder) {
  EXPECT_TRUE(spec_path_less(std::nullopt, "a"));
  EXPECT_FALSE(spec_path_less("a", std::nullopt));
  EXPECT_FALSE(spec_path_less(std::nullopt, std::nullopt));
  EXPECT_TRUE(spec_path_less("zz", "a.b"));
  EXPECT_TRUE(spec_path_less("a", "ab"));
  EXPECT_FALSE(spec_path_less("ab", "ab"));
}

// The file after add_imports (and, with `sort`, sort_import_specs of the receiving
// declaration), laid out again.
std::string inserted(const std::string& src, std::vector<NewImport> add, bool sort) {
  StNode root = go_lang::testing::parse_root<StNode>(src);
  // Returns the declaration that received the specs, which is the one to sort or lay out next.
  auto decl = add_imports(root, std::move(add));
  // Without a receiving declaration there is nothing to lay out, so the text is returned as the
  // tree has it.
  if (!decl) return root.text();
  std::vector<StNode> relayout;
  // Sorting fills the list itself. Without it the declaration is added by hand, since the inserted
  // specs still need their line breaks and tabs.
  if (sort)
    sort_import_specs(*decl, relayout);
  else
    relayout.push_back(decl->node());
  if (auto done = go_fmt::format_node(root, relayout); !done) return "<fmt failed>";
  return root.text();
}

TEST(AddImportsTest, Table) {
  // With sort false the row shows where add_imports alone places a spec; with sort true it shows
  // the result of both steps together.
  struct Row {
    const char* name;
    std::string src;
    std::vector<NewImport> add;
    bool sort;
    std::string want;
  };
  // In the unsorted block, fmt goes between bufio and os, and q.org/a goes before q.org/z in the
  // dotted run, while the comment on os stays on its line. If the block has no run of the right
  // kind, a blank line and a new run are put at the end. With two declarations, bytes joins os in
  // the first and the second keeps its one-line form.
  const std::vector<Row> rows = {
      {"nothing to add leaves the file alone",
       "package p\n\nfunc f() {}\n",
       {},
       false,
       "package p\n\nfunc f() {}\n"},
      {"a file without imports gets a group after the package clause",
       "package p\n\nfunc f() {}\n",
       {{"fmt", std::nullopt}, {"os", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n\nfunc f() {}\n"},
      {"a file with only a package clause",
       "package p\n",
       {{"fmt", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"fmt\"\n)\n"},
      {"a single import becomes a group, the new spec in its sorted place",
       "package p\n\nimport \"os\"\n\nvar _ = os.Args\n",
       {{"fmt", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n\nvar _ = os.Args\n"},
      {"an alias is written before the path",
       "package p\n\nimport \"os\"\n",
       {{"strings", "str"}},
       false,
       "package p\n\nimport (\n\t\"os\"\n\tstr \"strings\"\n)\n"},
      {"only the first of two declarations receives specs",
       "package p\n\nimport \"os\"\nimport \"fmt\"\n",
       {{"bytes", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"bytes\"\n\t\"os\"\n)\n\nimport \"fmt\"\n"},
      {"without sorting the block: a new import goes into the run of its kind, in order",
       "package p\n\nimport (\n\t\"bufio\"\n\t\"os\" // os\n\n\t\"q.org/z\"\n)\n",
       {{"fmt", std::nullopt}, {"q.org/a", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"bufio\"\n\t\"fmt\"\n\t\"os\" // "
       "os\n\n\t\"q.org/a\"\n\t\"q.org/z\"\n)\n"},
      {"no run of its kind: a run of its own at the end",
       "package p\n\nimport (\n\t\"os\"\n)\n",
       {{"q.org/a", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"os\"\n\n\t\"q.org/a\"\n)\n"},
      {"an import the file has already is not repeated",
       "package p\n\nimport (\n\t\"os\"\n)\n",
       {{"os", std::nullopt}},
       false,
       "package p\n\nimport (\n\t\"os\"\n)\n"},
      {"sorted: each new import lands in its group, comments stay with their specs",
       "package p\n\nimport (\n\t// files\n\t\"os\" // os\n\n\t\"q.org/z\" // z\n)\n",
       {{"fmt", std::nullopt}, {"q.org/a", "qa"}},
       true,
       "package p\n\nimport (\n\t\"fmt\"\n\t// files\n\t\"os\" // os\n\n\tqa \"q.org/a\"\n"
       "\t\"q.org/z\" // z\n)\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(inserted(r.src, r.add, r.sort), r.want) << r.name;
}

}  // namespace
}  // namespace qelvish::go_code_mods::imports
