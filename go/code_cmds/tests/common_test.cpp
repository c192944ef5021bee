// The shared operations of the code commands that read syntax alone: queries, sibling
// collections and counts, string values, tree edits, accessor names, subtree hashes.

#include <gtest/gtest.h>

#include <absl/container/flat_hash_map.h>
#include "go/code_cmds/common.hpp"
#include "go/code_cmds/tests/parse_util.hpp"

#include "go/lang/comments/commented_node.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/module/go_file.hpp"

namespace qelvish::go_code_cmds {
namespace {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using testing::find_kind;
using testing::find_tok;
using testing::parse_raw;
using testing::parse_st;

// The statements land inside `func f` of package `p`, so a `var` passed in becomes a local
// declaration. The wrapper adds the names `p` and `f` to the tree ahead of those in `stmts`.
std::string body(const std::string& stmts) {
  return "package p\n\nfunc f() {\n" + stmts + "\n}\n";
}

// ---- queries ----

TEST(Queries, EnclosingVarDecl) {
  const auto root = parse_raw(body("var a, b = f()\nvar (\n\tc = 1\n)\nd := 1"));
  auto b = find_tok(root, GoTokenKind::Id, "b");
  ASSERT_TRUE(enclosing_var_decl(*b));
  EXPECT_EQ(enclosing_var_decl(*b)->node().text_string(), "var a, b = f()");
  // A name in a parenthesised group counts as well as one in a single-line `var`, while `d` in `d
  // := 1` does not, because `:=` parses as an assignment statement and not as a VarDecl.
  EXPECT_TRUE(enclosing_var_decl(*find_tok(root, GoTokenKind::Id, "c")));
  EXPECT_FALSE(enclosing_var_decl(*find_tok(root, GoTokenKind::Id, "d")));
  // The declaration itself is never the result, nor the value of a spec.
  EXPECT_FALSE(enclosing_var_decl(*find_kind(root, GoNodeKind::VarDecl)));
  EXPECT_FALSE(enclosing_var_decl(*find_tok(root, GoTokenKind::Id, "f")));
}

TEST(Queries, FieldSpecs) {
  // Three fields cover the cases: two names sharing one type and no tag, a field with a tag, and a
  // field whose tag is followed by a line comment.
  const auto root = parse_raw(
      "package p\n\ntype T struct {\n\tA, B int\n\tC string `json:\"c\"`\n\tD int "
      "`x` // d\n}\n");
  auto f = enclosing_field_spec(*find_tok(root, GoTokenKind::Id, "B"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->node().text_string(), "A, B int");
  EXPECT_FALSE(field_tag(*f));
  // Only the names of a field lead to its spec here; the type token `int` of the same field gives
  // nothing.
  EXPECT_FALSE(enclosing_field_spec(*find_tok(root, GoTokenKind::Id, "int")));
  auto c = enclosing_field_spec(*find_tok(root, GoTokenKind::Id, "C"));
  ASSERT_TRUE(c && field_tag(*c));
  auto lit = tag_lit_token(field_tag(*c)->node());
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->text_string(), "`json:\"c\"`");

  // The offset queries take a GoFile and not a tree, so the same text is parsed a second time.
  // Offsets found in `text` are therefore valid in `file`.
  const std::string text = *root.tree().source();
  const go_lang::GoFile file =
      go_lang::GoFile::make(url::Url::main_go_test(), core::make_shared_str(text));
  // Gives the offset of the first occurrence of `needle`, moved by `delta`. The needle must occur
  // in the text: `find` would otherwise return npos, which the cast turns into a meaningless
  // offset.
  const auto at = [&](std::string_view needle, int delta = 0) {
    return static_cast<std::uint32_t>(text.find(needle) + delta);
  };
  ASSERT_TRUE(field_at_offset(file, at("B int")));
  EXPECT_EQ(field_at_offset(file, at("B int"))->node().text_string(), "A, B int");
  // The offset that has just found `A, B int` finds nothing here, since that field carries no tag.
  EXPECT_FALSE(tagged_field_at_offset(file, at("B int")));
  // The offset lies on the type of `C`, so the lookup by offset accepts a position on the type,
  // unlike enclosing_field_spec, which refuses a type token.
  EXPECT_EQ(tagged_field_at_offset(file, at("string"))->node().text_string(),
            "C string `json:\"c\"`");
  EXPECT_FALSE(field_at_offset(file, at("type T")));
  // Between `{` and the line break the earlier token (the brace) is in no field; neither is
  // the whitespace after it.
  EXPECT_FALSE(field_at_offset(file, at("{\n", 1)));
}

TEST(Queries, EnclosingBlockAt) {
  const auto root = parse_raw(body("if x {\n\ty()\n}"));
  const std::string text = *root.tree().source();
  auto b = enclosing_block_at(root, static_cast<std::uint32_t>(text.find("y()")));
  ASSERT_TRUE(b);
  // Both the function body and the `if` body contain `y()`; the innermost block is the one
  // returned. Offset 0 lies in the package clause, outside every block.
  EXPECT_EQ(b->node().text_string(), "{\n\ty()\n}");
  EXPECT_FALSE(enclosing_block_at(root, 0));
}

TEST(Queries, WriteSite) {
  // The result holds a variant whose index tells the kind of write: 0 for a `var` declaration, 1
  // for an assignment or `:=` statement, 2 for a clause of a type switch. The last argument of the
  // find calls below picks the n-th match, counted from 0.
  const auto root = parse_raw(body(
      "var x = 1\nx = 2\ny[x] = 2\nx, y := f()\nx += 1\nswitch v := i.(type) {\ncase int:\n}"));
  auto var = write_site(*find_tok(root, GoTokenKind::Id, "x"));
  ASSERT_TRUE(var);
  ASSERT_EQ(var->v.index(), 0u);
  EXPECT_EQ(std::get<0>(var->v).decl.node().text_string(), "var x = 1");
  EXPECT_FALSE(write_site(*find_tok(root, GoTokenKind::Id, "x", 1)));  // the token of an IdExpr
  // The `x` of `var x = 1` is a bare Id token and no IdExpr, so IdExpr number 0 is the one in `x =
  // 2`, 1 is in `y[x]`, 2 in `x, y := f()` and 3 in `x += 1`.
  auto assign = write_site(*find_kind(root, GoNodeKind::IdExpr, "x", 0));
  ASSERT_TRUE(assign && assign->v.index() == 1u);
  EXPECT_EQ(std::get<1>(assign->v).stmt.node().text_string(), "x = 2");
  // `x` inside `y[x]` is an IdExpr but no element of the left-hand list.
  EXPECT_FALSE(write_site(*find_kind(root, GoNodeKind::IdExpr, "x", 1)));
  auto decl = write_site(*find_kind(root, GoNodeKind::IdExpr, "x", 2));
  ASSERT_TRUE(decl && decl->v.index() == 1u);
  EXPECT_EQ(std::get<1>(decl->v).stmt.node().text_string(), "x, y := f()");
  // In Go the `v` of `switch v := i.(type)` is declared anew in each clause, so the clause node
  // itself stands for the write. An assignment statement as a whole, by contrast, is no write
  // site; its left-hand operands are.
  auto clause = write_site(*find_kind(root, GoNodeKind::SwitchCaseStmt));
  ASSERT_TRUE(clause && clause->v.index() == 2u);
  EXPECT_FALSE(write_site(*find_kind(root, GoNodeKind::AssignStmt)));
  // A compound assignment writes too.
  auto compound = write_site(*find_kind(root, GoNodeKind::IdExpr, "x", 3));
  ASSERT_TRUE(compound && compound->v.index() == 1u);
  EXPECT_EQ(std::get<1>(compound->v).stmt.node().text_string(), "x += 1");
}

TEST(Queries, FirstRvalueExpr) {
  const auto root = parse_raw(body("a, b = c, d"));
  auto stmt = find_kind(root, GoNodeKind::AssignStmt);
  std::vector<core::RawNode> exprs;
  // The names are gathered in tree order as a, b, c, d. The first two are on the left of `=`, so
  // the search has to pass over them and stop at `c`.
  for (const auto& n : stmt->descendants())
    if (n.kind().is_composite(go_lang::raw(GoNodeKind::IdExpr))) exprs.push_back(n);
  auto r = first_rvalue_expr(std::span<const core::RawNode>(exprs));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->node().text_string(), "c");
}

TEST(Queries, StmtExpr) {
  // The expression wanted is the loop condition, whether it stands alone or between semicolons. A
  // bare `for` has none, and the operand of a `range` clause is not taken for one.
  const struct {
    std::string src;
    std::string want;  // empty: none
  } rows[] = {
      {"for i := 0; i < n; i++ {\n}", "i < n"},
      {"for ok {\n}", "ok"},
      {"for ; ok; {\n}", "ok"},
      {"for {\n}", ""},
      {"for x := range s {\n}", ""},
  };
  for (const auto& r : rows) {
    const auto root = parse_st(body(r.src));
    auto f = go_lang::ForStmt<core::StNode>::cast(*find_kind(root, GoNodeKind::ForStmt));
    auto e = stmt_expr(*f);
    EXPECT_EQ(e ? e->node().text_string() : "", r.want) << r.src;
  }
}

TEST(Queries, CurlyBodyAndImportDecls) {
  const auto root = parse_raw(
      "package p\n\nimport \"a\"\nimport (\n\t\"b\"\n)\n\nfunc f() {}\n\nimport \"c\"\n\n"
      "type S struct{ x int }\n");
  std::vector<std::string> got;
  for (const auto& d : import_decls(root)) got.push_back(d.node().text_string());
  // `import "c"` follows a function, so it is missing from the result: only the imports ahead of
  // the first other declaration are listed. A parenthesised group counts as one declaration.
  EXPECT_EQ(got, (std::vector<std::string>{"import \"a\"", "import (\n\t\"b\"\n)"}));
  auto body = curly_body(*find_kind(root, GoNodeKind::StructType));
  ASSERT_TRUE(body.open && body.close);
  EXPECT_EQ(body.open->text_string(), "{");
  // A node without braces of its own gives an empty `open`, so callers have to test it before use.
  EXPECT_FALSE(curly_body(*find_kind(root, GoNodeKind::FuncSign)).open);
  EXPECT_TRUE(import_decls(parse_raw("package p\n")).collect().empty());
}

// ---- siblings, counts, texts ----

TEST(Siblings, CollectAndCount) {
  const auto root = parse_raw(body("x := g(a, (b), c)\nvar y, z int\nvar w int"));
  auto args = find_kind(root, GoNodeKind::ExprList, "a, (b), c");
  ASSERT_TRUE(args);
  // Collection starts at the given child and runs along its siblings. Commas and blanks are no
  // expressions and drop out, while `(b)` stays one element with its parentheses.
  auto exprs = collect_siblings<go_lang::Expr>(args->first_child());
  ASSERT_EQ(exprs.size(), 3u);
  EXPECT_EQ(exprs[1].node().text_string(), "(b)");
  EXPECT_EQ(count_exprs(*args), 3u);
  // A node that is no expression list, here a single token, counts as 0 and is no error.
  EXPECT_EQ(count_exprs(*find_tok(root, GoTokenKind::Id, "a")), 0u);
  auto yz = find_kind(root, GoNodeKind::IdList, "y, z");
  EXPECT_EQ(count_toks_of_kind(*yz->first_child(), GoTokenKind::Id), 2u);
  auto w = find_kind(root, GoNodeKind::IdList, "w");
  EXPECT_EQ(count_toks_of_kind(*w->first_child(), GoTokenKind::Id), 1u);
  auto ids = w->token_children(go_lang::raw(GoTokenKind::Id));
  EXPECT_EQ(skip_tokens_of_kind(ids, 2), 1u);
  EXPECT_EQ(first_id_text(*w), "w");
}

TEST(Siblings, FirstIdTextOfEmbeddedField) {
  const auto root = parse_raw("package p\n\ntype T struct {\n\tio.Reader\n\tn int\n}\n");
  // The embedded `io.Reader` has a type but no name of its own, hence the empty string; neither
  // `io` nor `Reader` is reported.
  EXPECT_EQ(first_id_text(*find_kind(root, GoNodeKind::FieldSpec, "io.Reader")), "");
  auto n = find_kind(root, GoNodeKind::FieldSpec, "n int");
  EXPECT_EQ(first_id_text(*find_kind(*n, GoNodeKind::IdList)), "n");
}

TEST(Siblings, StringValues) {
  const struct {
    std::string lit;
    std::string want;
  } rows[] = {
      {R"(`a\n`)", "a\\n"},        {R"("a\n")", "a\n"},
      {R"("\xff")", "\xff"},       {R"("\377")", "\xff"},
      {R"("\u00e9")", "\xc3\xa9"}, {R"("\"'")", "\"'"},
      {"`a\r\nb`", "a\nb"},        {R"("")", ""},
  };
  for (const auto& r : rows) {
    const auto root = parse_raw("package p\n\nvar s = " + r.lit + "\n");
    auto lit = go_lang::StrLitExpr<core::RawNode>::cast(*find_kind(root, GoNodeKind::StrLitExpr));
    ASSERT_TRUE(lit) << r.lit;
    EXPECT_EQ(lit->value(), r.want) << r.lit;
  }
}

