/*
 * Parses short Go sources, edits their syntax trees and compares the resulting text character by
 * character, so spaces, tabs and newlines count as much as the code. A typical insertion finds a
 * node by type and text, builds a fragment with the factory against the same model, wraps it with
 * CommentedNode::collect, hands it to a ScList and reads the whole text again. Some checks compare
 * child nodes instead, because a semicolon token can have empty text and then leaves no trace in
 * the full text. Later tests cover imports and the factory itself, including the texts it must
 * refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core/tests/fatal_matchers.hpp"
#include "go/lang/comments/commented_node.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/factory/parse_check.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/lang/tests/view_fixture.hpp"

namespace qelvish::go_lang {
namespace {

using core::StNode;
using testing::find;
using testing::find_token;
using testing::parse_root;

// The text is read from the model behind the root, so it shows edits made through other nodes of
// the same tree.
std::string full(const StNode& root) {
  return *root.model().full_text();
}

// The texts of a token list, "\n" written as ⏎ and empty texts as <;>.
std::string texts(const std::vector<StNode>& nodes) {
  std::string out;
  for (const StNode& n : nodes) {
    // The separator depends on `out` being non-empty. This works even when the first node has
    // empty text, because that node is written as <;> below.
    if (!out.empty()) out += '|';
    std::string t = n.text();
    if (t.empty()) t = "<;>";
    // ⏎ takes several bytes in UTF-8, so it is appended as a string and not as a char.
    for (char c : t) out += c == '\n' ? std::string("⏎") : std::string(1, c);
  }
  return out;
}
std::string child_texts(const StNode& n) {
  return texts(n.children().collect());
}

// ---- comment attachment ----

struct CollectCase {
  // `elem` is the exact text of the node to look up; `before` and `after` are the expected
  // attached nodes in the notation of texts().
  std::string src, elem, before, after;
};

// Comments directly above an element belong to it together with the whitespace between, and a
// blank line ends the group: with "// a", a blank line and "// b" above f, only "// b|⏎" is
// collected. A comment on the same line goes to the element before it, so in the last case "// t"
// belongs to a() and b() gets nothing.
TEST(CommentedNodeTest, Collect) {
  const std::vector<CollectCase> cases = {
      {"package p\n// a\n// b\nfunc f() {}\n", "func f() {}", "// a|⏎|// b|⏎", ""},
      {"package p\n// a\n\nfunc f() {}\n", "func f() {}", "", ""},
      {"package p\n// a\n\n// b\nfunc f() {}\n", "func f() {}", "// b|⏎", ""},
      {"package p\nfunc f() {\n\t// c\n\tx() // t\n}\n", "x()", "// c|⏎\t", " |// t"},
      {"package p\nfunc f() {\n\tx() /* a */ /* b */\n}\n", "x()", "", " |/* a */| |/* b */"},
      {"package p\nfunc f() {\n\tx() \n}\n", "x()", "", ""},
      {"package p\nvar v = 1\n/*c*/var x = 1\n", "var x = 1", "/*c*/", ""},
      {"package p\n/* a\n b */\nfunc f() {}\n", "func f() {}", "/* a⏎ b */|⏎", ""},
      {"package p\nfunc f() {\n\ta() // t\n\tb()\n}\n", "b()", "", ""},
  };
  for (const auto& c : cases) {
    StNode root = parse_root<StNode>(c.src);
    std::optional<StNode> elem;
    // Nested nodes can share one text, as a statement `x()` and the call expression in it do. The
    // break keeps the first match of the walk.
    for (auto d = root.descendants(); auto n = d.next();)
      if (!n->is_token() && n->text() == c.elem) {
        elem = *n;
        break;
      }
    ASSERT_TRUE(elem) << c.src;
    CommentedNode g = CommentedNode::collect(*elem);
    std::string before = texts(g.before);
    EXPECT_EQ(before, c.before) << c.src;
    EXPECT_EQ(texts(g.after), c.after) << c.src;
  }
}

