#include <gtest/gtest.h>

#include <string>

#include "core/core/base/fatal.hpp"
#include "core/intern/interner.hpp"

using qelvish::core::FatalError;
using qelvish::intern::Interner;

namespace {

TEST(Interner, DenseIdsInFirstInterningOrder) {
  Interner in;
  EXPECT_EQ(in.intern("Reader"), 0u);
  EXPECT_EQ(in.intern("Writer"), 1u);
  EXPECT_EQ(in.intern("Reader"), 0u);
  EXPECT_EQ(in.size(), 2u);
  EXPECT_EQ(in.intern(""), 2u);
  EXPECT_EQ(in.get(2), "");
  EXPECT_EQ(in.intern(""), 2u);
  EXPECT_EQ(in.get(0), "Reader");
}

TEST(Interner, TextsCompareByExactBytes) {
  Interner in;
  // Case and Unicode normalisation matter: "é" precomposed and decomposed are different texts.
  const char* texts[] = {"name", "Name", "\xC3\xA9", "e\xCC\x81"};
  EXPECT_NE(in.intern(texts[0]), in.intern(texts[1]));
  EXPECT_NE(in.intern(texts[2]), in.intern(texts[3]));
  std::string with_nul("a\0b", 3);
  auto id = in.intern(with_nul);
  EXPECT_NE(id, in.intern("a"));
  EXPECT_EQ(in.get(id), with_nul);
}

TEST(Interner, StoredTextsOutliveTheCallersCopiesAndGrowth) {
  Interner in;
  std::vector<std::string> originals;
  for (int i = 0; i < 20000; ++i)
    originals.push_back("name_" + std::to_string(i) + std::string(i % 7, 'x'));
  originals.push_back(std::string(100000, 'L'));  // longer than a block
  std::vector<std::string_view> first_views;
  for (const auto& s : originals) {
    auto id = in.intern(std::string(s));  // a temporary: the interner must copy it
    first_views.push_back(in.get(id));
  }
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(in.intern(originals[i]), i);
    // Views handed out earlier stay valid while the interner grows.
    EXPECT_EQ(first_views[i], originals[i]);
  }
}

TEST(Interner, UnknownIdIsABrokenInvariant) {
  Interner in;
  in.intern("a");
  in.intern("b");
  try {
    in.get(2);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "index out of bounds: the len is 2 but the index is 2");
  }
}

TEST(Interner, LookupNeverAdds) {
  Interner in;
  EXPECT_EQ(in.lookup("a"), std::nullopt);
  EXPECT_EQ(in.lookup(""), std::nullopt);
  const auto a = in.intern("a");
  EXPECT_EQ(in.lookup("a"), a);
  EXPECT_EQ(in.lookup("b"), std::nullopt);
  EXPECT_EQ(in.size(), 1u);
}

// Moves keep every id and stored text; the source is left empty and usable, as the swaps of a
// walk that borrows an interner need.
TEST(Interner, MovesKeepIdsAndLeaveTheSourceEmpty) {
  Interner a;
  const auto x = a.intern("x");
  const auto y = a.intern("y");
  const std::string_view x_view = a.get(x);
  Interner b(std::move(a));
  EXPECT_EQ(b.lookup("y"), y);
  EXPECT_EQ(b.intern("x"), x);
  EXPECT_EQ(b.get(x).data(), x_view.data());  // the stored text did not move
  EXPECT_EQ(a.size(), 0u);                    // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.lookup("x"), std::nullopt);
  EXPECT_EQ(a.intern("z"), 0u);
  EXPECT_EQ(a.get(0), "z");

  Interner c;
  c.intern("q");
  c = std::move(b);
  EXPECT_EQ(c.lookup("q"), std::nullopt);
  EXPECT_EQ(c.intern("y"), y);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(b.lookup("y"), std::nullopt);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.intern("w"), 0u);

  std::swap(a, c);
  EXPECT_EQ(a.get(y), "y");
  EXPECT_EQ(c.get(0), "z");
  EXPECT_EQ(c.lookup("x"), std::nullopt);
}

}  // namespace
