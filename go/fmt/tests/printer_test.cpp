#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "go/fmt/core/layout.hpp"
#include "go/fmt/lang/rules.hpp"
#include "go/fmt/tests/fmt_fixture.hpp"
#include "go/fmt/tests/rule_cases.hpp"
#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_fmt::testing {
namespace {

TEST(Rules, EachConstructAsGoFormatsIt) {
  for (std::span<const RuleCase> table : kRuleTables)
    for (const RuleCase& c : table) {
      SCOPED_TRACE(c.name);
      auto out = format_text(c.input);
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, c.expected);
      // Formatted text is a fixed point.
      EXPECT_EQ(format_text(c.expected).value_or("<error>"), c.expected);
    }
  for (std::span<const RuleCase> table : kOneWayTables)
    for (const RuleCase& c : table) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(format_text(c.input).value_or("<error>"), c.expected);
    }
  for (const RuleCase& c : kTrailingBuildComments) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_text(c.input).value_or("<error>"), c.expected);
  }
}

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Printer, LayoutDetails) {
  const TextCase cases[] = {
      {"runs of blank lines collapse to one",
       "package p\n\nfunc f() {\n    a:=1\n\n\n\n  b:=2\n}\n",
       "package p\n\nfunc f() {\n\ta := 1\n\n\tb := 2\n}\n"},
      {"widths count characters, not bytes",
       "package p\n\nvar (\na = \"\xc3\xa9\xc3\xa9\" // x\nbbbb = \"e\" // y\n)\n",
       "package p\n\nvar (\n\ta    = \"\xc3\xa9\xc3\xa9\" // x\n\tbbbb = \"e\"  // y\n)\n"},
      {"a raw string over several lines ends the alignment",
       "package p\n\nvar (\na = `x\ny` // c\nbbbbb = 2 // d\ncc = 3 // e\n)\n",
       "package p\n\nvar (\n\ta = `x\ny`  // c\n\tbbbbb = 2 // d\n\tcc    = 3 // e\n)\n"},
      {"a byte-order mark stays", "\xEF\xBB\xBFpackage   p\n", "\xEF\xBB\xBFpackage p\n"},
      {"trailing blanks go", "package p   \n\nvar x = 1\t \n", "package p\n\nvar x = 1\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_text(c.input).value_or("<error>"), c.expected);
  }
}

TEST(Printer, CrlfFilesKeepCrlf) {
  const TextCase cases[] = {
      {"every line break written is CRLF",
       "package p\r\n\r\nfunc f() {\r\nx:=1 // c\r\nif x>0 {\r\n\r\n\r\ny()\r\n}\r\n}\r\n",
       "package p\r\n\r\nfunc f() {\r\n\tx := 1 // c\r\n\tif x > 0 {\r\n\r\n\t\ty()\r\n\t}\r\n}"
       "\r\n"},
      // A file whose first line break is LF writes LF, also where a line had CRLF.
      {"the first line break decides", "package p\n\nfunc f() {\r\nx:=1\r\n}\n",
       "package p\n\nfunc f() {\n\tx := 1\n}\n"},
      // Build constraint lines: the lines written and the lines taken out, each with its CRLF.
      {"a //go:build line written", "// Copyright\r\n\r\n// +build a b\r\npackage p\r\n",
       "// Copyright\r\n\r\n//go:build a || b\r\n// +build a b\r\n\r\npackage p\r\n"},
      {"constraint lines that agree stay", "//go:build a\r\n// +build a\r\n\r\npackage p\r\n",
       "//go:build a\r\n// +build a\r\n\r\npackage p\r\n"},
      {"a constraint line taken out of the code, one after code left",
       "package p\r\n\r\n// +build a\r\n\r\nfunc f() {\r\n"
       "\tx := 1 // +build b\r\n\r\n\ty := 2\r\n}\r\n",
       "//go:build a\r\n// +build a\r\n\r\npackage p\r\n\r\nfunc f() {\r\n"
       "\tx := 1 // +build b\r\n\r\n\ty := 2\r\n}\r\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_text(c.input).value_or("<error>"), c.expected);
  }
}

// The non-whitespace tokens of a text, as the lexer reads them.
std::vector<std::string> code_tokens(const std::string& text) {
  std::vector<std::string> out;
  go_lang::GoLexer lx(text);
  for (lx.next_token(); !lx.at_end(); lx.next_token())
    if (lx.kind() != go_lang::GoTokenKind::Ws && !lx.token_text().empty())
      out.emplace_back(lx.token_text());
  return out;
}

// In a file with syntax errors no token but whitespace changes: imports stay unsorted and
// semicolons stay.
TEST(Printer, BrokenSourceKeepsItsTokens) {
  const char* inputs[] = {
      "a b c",
      "package p\nfunc f( {\nx := \n}\n",
      "package p\nfunc f() { if x {  }\n",
      "package p\nvar x = - -y + + +z\n",
      "package p\ntype T struct { a int `x` b }\nfunc (",
      "package p\nvar _ = x/ /*c*/1\nvar _ = 1 .String()\n",
      "package p\nimport ( \"a\" \"b\" )\nvar x = [ ]int{ 1 2 }\n",
      "package p\nimport (\n\"b\"\n\"a\";\n)\nvar x = [ ]int{ 1 2 };\n",
      "switch { case 1: default: }}}} func {",
      "package p\nfunc f() {\nswitch x {\ncase 1,\n",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    auto out = format_text(in);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(code_tokens(*out), code_tokens(in)) << *out;
    // Line breaks follow the rules around the broken parts: a second run changes nothing.
    EXPECT_EQ(format_text(*out).value_or("<error>"), *out);
  }
}

TEST(Printer, OnlyTheRegionChanges) {
  const std::string text = "package p\n\nfunc a() {\nx:=1\n}\n\nfunc b() {\ny:=2\n}\n";
  const core::StNode root = parse_st(text);
  std::vector<core::StNode> decls;
  for (auto c = root.first_child(); c; c = c->next_sibling())
    if (c->is_composite(go_lang::raw(go_lang::GoNodeKind::FnDecl))) decls.push_back(*c);
  ASSERT_EQ(decls.size(), 2u);
  const core::StNode second[] = {decls[1]};
  ASSERT_TRUE(format_node(root, second));
  EXPECT_EQ(root.text(), "package p\n\nfunc a() {\nx:=1\n}\n\nfunc b() {\n\ty := 2\n}\n");
  // Nothing in the region: nothing changes, and the tree counts no edit.
  const core::StNode other = parse_st(text);
  const std::uint64_t gen = other.model().edit_generation();
  ASSERT_TRUE(format_node(other, std::span<const core::StNode>()));
  EXPECT_EQ(other.text(), text);
  EXPECT_EQ(other.model().edit_generation(), gen);
  // A node of another tree is no part of the region.
  ASSERT_TRUE(format_node(other, second));
  EXPECT_EQ(other.text(), text);
}

TEST(Printer, EditsCountAndNewTokensTakeFreshIds) {
  const core::StNode root = parse_st("package p\nvar x=[]int{1,2}\n");
  const std::size_t arena = root.model().read([](const RawTree& t) { return t.node_count(); });
  std::vector<core::NodeId> before;
  for (auto d = root.descendants(); auto n = d.next();) before.push_back(n->id());
  const std::uint64_t gen = root.model().edit_generation();
  const core::StNode nodes[] = {root};
  ASSERT_TRUE(format_node(root, nodes));
  EXPECT_EQ(root.text(), "package p\n\nvar x = []int{1, 2}\n");
  EXPECT_GT(root.model().edit_generation(), gen);
  // Every node the layout made has an id the tables never held.
  for (auto d = root.descendants(); auto n = d.next();) {
    if (std::find(before.begin(), before.end(), n->id()) == before.end()) {
      EXPECT_GE(n->id().raw, arena) << n->text();
    }
  }
  // Formatting again changes nothing and counts no edit.
  const std::uint64_t after = root.model().edit_generation();
  ASSERT_TRUE(format_node(root, nodes));
  EXPECT_EQ(root.model().edit_generation(), after);
}

// A layout whose items close a frame that was never opened fails alone and leaves the tree as it
// was: nothing is written before every decision is made.
TEST(Printer, InconsistentItemsFailWithoutEditing) {
  const std::string text = "package p\nfunc f() {\nx:=1\n}\n";
  const core::StNode root = parse_st(text);
  const auto fail = root.model().write([&](RawTree& t) -> std::string {
    Printer p(t, root.id());
    p.add_fmt_root(root.id());
    lang::record_items(p);
    const NodeId name = lang::child_tok(t, t.first_child(root.id()), lang::K::KwPackage);
    p.push_op(name, Side::After, IndentOp::Dedent);
    Layout layout(p, t, false);
    try {
      layout.run();
    } catch (const LayoutError& e) {
      return e.message;
    }
    return "";
  });
  EXPECT_EQ(fail, "go_fmt: Nothing to dedent");
  EXPECT_EQ(root.text(), text);
}

// Whitespace a command left in several adjacent tokens: the marks the rules put on one of them
// (an outdented case line, a blank line ending the alignment) act on the merged gap.
// A node's indentation items read back in the order pushed on each side, however many a side
// holds and however the pushes on the two sides interleave.
TEST(Printer, IndentItemsKeepTheirOrderPerSide) {
  const core::StNode root = parse_st("package p\n");
  const struct {
    std::size_t before, after;
  } cases[] = {{1, 0}, {0, 1}, {5, 5}, {6, 2}, {2, 7}, {13, 13}};
  const IndentOp kOps[] = {IndentOp::Dedent, IndentOp::Indent, IndentOp::DropPending,
                           IndentOp::IndentOnBreak};
  root.model().read([&](const RawTree& t) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.before) + " before, " + std::to_string(c.after) + " after");
      Printer p(t, root.id());
      std::vector<IndentOp> want[2];
      for (std::size_t i = 0; i < std::max(c.before, c.after); ++i) {
        if (i < c.before) want[0].push_back(kOps[i % 4]);
        if (i < c.after) want[1].push_back(kOps[(i + 1) % 4]);
        if (i < c.before) p.push_op(root.id(), Side::Before, want[0].back());
        if (i < c.after) p.push_op(root.id(), Side::After, want[1].back());
      }
      for (const Side s : {Side::Before, Side::After}) {
        const Printer::Ops ops = p.items(root.id(), s);
        std::vector<IndentOp> got;
        for (std::size_t i = 0; i < ops.size(); ++i) got.push_back(ops[i]);
        EXPECT_EQ(got, want[int(s)]);
      }
    }
  });
}

