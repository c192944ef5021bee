// The store of trees that reference searches parsed: found by text, bounded by source size with
// the least recently used dropped first, let go of when idle.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "go/proj/find/search_trees.hpp"

using namespace qelvish;
using go_lang::GoFile;
using go_proj::find::SearchTrees;

namespace {

// A parsed record of `bytes` bytes of source.
GoFile parsed(const std::string& name, std::size_t bytes) {
  std::string text = "package p\n\n// ";
  text.resize(bytes - 1, 'x');
  text += "\n";
  GoFile f = GoFile::make(url::Url::parse_own("file:///p/" + name), core::make_shared_str(text));
  f.ast();
  return f;
}

TEST(SearchTrees, FoundByTextSharingTheTree) {
  SearchTrees st(1000);
  const GoFile a = parsed("a.go", 100);
  EXPECT_FALSE(st.find(a, true));
  // An unparsed record has no tree to keep.
  st.keep(a.unparsed());
  EXPECT_EQ(st.size(), 0u);
  st.keep(a);
  // A record of the snapshot: same text, nothing parsed.
  auto hit = st.find(a.unparsed(), false);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->parsed());
  EXPECT_FALSE(hit->in_build());
  EXPECT_EQ(&hit->ast().tree(), &a.ast().tree());
  // The same URL with another text (the file changed) misses.
  const GoFile changed = GoFile::make(a.url(), core::make_shared_str(*a.source_text()));
  EXPECT_FALSE(st.find(changed, true));
}

TEST(SearchTrees, BoundDropsLeastRecentlyUsed) {
  SearchTrees st(250);
  const GoFile a = parsed("a.go", 100), b = parsed("b.go", 100), c = parsed("c.go", 100);
  st.keep(a);
  st.keep(b);
  ASSERT_TRUE(st.find(a, true));  // a is now used after b
  st.keep(c);
  EXPECT_EQ(st.size(), 2u);
  EXPECT_EQ(st.source_bytes(), 200u);
  EXPECT_TRUE(st.find(a, true));
  EXPECT_FALSE(st.find(b, true));
  EXPECT_TRUE(st.find(c, true));
  // A file larger than the whole bound is not kept.
  st.keep(parsed("big.go", 300));
  EXPECT_EQ(st.size(), 2u);
}

TEST(SearchTrees, IdleTreesGo) {
  SearchTrees st(1000);
  st.keep(parsed("a.go", 100));
  st.keep(parsed("b.go", 100));
  EXPECT_EQ(st.drop_idle(std::chrono::hours(1)), 0u);
  EXPECT_EQ(st.drop_idle(std::chrono::seconds(0)), 2u);
  EXPECT_EQ(st.size(), 0u);
  EXPECT_EQ(st.source_bytes(), 0u);
}

}  // namespace