// ---- tree edits ----

TEST(Edits, StripParens) {
  const auto root = parse_st(body("_ = ((x))\n_ = y"));
  auto p = go_lang::Expr<core::StNode>::cast(*find_kind(root, GoNodeKind::ParensExpr));
  // Both pairs of parentheses go in one call, and the inner expression comes back detached, ready
  // to be placed elsewhere. An expression without parentheses, such as `y` below, is returned as
  // the same node, still attached to its parent.
  auto x = strip_parens(*p);
  EXPECT_EQ(x.node().text_string(), "x");
  EXPECT_FALSE(x.node().parent());
  auto y = go_lang::Expr<core::StNode>::cast(*find_kind(root, GoNodeKind::IdExpr, "y"));
  auto same = strip_parens(*y);
  EXPECT_TRUE(same.node() == y->node());
  EXPECT_TRUE(same.node().parent());
}

TEST(Edits, RangeLoops) {
  const struct {
    IterKind kind;
    std::string want;
  } rows[] = {
      // An empty body uses no loop variable, so none is declared (Go rejects unused ones).
      {IterKind::ArrayLike, "for range s.items {\n}"},
      {IterKind::Map, "for range s.items {\n}"},
      {IterKind::Channel, "for range s.items {\n}"},
  };
  for (const auto& r : rows) {
    const auto root = parse_st(body("s.items"));
    auto e = find_kind(root, GoNodeKind::SelExpr);
    // The expression is taken out of its statement first, because it is about to become part of
    // the new loop. The loop is itself returned without a parent, and the caller has to insert it.
    e->detach();
    auto loop = mk_range_loop(r.kind, root.model(), *go_lang::Expr<core::StNode>::cast(*e));
    EXPECT_EQ(loop.node().text_string(), r.want);
    EXPECT_FALSE(loop.node().parent());
  }
}