// The indentation owner of a node is recorded as a distance up the tree, and an owner further up
// than a grandparent aside: each reads back as set, and setting another replaces it.
TEST(Printer, IndentOwnersReadBackAtAnyDistance) {
  const core::StNode root = parse_st("package p\n\nfunc f() {\n\tx = g(a, b)\n}\n");
  root.model().read([&](const RawTree& t) {
    // The deepest token and its chain of ancestors up to the root.
    NodeId leaf;
    for (core::IdDescendants d(t, root.id()); NodeId n = d.next();)
      if (t.is_token(n) && t.token_text(n) == "b") leaf = n;
    ASSERT_FALSE(leaf.is_null());
    std::vector<NodeId> up;
    for (NodeId a = t.parent(leaf); !a.is_null(); a = t.parent(a)) up.push_back(a);
    ASSERT_GE(up.size(), 5u);
    Printer p(t, root.id());
    const NodeId other = up[0];
    EXPECT_EQ(p.owner_of(leaf), leaf);
    EXPECT_TRUE(p.at(leaf).plain());
    for (std::size_t k = 0; k < up.size(); ++k) {
      SCOPED_TRACE("ancestor " + std::to_string(k + 1) + " up");
      p.set_indent_owner(leaf, up[k]);
      EXPECT_EQ(p.owner_of(leaf), up[k]);
      EXPECT_FALSE(p.at(leaf).plain());
      EXPECT_EQ(p.owner_of(other), other) << "another node keeps its own";
    }
    p.set_indent_owner(leaf, leaf);
    EXPECT_EQ(p.owner_of(leaf), leaf);
    EXPECT_TRUE(p.at(leaf).plain());
  });
}

