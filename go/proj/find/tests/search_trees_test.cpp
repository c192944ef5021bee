// The store of trees that reference searches parsed: found by text, bounded by source size with
// the least recently used dropped first, let go of when idle; the identifiers of the texts they
// lexed, with what stands around each.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "go/proj/find/search_trees.hpp"

using namespace qelvish;
using go_lang::GoFile;
using go_proj::find::SearchTrees;
using go_proj::find::TextIdents;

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

// "offset:flags" of each identifier spelling `name` (flags: s = after a dot, q = qualified,
// k = before a colon).
std::string occurrences(const TextIdents& ids, std::string_view text, std::string_view name) {
  std::string out;
  ids.each(text, name, [&](std::uint32_t at, std::uint8_t flags) {
    out += (out.empty() ? "" : " ") + std::to_string(at) + ":";
    if (flags & TextIdents::kSel) out += 's';
    if (flags & TextIdents::kQualified) out += 'q';
    if (flags & TextIdents::kKey) out += 'k';
  });
  return out;
}

TEST(TextIdents, WhereEachIdentifierStands) {
  struct Case {
    const char* what;
    std::string text;
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain uses, none in comments or strings", "package p\nvar R = R // R\nvar s = \"R\"\n", "R",
       "14: 18:"},
      {"a qualified identifier and a selector of a selector", "package p\nvar x = a.R + a.b.R\n",
       "R", "20:sq 28:s"},
      {"a key past a comment, and := is no colon",
       "package p\nvar x = T{R /* c */ : 1}\nfunc f() { R := 1 }\n", "R", "20:k 46:"},
      {"a dot past a comment still selects", "package p\nvar x = a. /* c */ R\n", "R", "29:sq"},
      {"only the whole identifier", "package p\nvar RR, R_, xR = 1, 2, 3\n", "R", ""},
      {"a name the text lacks", "package p\n", "R", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextIdents ids(c.text);
    EXPECT_EQ(occurrences(ids, c.text, c.name), c.want);
  }
}

TEST(SearchTrees, IdentifiersKeptByTextAndLetGoWhenIdle) {
  SearchTrees st(1000);
  const core::SharedStr a = core::make_shared_str("package p\nvar A = 1\n");
  EXPECT_FALSE(st.kept_idents(a));
  const auto ids = st.idents(a);
  EXPECT_EQ(occurrences(*ids, *a, "A"), "14:");
  EXPECT_EQ(st.kept_idents(a), ids);
  // The same text in another string is another text.
  EXPECT_FALSE(st.kept_idents(core::make_shared_str(*a)));
  // A text larger than the bound is lexed, not kept.
  const core::SharedStr big = core::make_shared_str("package p\n//" + std::string(1000, 'x'));
  EXPECT_TRUE(st.idents(big));
  EXPECT_FALSE(st.kept_idents(big));
  EXPECT_EQ(st.drop_idle(std::chrono::hours(1)), 0u);
  EXPECT_EQ(st.drop_idle(std::chrono::seconds(0)), 1u);
  EXPECT_FALSE(st.kept_idents(a));
}

TEST(SearchTrees, IdentifiersOutlastTrees) {
  SearchTrees st(100, 1000);
  // A text over the trees' bound but within the identifiers' is kept.
  const core::SharedStr a =
      core::make_shared_str("package p\nvar A = 1\n//" + std::string(200, 'x') + "\n");
  EXPECT_EQ(occurrences(*st.idents(a), *a, "A"), "14:");
  EXPECT_TRUE(st.kept_idents(a));
  st.keep(parsed("a.go", 50));
  // Idle trees go while the identifiers stay until idle for their own time.
  EXPECT_EQ(st.drop_idle(std::chrono::seconds(0), std::chrono::hours(1)), 1u);
  EXPECT_EQ(st.size(), 0u);
  EXPECT_TRUE(st.kept_idents(a));
  EXPECT_EQ(st.drop_idle(std::chrono::seconds(0), std::chrono::seconds(0)), 1u);
  EXPECT_FALSE(st.kept_idents(a));
}

}  // namespace
