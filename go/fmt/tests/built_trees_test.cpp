// Trees built the way code commands build them, laid out as Go's formatter lays out the same
// tokens: nodes from the syntax factory (templates whose operands were replaced), nodes moved
// with detach and insert, and whitespace missing between nodes or left inside them. Each row
// edits a parsed file and names the text its tokens spell (in any layout); the layout of the
// nodes the edit changed, and that of the whole file, must be gofmt's text of it.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "go/fmt/tests/fmt_fixture.hpp"
#include "go/fmt/tests/gofmt_run.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"

namespace qelvish::go_fmt::testing {
namespace {

namespace factory = go_lang::factory;
using core::StNode;
using go_lang::BinOp;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_lang::UnaryOp;

// The first node of a kind, in document order.
StNode first_of(const StNode& root, GoNodeKind k) {
  for (auto d = root.descendants(); auto n = d.next();)
    if (n->is_composite(go_lang::raw(k))) return *n;
  ADD_FAILURE() << "no node of kind " << int(k);
  return root;
}

// The child of a node that is no token.
StNode composite_child(const StNode& n) {
  for (auto c = n.first_child(); c; c = c->next_sibling())
    if (!c->is_token()) return *c;
  ADD_FAILURE() << "no composite child in " << n.text();
  return n;
}

StNode ws(const StNode& root, std::string_view text) {
  return root.model().new_token(go_lang::raw(GoTokenKind::Ws), text);
}

go_lang::Expr<StNode> expr(const StNode& root, std::string_view text) {
  auto e = factory::mk_expr(root.model(), text);
  EXPECT_TRUE(e) << text;
  return std::move(*e);
}

// `node` takes the place of the first integer literal of the file; returns it.
StNode replace_literal(const StNode& root, const StNode& node) {
  const StNode lit = first_of(root, GoNodeKind::IntLitExpr);
  lit.insert_before(node);
  lit.detach();
  return node;
}

// The nodes an edit created or changed.
using Changed = std::vector<StNode>;

// A binary expression made by the factory in place of the file's first integer literal.
std::function<Changed(const StNode&)> bin(std::string lhs, std::string rhs, BinOp op) {
  return [=](const StNode& root) -> Changed {
    return {replace_literal(
        root, factory::mk_bin_expr(root.model(), expr(root, lhs), expr(root, rhs), op).node())};
  };
}

// The file's first parenthesized expression replaced by the expression inside; returns that.
StNode unwrap_parens(const StNode& root) {
  const StNode parens = first_of(root, GoNodeKind::ParensExpr);
  const StNode inner = composite_child(parens);
  inner.detach();
  parens.insert_before(inner);
  parens.detach();
  return inner;
}

struct BuiltCase {
  const char* name;
  const char* before;
  // Edits the tree of `before` and returns the nodes it created or changed.
  std::function<Changed(const StNode&)> edit;
  // The tokens of the edited tree, in any layout.
  const char* same;
};

const std::vector<BuiltCase>& built_cases() {
  static const std::vector<BuiltCase> cases = {
      // The parentheses of a result dropped: `return` meets an identifier with no blank between.
      {"parentheses dropped after return", "package p\n\nfunc f(x int) int {\n\treturn(x)\n}\n",
       [](const StNode& root) -> Changed { return {unwrap_parens(root)}; },
       "package p\nfunc f(x int) int {\nreturn x\n}\n"},
      {"parentheses dropped after go", "package p\n\nfunc f() {\n\tgo(g)()\n}\n",
       [](const StNode& root) -> Changed {
         unwrap_parens(root);
         return {first_of(root, GoNodeKind::GoStmt)};
       },
       "package p\nfunc f() {\ngo g()\n}\n"},
      {"factory: a negative right operand", "package p\n\nvar v = 1\n",
       bin("x", "-1", BinOp::Minus), "package p\nvar v = x - -1\n"},
      {"factory: a unary plus after plus", "package p\n\nvar v = 1\n", bin("x", "+y", BinOp::Plus),
       "package p\nvar v = x + +y\n"},
      {"factory: a dereference after a division", "package p\n\nvar v = 1\n",
       bin("x", "*p", BinOp::Div), "package p\nvar v = x / *p\n"},
      {"factory: a complement after and", "package p\n\nvar v = 1\n", bin("x", "^y", BinOp::BitAnd),
       "package p\nvar v = x & ^y\n"},
      {"factory: mixed precedences", "package p\n\nvar v = 1\n", bin("a * b", "c", BinOp::Plus),
       "package p\nvar v = a*b + c\n"},
      {"factory: an argument of a call", "package p\n\nvar v = f(1)\n", bin("a", "b", BinOp::Plus),
       "package p\nvar v = f(a + b)\n"},
      {"factory: two arguments of a call", "package p\n\nvar v = f(1, c)\n",
       bin("a", "-b", BinOp::Minus), "package p\nvar v = f(a - -b, c)\n"},
      {"factory: a condition negated", "package p\n\nfunc f(a, b int) {\n\tif a == b {\n\t}\n}\n",
       [](const StNode& root) -> Changed {
         const StNode cond = first_of(root, GoNodeKind::EqExpr);
         const StNode at = ws(root, "");
         cond.insert_before(at);
         cond.detach();
         const StNode neg = factory::mk_not_expr(
                                root.model(), go_lang::Expr<StNode>::from_node(cond), UnaryOp::Not)
                                .node();
         at.insert_before(neg);
         at.detach();
         return {neg};
       },
       "package p\nfunc f(a, b int) {\nif !(a == b) {\n}\n}\n"},
      // A statement from a template, its blanks removed, moved into the middle of a block.
      {"a statement inserted without blanks",
       "package p\n\nfunc f(n int) {\n\tx := 1\n\tprintln(x)\n}\n",
       [](const StNode& root) -> Changed {
         auto st = factory::mk_stmt(root.model(), "for i := 0; i < n; i++ {\nx += i\n}");
         EXPECT_TRUE(st);
         std::vector<StNode> blanks;
         for (auto d = st->node().descendants(); auto n = d.next();)
           if (n->is_token_of(go_lang::raw(GoTokenKind::Ws)) && n->text() == " ")
             blanks.push_back(*n);
         for (const StNode& b : blanks) b.detach();
         const StNode lf = ws(root, "\n");
         first_of(root, GoNodeKind::AssignStmt).insert_pair_after(lf, st->node());
         return {lf, st->node()};
       },
       "package p\nfunc f(n int) {\nx := 1\nfor i := 0; i < n; i++ {\nx += i\n}\nprintln(x)\n}\n"},
      // Blanks at the start of a moved node and between the siblings around it: one space.
      {"blanks on both sides of a node's edge", "package p\n\nfunc f(x int) int {\n\treturn x\n}\n",
       [](const StNode& root) -> Changed {
         const StNode list = first_of(root, GoNodeKind::ExprList);
         list.prepend_child(ws(root, "  "));
         const StNode id = composite_child(list);
         id.prepend_child(ws(root, " "));
         return {list};
       },
       "package p\nfunc f(x int) int {\nreturn x\n}\n"},
  };
  return cases;
}

TEST(BuiltTrees, LayOutAsGofmtDoesTheSameTokens) {
  const auto& cases = built_cases();
  std::vector<std::string> same;
  for (const BuiltCase& c : cases) same.emplace_back(c.same);
  const auto want = gofmt_all(same);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BuiltCase& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(want.contains(i)) << "gofmt rejects " << c.same;
    // The changed nodes alone, and with the lines around them, as a command does.
    for (const bool lines : {false, true}) {
      SCOPED_TRACE(lines ? "the lines around the node" : "the node");
      const StNode root = parse_st(c.before);
      const Changed changed = c.edit(root);
      ASSERT_TRUE(format_node(root, lines ? with_aligned_neighbours(root, changed) : changed));
      EXPECT_EQ(root.text(), want.at(i));
    }
    // The whole file.
    {
      const StNode root = parse_st(c.before);
      c.edit(root);
      const StNode nodes[] = {root};
      ASSERT_TRUE(format_node(root, nodes));
      EXPECT_EQ(root.text(), want.at(i));
    }
  }
}

// The operator asks for a blank after it, and the operand after it begins with a line break of
// its own: no blank is left at the end of the line. (Where a command puts a line break inside a
// node, the indentation after it is not yet the same as for the parsed text.)
TEST(BuiltTrees, NoBlankBeforeALineBreakInsideANode) {
  const StNode root = parse_st("package p\n\nvar v = a + b\n");
  const StNode sum = first_of(root, GoNodeKind::PlusExpr);
  std::vector<StNode> blanks;
  for (auto c = sum.first_child(); c; c = c->next_sibling())
    if (c->is_token_of(go_lang::raw(GoTokenKind::Ws))) blanks.push_back(*c);
  for (const StNode& b : blanks) b.detach();
  sum.last_child()->prepend_child(ws(root, "\n"));
  const StNode nodes[] = {root};
  ASSERT_TRUE(format_node(root, nodes));
  EXPECT_TRUE(root.text().starts_with("package p\n\nvar v = a +\n")) << root.text();
}

// A code command lays out one node that grew or shrank: the other lines of each aligned block
// that the node's line belongs to get their alignment spaces again, whatever the region, and the
// file is gofmt's text of the same tokens. Each row retexts the token that begins the first
// `from` (after its tab) in a file as gofmt writes it; the region is that token alone, the node
// around it, and the cover of its line as range formatting makes it.
TEST(BuiltTrees, ChangedLineRealignsItsBlocks) {
  const struct Row {
    const char* name;
    const char* text;
    const char* from;
    const char* to;
  } rows[] = {
      {"trailing comments: a call grows past the line above",
       "package p\n\nfunc f() {\n\tfset := token.NewFileSet()                      // positions\n"
       "\tfile := fset.AddFile(\"\", fset.Base(), len(src)) // register\n\ts.Init(file)\n}\n",
       "src", "sourceText"},
      {"trailing comments: the widest line shrinks",
       "package p\n\nfunc f() {\n\ta := 1           // x\n\tbbbbbbbbbbb := 2 // y\n\n"
       "\tc := 3 // z\n}\n",
       "bbbbbbbbbbb", "b"},
      {"trailing comments: a narrow line grows, a blank line ends the block",
       "package p\n\nfunc f() {\n\ta := 1      // x\n\tbbbbbb := 2 // y\n\n\tc := 3 // z\n}\n",
       "\ta ", "aaaaaaaaaa"},
      {"keys of a composite literal grow", "package p\n\nvar v = T{\n\ta:    1,\n\tbbbb: 2,\n}\n",
       "\ta:", "aaaaaaa"},
      {"keys of a composite literal shrink", "package p\n\nvar v = T{\n\ta:    1,\n\tbbbb: 2,\n}\n",
       "bbbb", "b"},
      {"struct field names grow",
       "package p\n\ntype T struct {\n\ta    int    // x\n\tbbbb string // y\n}\n", "\ta ",
       "alphaBeta"},
      {"struct field names shrink",
       "package p\n\ntype T struct {\n\ta    int    // x\n\tbbbb string // y\n}\n", "bbbb", "b"},
      {"a struct field type grows",
       "package p\n\ntype T struct {\n\ta    int    // x\n\tbbbb string // y\n}\n", "int",
       "float64"},
      {"const names grow", "package p\n\nconst (\n\ta    = 1 // x\n\tbbbb = 2 // y\n)\n", "\ta ",
       "aaaaaaa"},
      {"const names shrink", "package p\n\nconst (\n\ta    = 1 // x\n\tbbbb = 2 // y\n)\n", "bbbb",
       "b"},
      {"a var type grows",
       "package p\n\nvar (\n\ta    int    = 1\n\tbbbb string = \"x\" // y\n\tc           = 2\n)\n",
       "int", "float64"},
      {"a var value shrinks, the comments follow",
       "package p\n\nvar (\n\ta    = 1          // x\n\tbbbb = 1234567890 // y\n)\n", "1234567890",
       "2"},
  };
  struct Variant {
    const char* name;
    std::function<std::vector<StNode>(const StNode& root, const StNode& tok, std::uint32_t at)>
        region;
  };
  const Variant variants[] = {
      {"the token", [](const StNode&, const StNode& tok, std::uint32_t) { return Changed{tok}; }},
      {"the node around it",
       [](const StNode&, const StNode& tok, std::uint32_t) { return Changed{*tok.parent()}; }},
      {"the cover of its line", [](const StNode& root, const StNode&,
                                   std::uint32_t at) { return range_cover(root, at, at); }},
  };
  const auto offset = [](const Row& r) {
    return std::uint32_t(std::string_view(r.text).find(r.from) + (r.from[0] == '\t' ? 1 : 0));
  };
  // The row's tree with the token retexted, and the token.
  const auto edit = [&](const Row& r) {
    const StNode root = parse_st(r.text);
    const std::vector<StNode> toks = root.tokens_at_offset(offset(r));
    EXPECT_FALSE(toks.empty());
    const StNode tok = toks.empty() ? root : toks.back();
    tok.set_token_text(r.to);
    return std::pair{root, tok};
  };
  std::vector<std::string> edited;
  for (const Row& r : rows) edited.push_back(edit(r).first.text());
  const auto want = gofmt_all(edited);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(want.contains(i)) << "gofmt rejects " << edited[i];
    ASSERT_NE(want.at(i), edited[i]) << "the row changes no alignment";
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      const auto [root, tok] = edit(r);
      ASSERT_TRUE(format_node(root, v.region(root, tok, offset(r))));
      EXPECT_EQ(root.text(), want.at(i));
    }
  }
}

}  // namespace
}  // namespace qelvish::go_fmt::testing