// The source lines of every node, for a fresh tree and for an edited one, match a plain count of
// the line feeds before and inside it, nodes of hundreds of lines, a long raw string, runs of
// whitespace of every length up to a few words and a run at the very end of the text included.
TEST(Printer, NodeLinesMatchTheText) {
  std::string text = "package p\n\nfunc f() {\n";
  for (int i = 0; i < 300; ++i) text += "\tx()\n";
  for (int k = 0; k < 20; ++k)
    text += "\tx()" + std::string(k, ' ') + (k % 3 == 0 ? "\n\n" : "\n") + std::string(k % 7, '\t');
  text += "}\n\n// c\nvar y = `a\n" + std::string(270, '\n') + "`\n\nfunc g() {}\n \t\n\n\t \n\t\n";
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "fresh");
    const core::StNode root = parse_st(text);
    if (edited)
      for (auto d = root.descendants(); auto n = d.next();)
        if (n->is_token_of(go_lang::raw(go_lang::GoTokenKind::Id))) {
          n->set_token_text(n->text());
          break;
        }
    root.model().read([&](const RawTree& t) {
      ASSERT_EQ(t.modified(), edited);
      Printer p(t, root.id());
      std::uint32_t line = 0;
      std::vector<std::pair<NodeId, std::uint32_t>> open;  // composites and their first line
      const auto inside = [&](NodeId n, NodeId a) {
        for (NodeId x = n; !x.is_null(); x = t.parent(x))
          if (x == a) return true;
        return false;
      };
      const auto check = [&](NodeId n, std::uint32_t start) {
        EXPECT_EQ(p.start_line(n), start) << n.raw;
        EXPECT_EQ(p.end_line(n), line) << n.raw;
        EXPECT_EQ(p.spans_lines(n), line != start) << n.raw;
      };
      for (core::IdDescendants d(t, root.id());;) {
        const NodeId n = d.next();
        // Leaves the composites that do not hold `n`.
        while (!open.empty() && (n.is_null() || !inside(n, open.back().first))) {
          check(open.back().first, open.back().second);
          open.pop_back();
        }
        if (n.is_null()) break;
        if (t.is_token(n)) {
          const std::uint32_t start = line;
          const std::string_view s = t.token_text(n);
          line += std::uint32_t(std::count(s.begin(), s.end(), '\n'));
          check(n, start);
        } else {
          open.emplace_back(n, line);
        }
      }
    });
  }
}

