// Substitution of inlined expressions in editable trees: parentheses where the meaning would
// change, none elsewhere.

#include <gtest/gtest.h>

#include "core/core/model/st/st_model.hpp"
#include "go/code_analysis_df/go/inline.hpp"
#include "go/lang/module/go_file.hpp"

namespace qelvish::df {
namespace {

using core::StNode;

// The n-th (1-based) IdExpr with this text below the root, in source order.
std::optional<StNode> find_id_expr(const StNode& root, std::string_view text, int nth = 1) {
  core::Descendants<StNode> d(root);
  while (auto n = d.next())
    if (n->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::IdExpr)) &&
        n->text_string() == text && --nth == 0)
      return n;
  return std::nullopt;
}

struct Case {
  const char* init;  // the inlined expression
  const char* use;   // the statement in which `v` is replaced
  bool addr;
  const char* want;
};

TEST(Inline, ParenthesisesWhereMeaningWouldChange) {
  const Case cases[] = {
      {"a + b", "_ = x * v", false, "_ = x * (a + b)"},
      {"a * b", "_ = x + v", false, "_ = x + a * b"},
      {"a || b", "_ = !v", false, "_ = !(a || b)"},
      {"a + b", "f(v)", false, "f(a + b)"},
      {"f(x)", "_ = x * v", false, "_ = x * f(x)"},
      {"T{}", "v.M()", true, "(&T{}).M()"},
      {"a - b", "_ = x - v", false, "_ = x - (a - b)"},
      {"a - b", "_ = v - x", false, "_ = a - b - x"},
      {"a + b", "_ = v.f", false, "_ = (a + b).f"},
      {"*p", "_ = v.f", false, "_ = (*p).f"},
      {"a + b", "_ = v[0]", false, "_ = (a + b)[0]"},
      {"a + b", "_ = s[v:]", false, "_ = s[a + b:]"},
      {"a + b", "_ = v.(int)", false, "_ = (a + b).(int)"},
  };
  for (const Case& c : cases) {
    const std::string src =
        std::string("package p\nfunc f() {\nw := ") + c.init + "\n" + c.use + "\n}\n";
    auto file = go_lang::GoFile::make(url::Url::parse_own("file:///p/a.go"),
                                      core::make_shared_str(std::string(src)))
                    .convert_to_st();
    StNode root = file.ast();
    // The initialiser is the right-hand side of `w := ...`; the use is the IdExpr `v`.
    auto w = find_id_expr(root, "w");
    ASSERT_TRUE(w) << src;
    auto stmt = w->parent()->parent();
    std::optional<StNode> init;
    for (auto ch = stmt->last_child(); ch && !init; ch = ch->prev_sibling())
      if (ch->kind().is_composite(go_lang::raw(go_lang::GoNodeKind::ExprList)))
        init = go_lang::child<go_lang::Expr>(*ch)->node();
    auto use = find_id_expr(root, "v");
    ASSERT_TRUE(init && use) << src;
    auto use_stmt = use->parent();
    while (use_stmt && !go_lang::Stmt<StNode>::can_cast(*use_stmt)) use_stmt = use_stmt->parent();
    auto got = inline_expr_copy(*use, *init, c.addr);
    EXPECT_EQ(use_stmt->text_string(), c.want) << c.init << " at " << c.use;
    EXPECT_FALSE(use->parent()) << "the replaced use is detached";
    EXPECT_TRUE(got.node().parent());
  }
}

}  // namespace
}  // namespace qelvish::df
