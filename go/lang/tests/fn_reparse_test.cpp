#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "go/lang/module/body_edit.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::test::fn_reparse {
namespace {

using namespace qelvish::go_lang;

core::RawTree parse(const std::string& text) {
  return parse_go_file(core::make_shared_str(text),
                       std::make_shared<const url::Url>(url::Url::parse_own("file:///w/a.go")));
}

// Node for node, error for error: what a fresh parse of the same text gives.
void expect_same_tree(const core::RawTree& got, const core::RawTree& want) {
  ASSERT_EQ(got.node_count(), want.node_count());
  ASSERT_EQ(got.root(), want.root());
  for (std::uint32_t i = 0; i < want.node_count(); ++i) {
    const core::NodeEntry& a = got.entry(core::NodeId{i});
    const core::NodeEntry& b = want.entry(core::NodeId{i});
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
        << "node " << i << ": parent " << a.parent.raw << "/" << b.parent.raw << ", next "
        << a.next_sibling.raw << "/" << b.next_sibling.raw << ", offset " << a.offset << "/"
        << b.offset << ", w0 " << a.w0 << "/" << b.w0 << ", w1 " << a.w1 << "/" << b.w1;
  }
  EXPECT_EQ(got.errs(), want.errs());
  EXPECT_EQ(*got.full_text(), *want.full_text());
}

void expect_same_shape(const TopShape& got, const TopShape& want) {
  ASSERT_EQ(got.decls.size(), want.decls.size());
  for (std::size_t i = 0; i < got.decls.size(); ++i) {
    const TopShape::Decl& a = got.decls[i];
    const TopShape::Decl& b = want.decls[i];
    EXPECT_TRUE(a.kind == b.kind && a.start == b.start && a.len == b.len &&
                a.has_body == b.has_body && a.body_start == b.body_start &&
                a.body_len == b.body_len && a.predeclared_non_refs == b.predeclared_non_refs)
        << "declaration " << i;
  }
  EXPECT_EQ(got.predeclared_non_refs, want.predeclared_non_refs);
}

// A top-level function declaration with a body: the node and the body's braces.
struct Fn {
  core::NodeId decl;
  std::size_t open = 0, close = 0;  // offsets of `{` and `}`
};

std::vector<Fn> fns_with_bodies(const core::RawTree& t) {
  std::vector<Fn> out;
  for (core::NodeId c = t.first_child(t.root()); !c.is_null(); c = t.next_sibling(c)) {
    if (!t.kind(c).is_composite(raw(GoNodeKind::FnDecl))) continue;
    const core::NodeId body = t.last_child(c);
    if (body.is_null() || !t.kind(body).is_composite(raw(GoNodeKind::BlockStmt))) continue;
    const core::TextRange r = t.range(body);
    out.push_back({c, r.start, r.end() - 1});
  }
  return out;
}

// Edits of a body: `{` and `}` stand at `open` and `close` of `text`; each returns the new text.
struct EditCase {
  std::string name;
  std::function<std::optional<std::string>(std::string, std::size_t, std::size_t)> edit;
  bool reused;  // whether the old tree serves
};

std::string insert_at(std::string s, std::size_t at, std::string_view what) {
  s.insert(at, what);
  return s;
}

// Text typed right after the body's opening brace.
auto first(std::string what) {
  return [what](std::string s, std::size_t open, std::size_t) -> std::optional<std::string> {
    return insert_at(std::move(s), open + 1, what);
  };
}

const std::vector<EditCase>& edit_cases() {
  static const std::vector<EditCase> cases = {
      {"a statement typed first", first("\n\t_ = 0\n"), true},
      {"a statement typed last",
       [](std::string s, std::size_t, std::size_t close) {
         return insert_at(std::move(s), close, "\n\t_ = len(\"x\")\n");
       },
       true},
      {"the body emptied",
       [](std::string s, std::size_t open, std::size_t close) {
         return s.erase(open + 1, close - open - 1);
       },
       true},
      {"the body doubled (many nodes more)",
       [](std::string s, std::size_t open, std::size_t close) {
         const std::string inner = s.substr(open + 1, close - open - 1);
         return insert_at(std::move(s), close, "\n" + inner);
       },
       true},
      {"a function literal with its own body",
       first("\n\tf := func(x int) int {\n\t\tif x > 0 {\n\t\t\treturn x\n\t\t}"
             "\n\t\treturn -x\n\t}\n\t_ = f(1)\n"),
       true},
      {"a line inside a function literal already there",
       [](std::string s, std::size_t open, std::size_t close) -> std::optional<std::string> {
         const std::size_t lit = s.find("func(", open);
         if (lit == std::string::npos || lit > close) return std::nullopt;
         const std::size_t brace = s.find('{', lit);
         if (brace == std::string::npos || brace > close) return std::nullopt;
         return insert_at(std::move(s), brace + 1, "\n\t\t_ = 1\n");
       },
       true},
      {"a comment", first(" /* note */"), true},
      {"an opening brace that swallows what follows", first("\n\tif true {\n"), false},
      {"a closing brace that ends the body early", first("\n}\n"), false},
      {"a statement half typed", first("\n\t_ = 1 +;\n"), false},
      {"an unterminated string", first("\n\t_ = \"abc\n"), false},
      {"an unterminated comment", first("\n\t/* open\n"), false},
      {"a raw string that runs past the body", first("\n\t_ = `x\n"), false},
      {"a declaration keyword at a line start", first("\nfunc g() {\n"), false},
  };
  return cases;
}

// Every edit of the table in the first, a middle and the last function of `text`: a tree made
// from the old one equals a fresh parse, and it is made exactly when the edit allows.
void check_edits(const std::string& what, const std::string& text) {
  const core::RawTree old = parse(text);
  const std::vector<Fn> fns = fns_with_bodies(old);
  ASSERT_FALSE(fns.empty()) << what;
  for (const std::size_t k : {std::size_t(0), fns.size() / 2, fns.size() - 1})
    for (const EditCase& c : edit_cases()) {
      const Fn& fn = fns[k];
      std::optional<std::string> after = c.edit(text, fn.open, fn.close);
      if (!after || *after == text) continue;
      SCOPED_TRACE(what + ", function " + std::to_string(k) + ": " + c.name);
      const auto delta = std::int64_t(after->size()) - std::int64_t(text.size());
      std::optional<core::RawTree> got =
          fn_decl_reparsed(old, fn.decl, core::make_shared_str(*after), delta);
      const core::RawTree fresh = parse(*after);
      // An edit that must be parsed whole may still be taken when the fresh parse agrees that
      // nothing else moved; the table's broken ones never are.
      if (c.reused) {
        ASSERT_TRUE(got.has_value()) << "old tree not used";
      } else {
        EXPECT_FALSE(got.has_value()) << "old tree used for a broken body";
      }
      if (got) expect_same_tree(*got, fresh);
    }
}

const char* const kSmall =
    "package p\n\n"
    "import \"fmt\"\n\n"
    "// F is first.\n"
    "func F(a int) int {\n\tv := a\n\tg := func() { fmt.Println(v) }\n\tg()\n\treturn v\n}\n\n"
    "var X = F(1) // trailing comment\n\n"
    "type T struct{ n int }\n\n"
    "func (t *T) M() { t.n++ }\n"
    "func G() {\n\tF(2)\n}";  // no newline after the last declaration

TEST(FnDeclReparsed, EqualsAFreshParseOnSmallText) {
  check_edits("small text", kSmall);
}

TEST(FnDeclReparsed, EqualsAFreshParseOnGoSources) {
  const std::string root = test_support::goroot();
  if (root.empty()) GTEST_SKIP() << "no Go toolchain";
  for (const char* file : {"/src/fmt/print.go", "/src/slices/sort.go", "/src/go/parser/parser.go",
                           "/src/cmd/compile/internal/ssagen/ssa.go"}) {
    const std::string text = test_support::read_file(root + file);
    if (text.empty()) continue;
    check_edits(file, text);
  }
}

// Errors elsewhere in the file move with their text; an error in the edited declaration makes
// the whole text parse again.
TEST(FnDeclReparsed, KeepsErrorsElsewhereAndRefusesThoseInside) {
  const std::string text =
      "package p\n\n)\n\nfunc F() {\n\t_ = 1\n}\n\nfunc G() {\n\tx := \n}\n\nvar b = )\n";
  const core::RawTree old = parse(text);
  ASSERT_FALSE(old.errs().empty());
  const std::vector<Fn> fns = fns_with_bodies(old);
  ASSERT_EQ(fns.size(), 2u);
  {
    const std::string after = insert_at(text, fns[0].open + 1, "\n\t_ = 2\n");
    auto got = fn_decl_reparsed(old, fns[0].decl, core::make_shared_str(after),
                                std::int64_t(after.size() - text.size()));
    ASSERT_TRUE(got.has_value());
    expect_same_tree(*got, parse(after));
  }
  const std::string fixed = insert_at(text, fns[1].close - 1, "1");
  EXPECT_FALSE(fn_decl_reparsed(old, fns[1].decl, core::make_shared_str(fixed), 1));
}

// The record of the new text takes the tree made from the old record's tree, and its top-level
// shape, as a parse of its own would give them.
TEST(FnDeclReparsed, NewRecordTakesTheTreeAndShape) {
  const std::string text = kSmall;
  const auto make = [](const std::string& s) {
    return GoFile::make(url::Url::parse_own("file:///w/a.go"), core::make_shared_str(s));
  };
  const GoFile old = make(text);
  (void)old.ast();
  const std::size_t at = text.find("\tv := a");
  const std::string after = insert_at(text, at, "\tw := []int{1, 2}\n\t_ = w\n");
  const GoFile now = make(after);
  const std::optional<BodyEdit> e = body_only_edit(old, now);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->decl_start, text.find("func F"));
  const core::RawTree fresh = parse(after);
  expect_same_tree(now.ast().tree(), fresh);
  ASSERT_TRUE(now.top_shape());
  expect_same_shape(*now.top_shape(), *top_shape_of(fresh, fresh.root()));
}

}  // namespace
}  // namespace qelvish::test::fn_reparse