// The empty group gets a newline after `(`, and the spec gets its own empty semicolon and newline.
// The children are compared because the full text would not show whether that semicolon is there.
TEST(ScListTest, AppendImportSpecToEmptyGroup) {
  StNode root = parse_root<StNode>("package p\nimport ()\n");
  auto decl = find<ImportDecl>(root);
  auto spec = factory::mk_import(root.model(), "fmt");
  ASSERT_TRUE(spec);
  ScList::of_parens(decl->node()).append_import_spec(CommentedNode::collect(spec->node()));
  EXPECT_EQ(child_texts(decl->node()), "import| |(|⏎|\"fmt\"|<;>|⏎|)");
}

// The blank after `{` ends up in front of B(), a newline goes in before it, and A moves to a line
// of its own: "{ A }" becomes "{\n B()\nA }".
TEST(ScListTest, InsertBeforeFirstInterfaceElement) {
  StNode root = parse_root<StNode>("package p\ntype I interface{ A }\n");
  auto intfc = find<IntfcType>(root);
  auto first = child<IntfcElem>(intfc->node());
  auto field = factory::mk_type(root.model(), "interface{ B() }");
  ASSERT_TRUE(field);
  auto elem = child<IntfcElem>(field->node());
  // An interface element is made by parsing a whole interface type and taking its element out. It
  // must be detached first, since insertion requires a node without a parent.
  elem->node().detach();
  ScList::of_block(intfc->node())
      .insert_before<IntfcElem>(first, CommentedNode::collect(elem->node()));
  EXPECT_EQ(full(root), "package p\ntype I interface{\n B()\nA }\n");
}

// The old group runs from "// old" up to a(), including the line break and tab between them. The
// tab before the comment and the newline after a() lie outside it, so c() takes over both the
// indentation and the separator.
TEST(CommentedNodeTest, ReplaceKeepsTheSeparator) {
  StNode root = parse_root<StNode>("package p\nfunc f() {\n\t// old\n\ta()\n\tb()\n}\n");
  auto a = find<ExprStmt>(root, "a()");
  auto repl = factory::mk_stmt(root.model(), "c()");
  ASSERT_TRUE(repl);
  CommentedNode old = CommentedNode::collect(a->node());
  CommentedNode::replace(old, CommentedNode::collect(repl->node()));
  EXPECT_EQ(full(root), "package p\nfunc f() {\n\tc()\n\tb()\n}\n");
  // Both the replaced statement and its comment must leave the tree, otherwise the old group could
  // not be inserted elsewhere.
  EXPECT_FALSE(old.node.parent());
  EXPECT_FALSE(old.before.front().parent());
}

// The steps depend on their order: the insertion must fail while a() is still attached, and the
// two later removals must fail because the first one has already detached it.
TEST(CommentedNodeTest, Failures) {
  StNode root = parse_root<StNode>("package p\nfunc f() {\n\ta()\n}\n");
  auto a = find<ExprStmt>(root, "a()");
  CommentedNode g = CommentedNode::collect(a->node());
  EXPECT_FATAL(ScList::of_block(find<BlockStmt>(root)->node()).insert_before<Stmt>(std::nullopt, g),
               "assertion failed: self.node.parent().is_none()");
  g.remove<Stmt>();
  EXPECT_FATAL(g.remove<Stmt>(), "Should have a parent");
  EXPECT_FATAL(g.remove_attached(), "assertion failed: self.node.parent().is_some()");
  auto fn = find<FnDecl>(root);
  // This node still has a parent, so what fails here is the cast: a function declaration is not a
  // statement.
  EXPECT_FATAL(CommentedNode::collect(fn->node()).remove<Stmt>(), "Can't cast to Stmt");
}

// ---- separated lists ----

struct RemoveCase {
  std::string src, elem, want;
};