TEST(Edits, AppendListItem) {
  const auto root = parse_st(body("f()\ng(a)"));
  // Builds a fresh `b` on each call, since an appended node becomes part of its list and the
  // second append needs one of its own.
  const auto item = [&] {
    auto b = go_lang::factory::mk_expr(root.model(), "b");
    return b->node();
  };
  auto f = find_kind(root, GoNodeKind::AppExpr, "f()");
  // An empty argument list has no ExprList yet: the item goes into a new one by the caller;
  // appending to an empty list adds no comma.
  auto empty_list = go_lang::factory::mk_app_expr(root.model(), "");
  ASSERT_TRUE(empty_list);
  append_list_item(empty_list->node(), item());
  EXPECT_EQ(empty_list->node().text_string(), "b");
  auto list = find_kind(root, GoNodeKind::ExprList, "a");
  append_list_item(*list, item());
  // The separator is a bare comma with no blank after it, so spacing is left to whoever formats
  // the result.
  EXPECT_EQ(list->text_string(), "a,b");
  EXPECT_TRUE(f);
}

TEST(Edits, ExprListRemove) {
  // One comma leaves together with the element: the one after it when the first element goes, the
  // one before it when the last goes. `a, b, c` without `b` thus keeps a single separator, and a
  // comment between the first element and its comma disappears too.
  const struct {
    std::string list, elem, want;
  } rows[] = {
      {"a, b, c", "b", "a, c"}, {"a, b, c", "c", "a, b"},   {"a, b, c", "a", "b, c"},
      {"a", "a", ""},           {"a /* x */, b", "a", "b"},
  };
  for (const auto& r : rows) {
    const auto root = parse_st(body("x = " + r.list));
    auto stmt = go_lang::AssignStmt<core::StNode>::cast(*find_kind(root, GoNodeKind::AssignStmt));
    auto rhs = stmt->rhs();
    auto e = find_kind(rhs->node(), GoNodeKind::IdExpr, r.elem);
    rhs->remove(*e);
    EXPECT_EQ(rhs->node().text_string(), r.want) << r.list << " - " << r.elem;
    // The removed element is only detached; the handle `e` can still be used afterwards.
    EXPECT_FALSE(e->parent());
  }
  const auto root = parse_st(body("x = a, b\ny = c"));
  auto x = go_lang::AssignStmt<core::StNode>::cast(*find_kind(root, GoNodeKind::AssignStmt));
  // Positions count from 0, and one past the end gives an empty result, not an error.
  EXPECT_EQ(x->rhs_at(1)->node().text_string(), "b");
  EXPECT_FALSE(x->rhs_at(2));
  // An element of another list is a broken invariant.
  EXPECT_THROW(x->rhs()->remove(*find_kind(root, GoNodeKind::IdExpr, "c")), core::FatalError);
}

