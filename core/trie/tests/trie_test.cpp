#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/trie/trie.hpp"
#include "core/url/url.hpp"

using qelvish::trie::Trie;
using P = std::vector<std::string>;

namespace {

template <typename Span>
P copy(const Span& s) {
  return P(s.begin(), s.end());
}

TEST(Trie, EmptyTrieAnswersNone) {
  Trie<int> t;
  for (const P& p : {P{}, P{"a"}, P{"a", "b"}}) {
    EXPECT_EQ(t.get(p), nullptr);
    EXPECT_TRUE(t.prefixes(p).empty());
    EXPECT_TRUE(t.prefixes(std::span<const std::string>(p)).empty());  // a borrowed view
    EXPECT_FALSE(t.shortest_prefix(p));
    EXPECT_FALSE(t.longest_prefix(p));
    EXPECT_FALSE(t.remove(p));
  }
  EXPECT_EQ(t.root().count(), 0u);
}

TEST(Trie, InsertReplacesAndCounts) {
  Trie<std::shared_ptr<int>> t;
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> weak = first;
  EXPECT_TRUE(t.insert(P{"a", "b"}, std::move(first)));
  EXPECT_FALSE(t.insert(P{"a", "b"}, std::make_shared<int>(2)));
  EXPECT_TRUE(weak.expired());  // the replaced value is released
  EXPECT_EQ(**t.get(P{"a", "b"}), 2);
  EXPECT_EQ(t.root().count(), 1u);
  EXPECT_EQ(t.get(P{"a"}), nullptr);  // a node without value
  ASSERT_NE(t.node(P{"a"}), nullptr);
  EXPECT_EQ(t.node(P{"a"})->count(), 1u);
}

TEST(Trie, PrefixQueries) {
  Trie<int> t;
  t.insert(P{"a"}, 1);
  t.insert(P{"a", "b", "c"}, 3);
  P path{"a", "b", "c", "d"};
  auto all = t.prefixes(path);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(copy(all[0]), P{"a"});
  EXPECT_EQ(copy(all[1]), (P{"a", "b", "c"}));
  // Prefixes are slices of the caller's path, not copies.
  EXPECT_EQ(all[1].data(), path.data());
  EXPECT_EQ(copy(*t.shortest_prefix(path)), P{"a"});
  EXPECT_EQ(copy(*t.longest_prefix(path)), (P{"a", "b", "c"}));
  EXPECT_EQ(*t.get(*t.longest_prefix(path)), 3);
  P a_x{"a", "x"};
  auto ax = t.prefixes(a_x);
  ASSERT_EQ(ax.size(), 1u);
  EXPECT_EQ(copy(ax[0]), P{"a"});
  P b{"b"};
  EXPECT_TRUE(t.prefixes(b).empty());

  // A value at the root is the empty prefix of every path.
  t.insert(P{}, 0);
  EXPECT_EQ(t.shortest_prefix(path)->size(), 0u);
  EXPECT_EQ(t.longest_prefix(path)->size(), 3u);
  P zz{"zz"};
  EXPECT_EQ(t.prefixes(zz).size(), 1u);
  EXPECT_EQ(t.root().count(), 3u);
}

TEST(Trie, RemovePrunesEmptyBranches) {
  Trie<int> t;
  t.insert(P{"a", "b", "c"}, 1);
  EXPECT_FALSE(t.remove(P{"a", "b"}));  // the node exists but holds no value
  EXPECT_EQ(t.root().count(), 1u);
  EXPECT_EQ(*t.get(P{"a", "b", "c"}), 1);
  EXPECT_FALSE(t.remove(P{"a", "x", "c"}));
  EXPECT_EQ(t.remove(P{"a", "b", "c"}), 1);
  EXPECT_TRUE(t.root().children().empty());
  EXPECT_EQ(t.root().count(), 0u);

  t.insert(P{"a"}, 1);
  t.insert(P{"a", "b"}, 2);
  t.insert(P{"a", "x", "y"}, 3);
  EXPECT_EQ(t.node(P{"a"})->count(), 3u);
  EXPECT_EQ(t.remove(P{"a", "x", "y"}), 3);
  EXPECT_EQ(t.node(P{"a", "x"}), nullptr);
  EXPECT_EQ(t.remove(P{"a"}), 1);
  ASSERT_NE(t.node(P{"a"}), nullptr);  // still counts the value below it
  EXPECT_EQ(t.node(P{"a"})->count(), 1u);
  EXPECT_EQ(*t.get(P{"a", "b"}), 2);
  EXPECT_EQ(t.root().count(), 1u);
}

TEST(Trie, SegmentsAreExactKeys) {
  Trie<int> t;
  t.insert(P{"A"}, 1);
  EXPECT_EQ(t.get(P{"a"}), nullptr);
  t.insert(P{""}, 2);  // the path of a URL whose path is "/"
  EXPECT_EQ(*t.get(P{""}), 2);
  P x{"x"}, ab{"A", "b"};
  EXPECT_TRUE(t.prefixes(x).empty());
  EXPECT_EQ(t.prefixes(ab).size(), 1u);
}

TEST(Trie, KeyedByUrlSegments) {
  using qelvish::url::Url;
  Trie<Url> t;
  auto root = *Url::parse("file:///");
  auto mod = *Url::parse("file:///home/u/mod");
  t.insert(root.segments(), root);
  t.insert(mod.segments(), mod);
  auto file = *Url::parse("file:///home/u/mod/pkg/a.go");
  auto segs = file.segments();
  // The root's path is one empty segment: a prefix of no other URL's path.
  EXPECT_EQ(*t.get(*t.longest_prefix(segs)), mod);
  EXPECT_EQ(t.prefixes(segs).size(), 1u);
  EXPECT_EQ(*t.get(root.segments()), root);

  // string_view paths work as well.
  std::vector<std::string_view> views{"home", "u", "mod", "x"};
  EXPECT_EQ(t.longest_prefix(views)->size(), 3u);
}

}  // namespace