// Removing an element takes its separator along. A first statement also gives up the indentation
// around it ("{\nb()"), while removing the last one leaves the whitespace before it, hence the tab
// in front of `}`. Attached comments go too, but one cut off by a blank line stays. In an if
// header the semicolon disappears with the init statement, giving "if x > 0".
TEST(ScListTest, RemoveStatementsAndDeclarations) {
  const std::vector<RemoveCase> cases = {
      {"package p\nfunc f() {\n\tf()\n}\n", "f()", "package p\nfunc f() {\n}\n"},
      {"package p\nfunc f() {\n\ta()\n\tb()\n}\n", "a()", "package p\nfunc f() {\nb()\n}\n"},
      {"package p\nfunc f() {\n\ta()\n\tb()\n}\n", "b()", "package p\nfunc f() {\n\ta()\n\t}\n"},
      {"package p\nfunc f() { a(); b(); c() }\n", "b()", "package p\nfunc f() { a();\n c() }\n"},
      {"package p\nfunc f() {\n\ta()\n\t// about b\n\tb()\n}\n", "b()",
       "package p\nfunc f() {\n\ta()\n\t}\n"},
      {"package p\nfunc f() {\n\ta()\n\t// stays\n\n\tb()\n}\n", "b()",
       "package p\nfunc f() {\n\ta()\n\t// stays\n\n\t}\n"},
      {"package p\nfunc f() {\n\tif x := f(); x > 0 {\n\t}\n}\n", "x := f()",
       "package p\nfunc f() {\n\tif x > 0 {\n\t}\n}\n"},
      {"package p\nfunc f() {\n\tswitch {\n\tcase true:\n\t\ta()\n\t\tb()\n\t}\n}\n", "a()",
       "package p\nfunc f() {\n\tswitch {\n\tcase true:\n\t\tb()\n\t}\n}\n"},
  };
  for (const auto& c : cases) {
    StNode root = parse_root<StNode>(c.src);
    auto stmt = find<Stmt>(root, c.elem);
    ASSERT_TRUE(stmt) << c.src;
    CommentedNode g = remove_stmt(*stmt);
    EXPECT_EQ(full(root), c.want) << c.src;
    // The returned group holds the removed statement, now without a parent and so free to be
    // inserted again.
    EXPECT_FALSE(g.node.parent());
  }
  // At file level, removing the last declaration also drops the blank line before it, so the text
  // ends with a single newline.
  StNode root = parse_root<StNode>("package p\n\nfunc a() {}\n\nfunc b() {}\n");
  auto b = find<FnDecl>(root, "func b() {}");
  ScList::of_root(root).remove(*b);
  EXPECT_EQ(full(root), "package p\n\nfunc a() {}\n");
}

// Three lists of one tree are edited in turn and compared once at the end, so an edit that
// disturbed another list would show as well.
TEST(ScListTest, RemoveSpecsFieldsAndElements) {
  StNode root = parse_root<StNode>(
      "package p\nimport (\n\t\"a\"\n\t\"b\"\n)\nvar (\n\tx = 1\n\ty = 2\n)\ntype S struct {\n\tf "
      "int\n\tg int\n}\n");
  auto imp = find<ImportDecl>(root);
  ScList::of_parens(imp->node()).remove(find<ImportSpec>(root, "\"a\"").value());
  remove_var_spec(*find<VarSpec>(root, "y = 2"));
  auto st = find<StructType>(root);
  ScList::of_block(st->node()).remove(*find<FieldSpec>(root, "g int"));
  EXPECT_EQ(full(root),
            "package p\nimport (\n\"b\"\n)\nvar (\n\tx = 1\n\t)\ntype S struct {\n\tf int\n\t}\n");
  // The spec "b" is still in the tree but belongs to the import group, so the struct's list must
  // refuse it.
  EXPECT_FATAL(ScList::of_block(st->node()).remove(*find<ImportSpec>(root)), "c should be a child");
}

