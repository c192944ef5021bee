// Inline values over a small package: parameters and results, declared and assigned names,
// conditions, struct-like types left out, the requested range, and the null answers.

#include <gtest/gtest.h>

#include "go/lang/ast/typed.hpp"
#include "go/lang_server/handlers/inline_vals.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;

namespace inline_vals_tests {
using namespace qelvish::go_ls::testing;

namespace {

// The tests name places in this text by zero-based line and column, with a tab counting as one
// column, so inserting or removing a line shifts the expected values below.
const char* kSrc =
    "package p\n"
    "\n"
    "type Big struct{ X, Y int }\n"
    "type One struct{ X int }\n"
    "\n"
    "func f(a int, b Big, _ string, o One) (n int) {\n"  // line 5
    "\tx, _ := a, 2\n"
    "\tvar bs []Big\n"
    "\tfor _, v := range []int{1} {\n"
    "\t\tn += v\n"
    "\t}\n"
    "\tif err := g(); err != nil {\n"  // line 11
    "\t}\n"
    "\tif x != a {\n"
    "\t}\n"
    "\tif g() != nil {\n"
    "\t}\n"
    "\tfor i := 0; i < n; i++ {\n"  // line 17
    "\t}\n"
    "\tfunc(q int) { w := q; _ = w }(1)\n"
    "\t_ = bs\n"
    "\treturn\n"
    "}\n"
    "\n"
    "func g() error { return nil }\n";  // line 24

// Writes a variable as name, line and column, and an expression as its text and line; values of
// another kind are left out. The answer is dereferenced unchecked, so callers must rule out null
// first.
std::vector<std::string> show(const lsp::InlineValueResult& r) {
  std::vector<std::string> out;
  for (const auto& v : *r) {
    if (auto* l = std::get_if<lsp::InlineValueVariableLookup>(&v))
      out.push_back("var " + *l->variableName + "@" + std::to_string(l->range.start.line) + ":" +
                    std::to_string(l->range.start.character));
    else if (auto* e = std::get_if<lsp::InlineValueEvaluatableExpression>(&v))
      out.push_back("expr " + *e->expression + "@" + std::to_string(e->range.start.line));
  }
  return out;
}

// Holds one package with the setting switched on; ask() passes the configuration explicitly, so a
// test can also send a different one or none.
class InlineVals : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.add("example.com/p", {{"a.go", kSrc}});
    cfg.debug_inline_values_enabled = true;
  }
  lang_server::HandlerResult<lsp::InlineValueResult> ask(lsp::Range r,
                                                         std::optional<go_config::GoLsConfig> c) {
    lsp::InlineValueParams params{{file_uri("example.com/p", "a.go")}, r, {}};
    return handlers::provide_inline_vals(params, fx.snap(), fx.docs(), c);
  }
  MemProj fx;
  go_config::GoLsConfig cfg;
};

// Left out are b and bs, whose type has two fields, while o with its single field stays. The
// comparisons with nil give no expression, and neither the blank name in the assignment nor the
// parameter q of the function literal is offered. The condition of the for loop comes before its
// variable, so the list is not in text order.
TEST_F(InlineVals, WholeFunction) {
  auto r = ask({{5, 0}, {22, 0}}, cfg);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(show(*r), (std::vector<std::string>{"var a@5:7", "var _@5:21", "var o@5:31",
                                                "var n@5:39", "var x@6:1", "var v@8:8", "var n@9:2",
                                                "var err@11:4", "expr x != a@13", "expr i < n@17",
                                                "var i@17:5", "var w@19:15"}))
      << ::testing::PrintToString(show(*r));
}

TEST_F(InlineVals, RangeSelectsFunctionsAndValues) {
  // Only the lines of the if statements: the function touches, only values inside count.
  auto r = ask({{13, 0}, {14, 0}}, cfg);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(show(*r), (std::vector<std::string>{"expr x != a@13"}));
  // A range that only touches g gives nothing.
  r = ask({{24, 0}, {24, 3}}, cfg);
  // An empty list, not null: the request was valid, there was just nothing to show.
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE((*r)->empty());
  // A name ending exactly at the range start is still offered.
  r = ask({{5, 8}, {5, 8}}, cfg);
  // The parameter a covers columns 7 to 8, so its end only touches the empty range at column 8.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(show(*r), (std::vector<std::string>{"var a@5:7"}));
}

// In order: the setting at its default, no configuration at all, an end line far beyond the text,
// a range that ends before it starts, and a file the project does not know.
TEST_F(InlineVals, NullAnswers) {
  go_config::GoLsConfig off;
  EXPECT_FALSE(*ask({{0, 0}, {5, 0}}, off));
  EXPECT_FALSE(*ask({{0, 0}, {5, 0}}, std::nullopt));
  EXPECT_FALSE(*ask({{0, 0}, {90, 0}}, cfg));
  EXPECT_FALSE(*ask({{6, 0}, {5, 0}}, cfg));
  lsp::InlineValueParams params{{"file:///w/none.go"}, {{0, 0}, {1, 0}}, {}};
  EXPECT_FALSE(*handlers::provide_inline_vals(params, fx.snap(), fx.docs(), cfg));
}

// Checks is_evaluatable on the elements of one slice literal. A call or a channel receive makes an
// element unsuitable, even inside parentheses or as an operand, and so does a function or
// composite literal.
TEST(InlineValsEval, Evaluatable) {
  MemProj fx;
  fx.add("example.com/e", {{"e.go",
                            "package e\n\nvar a, b, m = 1, 2, map[int]int{}\n"
                            "var _ = []any{a, -a, a + b, (a), m[a], -f(), a + f(), struct{}{}, "
                            "func() {}, <-make(chan int), (f())}\n"
                            "func f() int { return 0 }\n"}});
  auto pack = fx.snap().packs.get(go_lang::GoPackId{"example.com/e", go_lang::GoPackKind::Prod});
  const core::RawNode root = pack->pack->files()[0].ast();
  std::vector<std::string> got;
  // Keeps only nodes whose grandparent is the literal's value, which are its direct elements. The
  // a inside -a or a + b has a different grandparent and is passed over.
  for (core::RawRef n : core::RawRef(root).descendants()) {
    auto list = n.parent();
    if (!list || !list->parent() ||
        !list->parent()->is_composite(go_lang::raw(go_lang::GoNodeKind::CompLitValueExpr)))
      continue;
    // Drops what else sits between the elements, such as the commas.
    if (!go_lang::Expr<core::RawRef>::can_cast(n)) continue;
    got.push_back(n.text_string() + (handlers::is_evaluatable(n) ? ":y" : ":n"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a:y", "-a:y", "a + b:y", "(a):y", "m[a]:y", "-f():n",
                                           "a + f():n", "struct{}{}:n", "func() {}:n",
                                           "<-make(chan int):n", "(f()):n"}));
}

}  // namespace
}  // namespace inline_vals_tests