TEST(Edits, DetachedCopyAndLeadingWs) {
  const auto root = parse_st(body("\t// lead\n\tx := 1 // tail\n\ty := 2"));
  auto stmt = find_kind(root, GoNodeKind::AssignStmt, "x := 1");
  const go_lang::CommentedNode g = go_lang::CommentedNode::collect(*stmt);
  ASSERT_FALSE(g.before.empty());
  const go_lang::CommentedNode copy = g.detached_copy();
  EXPECT_FALSE(copy.node.parent());
  // Node comparison is by identity and not by text: the copy reads the same as the original but is
  // another node.
  EXPECT_FALSE(copy.node == g.node);
  EXPECT_EQ(copy.node.text_string(), "x := 1");
  ASSERT_EQ(copy.before.size(), g.before.size());
  ASSERT_EQ(copy.after.size(), g.after.size());
  for (std::size_t i = 0; i < g.before.size(); ++i)
    EXPECT_EQ(copy.before[i].text_string(), g.before[i].text_string());
  EXPECT_EQ(copy.after.back().text_string(), "// tail");
  EXPECT_TRUE(g.node.parent());  // the original stays

  auto y = find_kind(root, GoNodeKind::AssignStmt, "y := 2");
  auto ws = leading_ws_start(*y);
  EXPECT_TRUE(ws.is_token_of(go_lang::raw(GoTokenKind::Ws)));
  // The blanks start after the `// tail` comment, so the run ahead of `y := 2` is just the line
  // break and the tab.
  EXPECT_EQ(ws.text_string(), "\n\t");
  auto first = find_kind(root, GoNodeKind::IdExpr, "x");
  // A line break and a tab do precede `x` in the text, but they lie outside the statement. With no
  // blank beside it at its own level, the node itself is returned.
  EXPECT_TRUE(leading_ws_start(*first) == *first);
}