// Without an anchor, insert_after puts the element at the front of the list, even when the list
// already has statements.
TEST(ScListTest, InsertStatements) {
  {
    StNode root = parse_root<StNode>("package p\nfunc f() {}\n");
    auto block = find<BlockStmt>(root);
    ScList::of_block(block->node())
        .insert_after<Stmt>(std::nullopt,
                            CommentedNode::collect(factory::mk_stmt(root.model(), "x()")->node()));
    EXPECT_EQ(child_texts(block->node()), "{|⏎|x()|<;>|⏎|}");
  }
  {
    StNode root = parse_root<StNode>("package p\nfunc f() {\n\tx()\n}\n");
    auto block = find<BlockStmt>(root);
    ScList::of_block(block->node())
        .insert_after<Stmt>(std::nullopt,
                            CommentedNode::collect(factory::mk_stmt(root.model(), "y()")->node()));
    // The new statement gets no indentation of its own, while x() keeps its tab. Layout is not the
    // job of these edits.
    EXPECT_EQ(full(root), "package p\nfunc f() {\ny()\n\tx()\n}\n");
  }
  {
    StNode root = parse_root<StNode>("package p\nfunc f() {\n\ta()\n}\n");
    auto block = find<BlockStmt>(root);
    ScList::of_block(block->node())
        .insert_after(find<Stmt>(block->node(), "a()"),
                      CommentedNode::collect(factory::mk_stmt(root.model(), "y()")->node()));
    // Each statement must own a semicolon token. Both are empty here, so only the child list can
    // prove it.
    EXPECT_EQ(child_texts(block->node()), "{|⏎\t|a()|<;>|⏎|y()|<;>|⏎|}");
  }
  {
    // The anchor's trailing comment stays on the anchor's line.
    StNode root = parse_root<StNode>("package p\nfunc f() {\n\ta() // c\n}\n");
    auto block = find<BlockStmt>(root);
    ScList::of_block(block->node())
        .insert_after(find<Stmt>(block->node(), "a()"),
                      CommentedNode::collect(factory::mk_stmt(root.model(), "y()")->node()));
    EXPECT_EQ(full(root), "package p\nfunc f() {\n\ta() // c\ny()\n}\n");
  }
}

// insert_before puts the new element in front of its argument, or last without one.
TEST(ScListTest, InsertBefore) {
  struct Case {
    std::string src;
    std::optional<std::string> next;  // the statement to insert before; none: append
    std::string want;
  };
  // The new element takes over the whitespace that stood before its anchor, and the anchor moves
  // to a fresh line without indentation: "\tc()" becomes "\tb()\nc()". In the one-line list the
  // blank before `}` ends up before b().
  const Case cases[] = {
      {"package p\nfunc f() {\n\ta()\n\tc()\n}\n", "c()",
       "package p\nfunc f() {\n\ta()\n\tb()\nc()\n}\n"},
      {"package p\nfunc f() {\n\ta()\n\tc()\n}\n", "a()",
       "package p\nfunc f() {\n\tb()\na()\n\tc()\n}\n"},
      {"package p\nfunc f() {\n\ta()\n}\n", std::nullopt, "package p\nfunc f() {\n\ta()\nb()\n}\n"},
      // A one-line list: the last element gets its own separator first.
      {"package p\nfunc f() { a() }\n", std::nullopt, "package p\nfunc f() { a()\n b()\n}\n"},
  };
  for (const Case& c : cases) {
    StNode root = parse_root<StNode>(c.src);
    auto block = find<BlockStmt>(root);
    // The typed optional lets the compiler deduce the element type in both cases; a bare
    // std::nullopt needs it spelled out, as in insert_before<Stmt>.
    std::optional<Stmt<StNode>> next;
    if (c.next) next = find<Stmt>(block->node(), *c.next);
    ScList::of_block(block->node())
        .insert_before(next, CommentedNode::collect(factory::mk_stmt(root.model(), "b()")->node()));
    EXPECT_EQ(full(root), c.want) << c.src;
  }
}

