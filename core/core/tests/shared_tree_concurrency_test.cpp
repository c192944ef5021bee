// Shared trees are read from many threads at once without locks.
#include <gtest/gtest.h>

#include <thread>

#include "core/core/tests/layers.hpp"

using namespace qelvish::core;
using namespace qelvish::core::testlang;

TEST(SharedTree, ManyThreadsNavigateAndDropHandles) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "f(a + b(c d)) + g; // n\n";
  std::optional<RawNode> root = RawNode::root_of(share_tree(parse_tree(text)));
  std::weak_ptr<const RawTree> weak = root->shared_tree();

  std::vector<std::thread> threads;
  std::vector<std::string> texts(4);
  std::vector<size_t> counts(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i, handle = *root] {
      size_t n = 0;
      std::string out;
      for (RawNode node : handle.descendants()) {
        ++n;
        if (node.is_token()) out += node.text().view();
        auto at = node.tokens_at_offset(0);
        EXPECT_FALSE(at.empty());
      }
      counts[i] = n;
      texts[i] = std::move(out);
    });
  }
  root.reset();  // the threads' handles keep the tree alive
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(texts[i], text);
    EXPECT_EQ(counts[i], counts[0]);
  }
  EXPECT_TRUE(weak.expired()) << "the last handle freed the tree";
}

// Threads walk one tree with borrowed handles while the caller holds it, and keep owning
// handles of what they found; those outlive the caller's hold.
TEST(SharedTree, BorrowedWalksFromManyThreadsKeepOwnedResults) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "f(a + b(c d)) + g; // n\n";
  SharedTree tree = share_tree(parse_tree(text));
  std::weak_ptr<const RawTree> weak = tree;
  const RawRef root = *RawRef::root_of(*tree);

  std::vector<std::vector<RawNode>> found(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (RawRef n : root.descendants())
        if (n.kind().is_token_of(Id) && n.text() == "c") found[i].push_back(n.to_owned());
    });
  }
  for (auto& t : threads) t.join();
  tree.reset();
  EXPECT_FALSE(weak.expired()) << "the owned results keep the tree";
  for (const auto& f : found) {
    ASSERT_EQ(f.size(), 200u);
    EXPECT_EQ(f.front().text_string(), "c");
    EXPECT_EQ(f.back().parent()->text_string(), "(c d)");
  }
  found.clear();
  EXPECT_TRUE(weak.expired());
}
