/*
 * Checks that eight threads can walk one shared syntax tree at once through typed views: each
 * thread's summary must equal the one taken beforehand on a single thread, and no share of the
 * tree may be left over.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "go/lang/ast/ast.hpp"
#include "go/lang/tests/view_fixture.hpp"

namespace qelvish::go_lang {
namespace {

using core::RawNode;

// Texts of every if condition, for-clause condition and binary operator.
std::string summary(const RawNode& root) {
  std::string out;
  for (auto d = root.descendants(); auto n = d.next();) {
    if (auto s = IfStmt<RawNode>::cast_ref(*n)) out += testing::text_of(s->cond()) + ";";
    if (auto f = ForStmt<RawNode>::cast_ref(*n)) out += testing::text_of(f->clauses().cond) + ";";
    if (auto b = BinExpr<RawNode>::cast_ref(*n))
      out += std::to_string(static_cast<int>(b->op())) + ";";
  }
  return out;
}

TEST(ViewConcurrencyTest, ThreadsShareOneTreeThroughTypedValues) {
  std::string src = "package p\n";
  // Each function holds one if, one for clause and five binary operators (<, *, >, ==, ||), so a
  // summary has 200 * 7 = 1400 entries.
  for (int i = 0; i < 200; ++i)
    src += "func f" + std::to_string(i) +
           "(n int) int {\n\tfor i := 0; i < n; i++ {\n\t\tif x := i * 2; x > n || i == 3 {\n"
           "\t\t\treturn x\n\t\t}\n\t}\n\treturn 0\n}\n";
  RawNode root = testing::parse_root<RawNode>(src);
  const std::string want = summary(root);
  const long shares_before = root.shared_tree().use_count();
  // Sized before the threads start, so each writes only its own element and nothing reallocates.
  std::vector<std::string> got(8);
  {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
      // Each thread gets its own typed value of the root, moved in.
      FileRoot<RawNode> file = FileRoot<RawNode>::from_node(root);
      threads.emplace_back([&got, t, file = std::move(file)] { got[t] = summary(file.node()); });
    }
    for (auto& th : threads) th.join();
  }
  for (const auto& g : got) EXPECT_EQ(g, want);
  // The threads' handles are gone after the joins, so the count must be back at its starting
  // value.
  EXPECT_EQ(root.shared_tree().use_count(), shares_before);
}

}  // namespace
}  // namespace qelvish::go_lang