// These calls add no declarations; they only normalise the separators around one. After the first
// pair, a blank line separates a from b, and the written semicolon and extra newlines after b have
// shrunk to one newline.
TEST(ScListTest, DeclarationSeparators) {
  StNode root = parse_root<StNode>("package p;\n\n\nfunc a() {}\nfunc b() {};\n\n\n");
  ScList file = ScList::of_root(root);
  file.insert_nodes_after(*find<Decl>(root, "func b() {}"));
  file.insert_nodes_after(*find<Decl>(root, "func a() {}"));
  EXPECT_EQ(full(root), "package p;\n\n\nfunc a() {}\n\nfunc b() {}\n");
  file.insert_decls_after(*find<Decl>(root, "func b() {}"));
  file.insert_decls_after(*find<Decl>(root, "func a() {}"));
  // The second pair changes only the gap in front of a, where three newlines become two.
  EXPECT_EQ(full(root), "package p;\n\nfunc a() {}\n\nfunc b() {}\n");
  StNode no_semi = parse_root<StNode>("func a() {}");
  ScList::of_root(no_semi).insert_nodes_after(*find<Decl>(no_semi));
  ScList::of_root(no_semi).insert_decls_after(*find<Decl>(no_semi));
  // With neither a package clause nor a final newline to start from, the two calls together still
  // add two newlines in front and one behind.
  EXPECT_EQ(full(no_semi), "\n\nfunc a() {}\n");
}

// The doc comment leaves with the old declaration and is handed back in the returned group, while
// the newline before func b stays in place.
TEST(ScListTest, ReplaceDeclaration) {
  StNode root = parse_root<StNode>("package p\n// doc\nfunc a() {}\nfunc b() {}\n");
  auto made = factory::mk_decl(root.model(), "var x = 1");
  CommentedNode old = ScList::of_root(root).replace(*find<Decl>(root, "func a() {}"),
                                                    CommentedNode::collect(made->node()));
  EXPECT_EQ(full(root), "package p\nvar x = 1\nfunc b() {}\n");
  EXPECT_EQ(texts(old.before), "// doc|⏎");
}

TEST(ScListTest, EnsureNewlineAfter) {
  StNode root = parse_root<StNode>("package p\nfunc f() {\n\ta();\n\tb(); c()\n}\n");
  auto semis = root.descendants().collect();
  std::vector<StNode> written;
  // `semis` holds all descendants, so the written semicolons are picked out here. Those that stand
  // for a line end have empty text and are skipped.
  for (auto& n : semis)
    if (n.is_token_of(raw(GoTokenKind::Semicolon)) && n.text() == ";") written.push_back(n);
  ASSERT_EQ(written.size(), 2u);
  // A newline already follows, so without the flag nothing changes. With the flag set, the next
  // call adds a second one, which makes a blank line.
  ensure_newline_after(written[0], false);
  EXPECT_EQ(full(root), "package p\nfunc f() {\n\ta();\n\tb(); c()\n}\n");
  ensure_newline_after(written[0], true);
  ensure_newline_after(written[1], false);
  EXPECT_EQ(full(root), "package p\nfunc f() {\n\ta();\n\n\tb();\n c()\n}\n");
  auto c = find<ExprStmt>(root, "c()");
  ensure_newline_after(c->node().next_sibling().value(),
                       false);  // after the empty semicolon: "\n" stays
  // The newline after this brace is a sibling of the declaration, not of the brace, so another one
  // is added and the text ends with two.
  ensure_newline_after(*find_token(root, GoTokenKind::RightCurly), false);
  EXPECT_EQ(full(root), "package p\nfunc f() {\n\ta();\n\n\tb();\n c()\n}\n\n");
}

// ---- imports ----

struct ImportCase {
  std::string src;
  // Each entry is a path and an optional name. `{}` means no name, which differs from an empty
  // name: that is an error.
  imports::ImportRequest request;
  std::string want;
};