// ---- names ----

TEST(Names, UniqueAndFree) {
  NameSet taken{"newType", "newType1", "v"};
  // `newType` and `newType1` are both taken, so the number goes up to 2; a free name such as
  // `other` is returned without any suffix.
  EXPECT_EQ(unique_name_among(taken, "newType"), "newType2");
  EXPECT_EQ(unique_name_among(taken, "other"), "other");
  const std::string_view cands[] = {"v", "val", "value"};
  // Candidates are tried in the order given, so they should be listed by preference. When all are
  // taken the result is nullopt, and no name is made up.
  EXPECT_EQ(first_free_name(cands, taken), "val");
  EXPECT_EQ(first_free_name(cands, NameSet{}), "v");
  EXPECT_EQ(first_free_name(std::span<const std::string_view>(cands, 1), taken), std::nullopt);
}

TEST(Names, PrefixedName) {
  // The case of the name's first letter moves to the prefix, which keeps an exported name
  // exported: `Count` becomes `GetCount` and `count` becomes `getCount`. The letter is handled as
  // a whole character, not a byte, as `éclair` shows, and `_` has no upper case and stays.
  const struct {
    std::string name, prefix, want;
  } rows[] = {
      {"count", "get", "getCount"}, {"Count", "get", "GetCount"},   {"count", "set", "setCount"},
      {"_x", "get", "get_x"},       {"éclair", "set", "setÉclair"}, {"Éclair", "get", "GetÉclair"},
  };
  for (const auto& r : rows) EXPECT_EQ(prefixed_name(r.name, r.prefix), r.want) << r.name;
  // An empty name has no first letter to take the case from, so it is a broken precondition and
  // throws.
  EXPECT_THROW(prefixed_name("", "get"), core::FatalError);
}

