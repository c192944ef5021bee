/*
 * Checks the path helpers on their own, then the set through a fixture that applies each batch in
 * its own write scope and reads the outcome from snapshots. Some views are kept and read again
 * after a later batch, which shows that a change or removal leaves older versions intact. The last
 * test covers parse(), including empty and null text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pb/proj/file_set.hpp"

namespace qelvish::pb_proj {
namespace {

Url url(std::string_view text) {
  return Url::parse_own(text);
}

PbFileSrcPtr src(std::string_view u, std::string text) {
  return std::make_shared<const PbFileSrc>(
      PbFileSrc{url(u), core::make_shared_str(std::move(text))});
}

// Sorted because by_suffix() promises no order; expected lists must therefore be in text order.
std::vector<std::string> texts(const std::vector<Url>& us) {
  std::vector<std::string> out;
  for (const Url& u : us) out.emplace_back(u.as_str());
  std::sort(out.begin(), out.end());
  return out;
}

struct FileSetTest : ::testing::Test {
  // Declared before set, whose initialiser reads it.
  vdata::VData vd;
  PbFileSet set{vd.reader()};

  void apply(PbFilesUpd upd) {
    // The scope ends with this function, so a snapshot taken afterwards reads the finished batch.
    auto w = vd.begin_write();
    set.update(upd);
  }
};

TEST(PbFileSetPaths, Suffixes) {
  EXPECT_EQ(path_suffixes(url("file:///a/b/c.proto")),
            (std::vector<std::string>{"a/b/c.proto", "b/c.proto", "c.proto"}));
  // Tails use decoded segments: %20 becomes a space.
  EXPECT_EQ(path_suffixes(url("file:///a%20b/c.proto")),
            (std::vector<std::string>{"a b/c.proto", "c.proto"}));
  EXPECT_TRUE(has_dot_prefix(url("file:///w/.git/x.proto")));
  EXPECT_TRUE(has_dot_prefix(url("file:///w/.x.proto")));
  // A dot inside a segment does not count, only one at its start.
  EXPECT_FALSE(has_dot_prefix(url("file:///w/a.b/x.proto")));
}

TEST_F(FileSetTest, FilesAreFoundByEveryPathTail) {
  apply({.added = {src("file:///a/b/c.proto", "x"), src("file:///d/c.proto", "y")}});
  const auto v = set.view(vd.snapshot());
  EXPECT_EQ(texts(v.by_suffix("a/b/c.proto")), (std::vector<std::string>{"file:///a/b/c.proto"}));
  EXPECT_EQ(texts(v.by_suffix("b/c.proto")), (std::vector<std::string>{"file:///a/b/c.proto"}));
  // Both files end in this tail, while each longer tail above names one file.
  EXPECT_EQ(texts(v.by_suffix("c.proto")),
            (std::vector<std::string>{"file:///a/b/c.proto", "file:///d/c.proto"}));
  // The inner star opens the optional, the arrow follows the source pointer, and the outer star
  // reads the shared text.
  EXPECT_EQ(*(*v.get(url("file:///d/c.proto")))->text, "y");

  apply({.removed = {url("file:///a/b/c.proto")}});
  const auto after = set.view(vd.snapshot());
  EXPECT_TRUE(after.by_suffix("b/c.proto").empty());
  EXPECT_EQ(texts(after.by_suffix("c.proto")), (std::vector<std::string>{"file:///d/c.proto"}));
  EXPECT_FALSE(after.get(url("file:///a/b/c.proto")));
  // The older view still sees the removed file.
  EXPECT_TRUE(v.get(url("file:///a/b/c.proto")));
  EXPECT_EQ(v.by_suffix("b/c.proto").size(), 1u);
}

TEST_F(FileSetTest, ChangeReplacesTheTextFromItsVersionOn) {
  apply({.added = {src("file:///a.proto", "old")}});
  const auto before = set.view(vd.snapshot());
  apply({.changed = {src("file:///a.proto", "new")}});
  EXPECT_EQ(*(*set.view(vd.snapshot()).get(url("file:///a.proto")))->text, "new");
  EXPECT_EQ(*(*before.get(url("file:///a.proto")))->text, "old");
}

// Batches that contradict the set are repaired, never fatal.
TEST_F(FileSetTest, BookkeepingMismatchesAreRepaired) {
  // Removals run first whatever the order written here, so none.proto is ignored; then "2"
  // replaces "1" for a.proto, and b.proto, changed but not held, is added.
  apply({.added = {src("file:///a.proto", "1"), src("file:///a.proto", "2")},
         .changed = {src("file:///b.proto", "3")},
         .removed = {url("file:///none.proto")}});
  const auto v = set.view(vd.snapshot());
  EXPECT_EQ(*(*v.get(url("file:///a.proto")))->text, "2");
  EXPECT_EQ(*(*v.get(url("file:///b.proto")))->text, "3");
  // The repaired change must have recorded the tails too, not just the source.
  EXPECT_EQ(texts(v.by_suffix("b.proto")), (std::vector<std::string>{"file:///b.proto"}));
  EXPECT_FALSE(v.get(url("file:///none.proto")));
  // A second removal of the same file changes nothing.
  apply({.removed = {url("file:///a.proto"), url("file:///a.proto")}});
  EXPECT_FALSE(set.view(vd.snapshot()).get(url("file:///a.proto")));
  EXPECT_TRUE(set.view(vd.snapshot()).by_suffix("a.proto").empty());
}

TEST_F(FileSetTest, RemovedFileMayComeBack) {
  apply({.added = {src("file:///a.proto", "1")}});
  apply({.removed = {url("file:///a.proto")}});
  apply({.added = {src("file:///a.proto", "2")}});
  const auto v = set.view(vd.snapshot());
  EXPECT_EQ(*(*v.get(url("file:///a.proto")))->text, "2");
  // One entry, not two: the removal took the first tail with it.
  EXPECT_EQ(v.by_suffix("a.proto").size(), 1u);
}

TEST(PbFileSetParse, TreesRecordTheirSourceAndAreRebuiltAlike) {
  const PbFileSrc empty{url("file:///e.proto"), core::make_shared_str("")};
  const pb_lang::FileRoot e = parse(empty);
  EXPECT_TRUE(e.tree().first_child(e.id()).is_null());
  ASSERT_TRUE(e.tree().url());
  EXPECT_EQ(*e.tree().url(), url("file:///e.proto"));

  const PbFileSrc s{url("file:///m.proto"), core::make_shared_str("message M { message N {} }")};
  // Two parses of one source must agree, as node ids kept from one are used in another.
  const pb_lang::FileRoot a = parse(s), b = parse(s);
  EXPECT_EQ(a.tree().node_count(), b.tree().node_count());
  EXPECT_EQ(std::string(a.tree().text(a.id())), *s.text);
  // A missing text reads as empty.
  const pb_lang::FileRoot n = parse(PbFileSrc{url("file:///n.proto"), nullptr});
  EXPECT_TRUE(n.tree().first_child(n.id()).is_null());
}

}  // namespace
}  // namespace qelvish::pb_proj