// New specs go into the first import declaration, which is turned into a group if it has no
// parentheses: the `(` lands right behind the keyword and the old blank moves before "os".
// Existing imports are looked up in all declarations: in the last case "b" is found in the second
// one, so only "c" is added.
TEST(ImportsTest, AddImport) {
  using imports::ImportEntry;
  const std::vector<ImportCase> cases = {
      {"package p\n", {{"fmt", {}}}, "package p\n\nimport (\n\"fmt\"\n)\n"},
      {"package p\nfunc f() {}\n",
       {{"fmt", {}}},
       "package p\n\nimport (\n\"fmt\"\n)\n\nfunc f() {}\n"},
      {"func f() {}\n", {{"fmt", {}}}, "import (\n\"fmt\"\n)\n\nfunc f() {}\n"},
      {"package p\nimport \"os\"\n", {{"fmt", {}}}, "package p\nimport(\n \"os\"\n\"fmt\"\n)\n"},
      {"package p\nimport (\"os\")\n", {{"fmt", {}}}, "package p\nimport (\n\"os\"\n\"fmt\"\n)\n"},
      {"package p\nimport \"os\"\nfunc f() {}\n",
       {{"a/b", "m"}},
       "package p\nimport(\n \"os\"\nm \"a/b\"\n)\n\nfunc f() {}\n"},
      // Already imported under the same name: nothing is added.
      {"package p\nimport (\n\t\"os\"\n\tm \"a/b\"\n)\n",
       {{"os", {}}, {"a/b", "m"}, {"os", {}}},
       "package p\nimport (\n\t\"os\"\n\tm \"a/b\"\n)\n"},
      // Same path, another name: added.
      {"package p\nimport \"os\"\n",
       {{"os", "o"}, {"os", "o"}},
       "package p\nimport(\n \"os\"\no \"os\"\n)\n"},
      {"package p\n", {}, "package p\n"},
      {"package p\n\nimport (\n\t\"os\"\n)\n",
       {{"fmt", {}}},
       "package p\n\nimport (\n\t\"os\"\n\"fmt\"\n)\n"},
      {"package p\nimport \"a\"\nimport \"b\"\n",
       {{"b", {}}, {"c", {}}},
       "package p\nimport(\n \"a\"\n\"c\"\n)\n\nimport \"b\"\n"},
  };
  for (const auto& c : cases) {
    StNode root = parse_root<StNode>(c.src);
    auto res = imports::add_import(root, c.request);
    ASSERT_TRUE(res) << c.src;
    // A non-empty request yields a declaration even when everything was already imported and the
    // text stays the same. An empty request succeeds without one.
    EXPECT_EQ(res->has_value(), !c.request.empty()) << c.src;
    EXPECT_EQ(full(root), c.want) << c.src;
  }
}

// The valid "fmt" comes before the bad entry and still must not appear, so a request is applied
// whole or not at all.
TEST(ImportsTest, BadNamesAreErrorsAndLeaveTheFileAlone) {
  StNode root = parse_root<StNode>("package p\n");
  auto res = imports::add_import(root, {{"fmt", {}}, {"a/b", "not a name"}});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "factory: mk_named_import: string lit expected but was Some(Id)");
  EXPECT_EQ(full(root), "package p\n");
  res = imports::add_import(root, {{"a/b", ""}});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "factory: mk_named_import: name shouldn't be empty");
}

TEST(ImportsTest, ChildrenOfTheNewDeclaration) {
  StNode root = parse_root<StNode>("package p\n");
  auto decl = imports::add_import(root, {{"fmt", {}}});
  // The outer result tells whether the call succeeded, the inner optional whether there is a
  // declaration.
  ASSERT_TRUE(decl && *decl);
  EXPECT_EQ(child_texts((*decl)->node()), "import| |(|⏎|\"fmt\"|<;>|⏎|)");
  EXPECT_EQ(child_texts(root), "package p|<;>|⏎⏎|import (⏎\"fmt\"⏎)|<;>|⏎");
}