TEST(Names, ScopeNamesExcept) {
  using D = go_ty::OwnedDeclRef;
  using P = go_ty::BasicPackId<std::string>;
  // Only declarations whose package matches in both path and kind are left out. The Test variant
  // shares the path but not the kind, so `test_variant` stays, and so does the local variable,
  // which carries no package.
  const go_lang::GoPackId own{"example.com/p", go_lang::GoPackKind::Prod};
  const std::vector<D> decls = {
      D{D::Func{P{"example.com/p", go_lang::GoPackKind::Prod}, "mine"}},
      D{D::Func{P{"example.com/p", go_lang::GoPackKind::Test}, "test_variant"}},
      D{D::Func{P{"fmt", go_lang::GoPackKind::Prod}, "Println"}},
      D{D::Var{"local", D::VarTarget{D::VarTarget::Local{url::Url::main_go_test(), {}}}}},
  };
  NameSet out;
  scope_names_except(decls, own, out);
  EXPECT_EQ(out, (NameSet{"test_variant", "Println", "local"}));
}

// ---- structural hash and equality ----

// The first expression of the right-hand side of each assignment, in order.
std::vector<core::RawNode> rhs_exprs(const core::RawNode& root) {
  std::vector<core::RawNode> out;
  for (const auto& s : root.descendants())
    if (auto a = go_lang::AssignStmt<core::RawNode>::cast_ref(s))
      out.push_back(go_lang::child<go_lang::Expr>(a->rhs()->node())->node());
  return out;
}

