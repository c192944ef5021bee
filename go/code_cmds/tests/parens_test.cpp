// The redundant-parenthesis test against Go: what it reports must come out without changing the
// parse, and the parentheses it keeps in the rows marked `needed` really are needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "go/code_cmds/checker.hpp"
#include "go/code_cmds/tests/parse_util.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmds {
namespace {

using testing::paren_oracle;
using testing::parse_raw;

// Wraps a body into a function unless the row is a whole file.
std::string file_of(const std::string& src) {
  if (src.starts_with("package")) return src;
  return "package p\n\nfunc f() {\n" + src + "\n}\n";
}

// The ParensExpr nodes the check reports, in pre-order.
std::vector<core::RawRef> reported(const core::RawNode& root) {
  std::vector<core::RawRef> out;
  for (core::RawRef n : core::RawRef(root).descendants())
    if (n.kind().is_composite(go_lang::raw(go_lang::GoNodeKind::ParensExpr)) && redundant_parens(n))
      out.push_back(n);
  return out;
}

// The text with the given parentheses removed as the quick fix removes them: everything from
// `(` to the inner expression and from its end to `)`.
std::string without(const std::string& text, const std::vector<core::RawRef>& parens) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts;
  for (const core::RawRef& p : parens) {
    auto e = go_lang::child<go_lang::Expr>(p);
    const core::TextRange pr = p.range(), er = e->node().range();
    cuts.emplace_back(pr.start, er.start);
    cuts.emplace_back(er.end(), pr.end());
  }
  std::sort(cuts.begin(), cuts.end());
  std::string out;
  std::uint32_t at = 0;
  for (auto [from, to] : cuts) {
    out += text.substr(at, from - at);
    at = to;
  }
  return out + text.substr(at);
}

struct Row {
  std::string src;
  std::vector<std::string> want;  // the texts of the reported parentheses
  bool needed = false;            // removing every pair of parentheses changes the parse
};

const std::vector<Row> kRows = {
    // Reported.
    {"x := (a)", {"(a)"}},
    {"return (x)", {"(x)"}},
    {"if (ok) {\n}", {"(ok)"}},
    {"_ = -(x)", {"(x)"}},
    {"_ = a + (f())", {"(f())"}},
    {"_ = - (-x)", {"(-x)"}},
    {"x := ((y))", {"((y))", "(y)"}},
    {"var c chan (int)", {"(int)"}},
    {"f((x)...)", {"(x)"}},
    {"x := (a + b)", {"(a + b)"}},
    {"if x == (y) {\n}", {"(y)"}},
    {"_ = []T{(T{})}", {"(T{})"}},
    {"for _, v := range (s) {\n}", {"(s)"}},
    // Kept by the rules of the check.
    {"_ = a * (b + c)", {}},
    {"_ = (*p).f", {}},
    {"_ = (f)(x)", {}},
    {"if x == (T{}) {\n}", {}, true},
    {"_ = a + (b * c)", {}},
    {"_ = x.((T))", {}},
    // Needed: a composite literal anywhere in a header, operators that would fuse, a channel
    // type inside a channel type, a keyword or operator that would touch the expression.
    {"if (T{}) == x {\n}", {}, true},
    {"if x == (T{}) /* c */ {\n}", {}, true},
    {"for (T{}) != x {\n}", {}, true},
    {"switch (T{}) == x {\n}", {}, true},
    {"for _, v := range (T{}) {\n}", {}, true},
    {"if (pkg.T{}).ok {\n}", {}, true},
    {"_ = -(-x)", {}, true},
    {"_ = +(+x)", {}, true},
    {"_ = &(&x)", {}, true},
    {"_ = a-(-b)", {}, true},
    {"_ = a/(*p)", {}, true},
    {"_ = x<(-1)", {}, true},
    {"_ = x&(^y)", {}, true},
    {"var c chan (<-chan int)", {}, true},
    {"return(x)", {}, true},
    {"f((1)...)", {}, true},
    // Not needed, but kept: a literal inside brackets of a header.
    {"if f((T{})) {\n}", {}},
};

TEST(RedundantParens, Rows) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<const Row*> checked;
  for (const Row& r : kRows) {
    const std::string text = file_of(r.src);
    const core::RawNode root = parse_raw(text);
    const auto got = reported(root);
    std::vector<std::string> texts;
    for (const auto& p : got) texts.push_back(p.text_string());
    EXPECT_EQ(texts, r.want) << r.src;
    if (!got.empty()) {
      pairs.emplace_back(text, without(text, got));
      checked.push_back(&r);
    }
    if (r.needed) {
      std::vector<core::RawRef> all;
      for (core::RawRef n : core::RawRef(root).descendants())
        if (n.kind().is_composite(go_lang::raw(go_lang::GoNodeKind::ParensExpr))) all.push_back(n);
      pairs.emplace_back(text, without(text, all));
      checked.push_back(&r);
    }
  }
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const std::vector<std::string> verdicts = paren_oracle(pairs);
  ASSERT_EQ(verdicts.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_NE(verdicts[i], "orig-broken") << checked[i]->src;
    if (checked[i]->needed && checked[i]->want.empty()) {
      EXPECT_NE(verdicts[i], "same") << "the parentheses are not needed: " << checked[i]->src;
    } else {
      EXPECT_EQ(verdicts[i], "same") << checked[i]->src;
    }
  }
}

// Every file of the Go toolchain's sources, with every pair of parentheses the check reports
// removed at once, keeps its syntax tree (go/parser as the oracle).
TEST(RedundantParens, ToolchainSources) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> names;
  std::size_t removed = 0;
  for (const auto& path : test_support::go_files(src, true)) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const core::RawNode root = parse_raw(text);
    const auto got = reported(root);
    if (got.empty()) continue;
    removed += got.size();
    pairs.emplace_back(text, without(text, got));
    names.push_back(path.string());
  }
  ASSERT_GT(pairs.size(), 100u);
  const std::vector<std::string> verdicts = paren_oracle(pairs);
  ASSERT_EQ(verdicts.size(), pairs.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (verdicts[i] != "same" && verdicts[i] != "orig-broken" && ++bad <= 20)
      ADD_FAILURE() << names[i] << ": " << verdicts[i];
  EXPECT_EQ(bad, 0u);
  std::printf("%zu pairs of parentheses removed from %zu files\n", removed, pairs.size());
}

// Broken code: files of the toolchain cut off at many places still get an answer, and no failure,
// for every pair of parentheses.
TEST(RedundantParens, CutFiles) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  std::size_t cuts = 0, answers = 0;
  for (const char* rel : {"go/printer/nodes.go", "strconv/quote.go", "text/template/exec.go"}) {
    std::ifstream in(src + "/" + rel);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    for (std::size_t at = 0; at < text.size(); at += 211) {
      const core::RawNode root = parse_raw(text.substr(0, at));
      for (core::RawRef n : core::RawRef(root).descendants())
        if (n.kind().is_composite(go_lang::raw(go_lang::GoNodeKind::ParensExpr))) {
          (void)redundant_parens(n);
          ++answers;
        }
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 300u);
  EXPECT_GT(answers, 300u);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