// ---- fragments ----

TEST(FactoryTest, FragmentsParseOrFail) {
  StNode root = parse_root<StNode>("package p\n");
  const core::StModel& m = root.model();
  auto e = factory::mk_expr(m, "a + b * c");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), ExprVariant::Bin);
  // `*` binds tighter than `+`, so the top node must be the sum.
  EXPECT_EQ(BinExpr<StNode>::from_node(e->node()).op(), BinOp::Plus);
  EXPECT_FALSE(e->node().parent());
  EXPECT_EQ(factory::mk_expr(m, "a + b; c").error().message, "factory: failed to parse");
  EXPECT_EQ(factory::mk_stmt(m, "x := 1")->kind(), StmtVariant::AssignStmt);
  // The fragment must cover the text: a trailing newline or a leading blank is refused, though a
  // trailing comment is allowed.
  EXPECT_FALSE(factory::mk_stmt(m, "x := 1\n"));
  EXPECT_TRUE(factory::mk_stmt(m, "x := 1  // c"));
  EXPECT_FALSE(factory::mk_expr(m, " a"));
  // A missing closing parenthesis does not make mk_expr fail, so success alone does not prove that
  // the text is complete Go.
  EXPECT_TRUE(factory::mk_expr(m, "f(a"));
  EXPECT_EQ(factory::mk_type(m, "[]int")->kind(), TypeVariant::SliceType);
  EXPECT_FALSE(factory::mk_type(m, "int int"));
  EXPECT_EQ(factory::mk_decl(m, "func f() {}")->kind(), DeclVariant::FnDecl);
  EXPECT_EQ(factory::mk_import(m, "a/b")->node().children().collect().size(), 1u);
  auto named = factory::mk_named_import(m, "m", "a/b");
  EXPECT_EQ(child_texts(named->node()), "m| |\"a/b\"");
  EXPECT_EQ(factory::mk_named_import(m, "m", "a\tb")->node().text(), "m \"a\\tb\"");
  // Paths are written as Go string literals, with or without a name.
  EXPECT_EQ(factory::mk_import(m, "a\\b")->node().text(), "\"a\\\\b\"");
  EXPECT_EQ(factory::mk_import(m, "a\" b")->node().text(), "\"a\\\" b\"");
  // A dot is its own token and no identifier, whereas `_` counts as one and is accepted.
  EXPECT_EQ(factory::mk_named_import(m, ".", "a").error().message,
            "factory: mk_named_import: id expected but was Some(Dot)");
  EXPECT_TRUE(factory::mk_named_import(m, "_", "a"));
  EXPECT_EQ(factory::mk_struct_ty(m, "a int; b int")->node().text(), "a int");
  EXPECT_EQ(factory::mk_app_expr(m, "a, b")->node().text(), "a, b");
}

TEST(FactoryTest, OddTextsGiveErrorValues) {
  StNode root = parse_root<StNode>("package p\n");
  const core::StModel& m = root.model();
  // The results are thrown away: each call only has to return, whatever the text. The check after
  // the loop makes sure that building fragments against the model leaves its file unchanged.
  for (std::string_view text : {"", "}", "(", ")", "func", "import", "\"", "/*", "// c", "a b",
                                "x :=", "[", "\xff", "{{{"}) {
    (void)factory::mk_expr(m, text);
    (void)factory::mk_type(m, text);
    (void)factory::mk_stmt(m, text);
    (void)factory::mk_decl(m, text);
    (void)factory::mk_import(m, text);
    (void)factory::mk_named_import(m, text, text);
    (void)factory::mk_struct_ty(m, text);
    (void)factory::mk_app_expr(m, text);
  }
  EXPECT_EQ(full(root), "package p\n");
}