TEST(SubtreeHash, EqualityAndShape) {
  // The checks below use the positions of these right-hand sides: 0 to 3 are the sums and their
  // variants, 4 and 5 the calls without and with a trailing comma, 6 the sum broken over two
  // lines, 7 and 8 the function literals. A new row in the middle would shift them.
  const auto root = parse_raw(
      body("_ = a + b\n_ = a  +  /* sum */ b\n_ = a - b\n_ = a + c\n_ = f(x)\n_ = f(x,)\n_ = "
           "a +\n\tb\n_ = func() { x(); y(); }\n_ = func() {\n\tx()\n\ty()\n}"));
  const auto e = rhs_exprs(root);
  ASSERT_EQ(e.size(), 9u);
  const auto eq = [&](int a, int b) {
    return subtrees_equal(core::RawRef(e[a]), core::RawRef(e[b]));
  };
  const auto h = [&](int a) {
    std::vector<SubtreeHash> out;
    return subtree_hashes(core::RawRef(e[a]), out);
  };
  EXPECT_TRUE(eq(0, 1));  // comments and blanks do not count
  EXPECT_TRUE(eq(0, 6));  // nor line breaks
  EXPECT_EQ(h(0), h(1));
  // The hash covers the shape of the tree and not the text of its tokens. Equal hashes therefore
  // only suggest a match, which subtrees_equal has to confirm; different hashes, as for `f(x)` and
  // `f(x,)`, come from different shapes.
  EXPECT_EQ(h(0), h(2));  // same shape, other operator
  EXPECT_FALSE(eq(0, 2));
  EXPECT_EQ(h(0), h(3));  // same shape, other name
  EXPECT_FALSE(eq(0, 3));
  EXPECT_FALSE(eq(4, 5));  // the trailing comma is no trivia
  EXPECT_NE(h(4), h(5));
  EXPECT_TRUE(eq(4, 4));
  EXPECT_TRUE(eq(7, 8));  // a written semicolon equals an inserted one
  // Across trees.
  const auto other = rhs_exprs(parse_raw(body("_ = a+b")));
  // The root of the second tree was a temporary, so this comparison also relies on nodes keeping
  // their tree alive.
  EXPECT_TRUE(subtrees_equal(core::RawRef(e[0]), core::RawRef(other[0])));
}

TEST(SubtreeHash, PostOrderList) {
  const auto root = parse_raw(body("_ = f(x /* c */)"));
  const core::RawNode call = rhs_exprs(root)[0];
  std::vector<SubtreeHash> out;
  const std::uint64_t h = subtree_hashes(core::RawRef(call), out);
  ASSERT_FALSE(out.empty());
  // The node asked about comes last in the list, and its entry carries the same hash as the return
  // value.
  EXPECT_EQ(out.back(), (SubtreeHash{call.id(), h}));
  // Every non-trivia node below the call once, each after all of its children.
  std::vector<core::NodeId> want;
  for (const auto& d : call.descendants())
    if (!d.is_token() || !go_lang::is_trivia(static_cast<GoTokenKind>(d.kind().kind)))
      want.push_back(d.id());
  // Equal sizes, together with the lookup of each wanted id below, prove that no node is listed
  // twice and that the comment and blanks are absent.
  ASSERT_EQ(out.size(), want.size());
  absl::flat_hash_map<core::NodeId, std::size_t> pos;
  for (std::size_t i = 0; i < out.size(); ++i) pos[out[i].node] = i;
  for (core::NodeId id : want) {
    ASSERT_TRUE(pos.contains(id));
    const core::NodeId parent = call.tree().parent(id);
    if (id != call.id()) {
      // A parent's position must be greater than that of each of its children. The call itself is
      // exempt, because its own parent lies outside the list.
      EXPECT_LT(pos[id], pos[parent]);
    }
  }
  // Tokens hash the empty input: all alike.
  const auto tok = std::find_if(out.begin(), out.end(),
                                [&](const SubtreeHash& s) { return call.tree().is_token(s.node); });
  for (const auto& s : out)
    if (call.tree().is_token(s.node)) {
      EXPECT_EQ(s.hash, tok->hash);
    }
}

}  // namespace
}  // namespace qelvish::go_code_cmds