TEST(Printer, MarksSurviveMergedWhitespace) {
  const std::string text =
      "package p\nfunc f() {\nswitch x {\ncase 1: // a\ny()\n\n\ncase 22: // b\n}\n}\n";
  const core::StNode root = parse_st(text);
  // Split every line break into a token of line feeds and one of blanks.
  std::vector<core::StNode> breaks;
  for (auto d = root.descendants(); auto n = d.next();)
    if (n->is_token_of(go_lang::raw(go_lang::GoTokenKind::Ws)) &&
        n->text().find('\n') != std::string::npos)
      breaks.push_back(*n);
  for (const core::StNode& b : breaks) {
    const std::string s = b.text();
    b.set_token_text(s.substr(0, s.rfind('\n') + 1));
    b.insert_after(root.model().new_token(go_lang::raw(go_lang::GoTokenKind::Ws), "  "));
  }
  const core::StNode nodes[] = {root};
  ASSERT_TRUE(format_node(root, nodes));
  EXPECT_EQ(root.text(),
            "package p\n\nfunc f() {\n\tswitch x {\n\tcase 1: // a\n\t\ty()\n\n\tcase 22: // "
            "b\n\t}\n}\n");
}

// Generated code concatenates strings tens of thousands of times: a tree that deep lays out like
// any other (the recursion gets a stack of its size) instead of overflowing the caller's.
TEST(Printer, DeepTreesLayOutLikeShallowOnes) {
  for (const int terms : {3, 30000}) {
    std::string spoiled = "package p\n\nvar s = \"a\"", expected = spoiled;
    for (int i = 0; i < terms; ++i) {
      spoiled += "   +\n\"b\"";
      expected += " +\n\t\"b\"";
    }
    const auto out = format_text(spoiled + "\n");
    ASSERT_TRUE(out) << terms << ": " << out.error();
    EXPECT_TRUE(*out == expected + "\n") << terms;
  }
}

}  // namespace
}  // namespace qelvish::go_fmt::testing