// The check without a tree accepts exactly what mk_decl makes.
TEST(FactoryTest, ParsesAsDeclAgreesWithMkDecl) {
  StNode root = parse_root<StNode>("package p\n");
  const core::StModel& m = root.model();
  for (std::string_view text :
       {"func f() {}", "var x = 1", "type T[K comparable] struct{ k K }",
        "func (t *T) getX() map[string][]int {\n\treturn t.x\n}", "", "}", "func", "x := 1",
        "func (t *T) getX() [n {\n\treturn t.x\n}", "func (t *T) getX() [T any](() {\n}",
        "var x = 1\nvar y = 2", "\xff", "/*", "func (t *T) getX() int {\n\treturn t.x\n}}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(factory::parses_as_decl(text), factory::mk_decl(m, text).has_value());
  }
  // Agreement alone would also hold if both functions refused everything, so one accepted and one
  // refused text are pinned here.
  EXPECT_TRUE(factory::parses_as_decl("func f() {}"));
  EXPECT_FALSE(factory::parses_as_decl("func (t *T) getX() int {\n\treturn t.x\n}}"));
}

struct BinCase {
  std::string lhs, rhs;
  BinOp op;
  std::string want;
};

// An operand is parenthesised only where the text would otherwise group differently. The left `a -
// b` stays bare because subtraction groups to the left, but the right `c - d` needs parentheses:
// "a - b-c - d" would subtract d instead of adding it back.
TEST(FactoryTest, BinaryAndUnaryTemplates) {
  const std::vector<BinCase> cases = {
      {"a", "b", BinOp::LogicAnd, "a&&b"},
      {"a || b", "c", BinOp::LogicAnd, "(a || b)&&c"},
      {"a * b", "c + d", BinOp::Plus, "a * b+(c + d)"},
      {"a - b", "c - d", BinOp::Minus, "a - b-(c - d)"},
      {"-a", "b", BinOp::Mult, "-a*b"},
  };
  for (const auto& c : cases) {
    StNode root = parse_root<StNode>("package p\n");
    const core::StModel& m = root.model();
    auto e =
        factory::mk_bin_expr(m, *factory::mk_expr(m, c.lhs), *factory::mk_expr(m, c.rhs), c.op);
    EXPECT_EQ(e.node().text(), c.want);
    EXPECT_EQ(BinExpr<StNode>::from_node(e.node()).op(), c.op);
    // The text parses back into the same shape.
    auto again = factory::mk_expr(m, e.node().text());
    // Without its parentheses, "a || b&&c" would have `||` at the top, and this comparison would
    // fail.
    EXPECT_EQ(BinExpr<StNode>::from_node(again->node()).op(), c.op) << c.want;
  }
  StNode root = parse_root<StNode>("package p\n");
  const core::StModel& m = root.model();
  // mk_not_expr builds the other unary forms too; taking an address yields its own node kind,
  // AddrExpr.
  auto addr = factory::mk_not_expr(m, *factory::mk_expr(m, "x"), UnaryOp::Addr);
  EXPECT_TRUE(addr.node().is_composite(raw(GoNodeKind::AddrExpr)));
  EXPECT_EQ(addr.node().text(), "&x");
  EXPECT_EQ(factory::mk_not_expr(m, *factory::mk_expr(m, "a && b"), UnaryOp::Not).node().text(),
            "!(a && b)");
  // The parentheses are needed because "--a" would be read as a decrement token.
  EXPECT_EQ(factory::mk_not_expr(m, *factory::mk_expr(m, "-a"), UnaryOp::Minus).node().text(),
            "-(-a)");
  EXPECT_EQ(factory::mk_not_expr(m, *factory::mk_expr(m, "f()"), UnaryOp::Recv).node().text(),
            "<-f()");
  EXPECT_EQ(factory::mk_parens_expr(m, *factory::mk_expr(m, "x")).node().text(), "(x)");
}

}  // namespace
}  // namespace qelvish::go_lang
