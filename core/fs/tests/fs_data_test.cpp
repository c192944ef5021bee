/*
 * Checks the item store behind the mirror: how keys are reused, which attaches abort, and how
 * detaching differs from destroying. Items are created without a parent, attached by key, and hold
 * their slot until rm_item. Broken rules are checked by comparing the fatal message.
 */
#include <gtest/gtest.h>

#include "core/fs/fs_data.hpp"
#include "core/fs/tests/test_util.hpp"

using namespace qelvish::fs;
using qelvish::fs::testing::fatal_msg;

TEST(FsData, KeysAreReusedMostRecentlyFreedFirst) {
  FsData d;
  FileId a = d.new_file("a");
  d.rm_item(ItemId::file(a));
  EXPECT_EQ(d.new_file("b"), a);

  FileId x = d.new_file("x"), y = d.new_file("y");
  d.rm_item(ItemId::file(x));
  d.rm_item(ItemId::file(y));
  // The free list is last in, first out: x is freed and then y, so the next file takes y's slot
  // and the one after it takes x's.
  EXPECT_EQ(d.new_file("p"), y);
  EXPECT_EQ(d.new_file("q"), x);
  EXPECT_EQ(to_string(ItemId::file(x)), "File(FileId(" + std::to_string(x.v) + "))");
  EXPECT_EQ(to_string(ItemId::folder(FolderId{0})), "Folder(FolderId(0))");
}

TEST(FsData, AttachFailures) {
  FsData d;
  FolderId p = d.new_folder("p");
  FolderId q = d.new_folder("q");
  FileId f = d.new_file("f");
  d.add_child(p, ItemId::file(f));

  struct Case {
    const char* what;
    std::function<void()> op;
    const char* msg;
  } cases[] = {
      {"same parent again", [&] { d.add_child(p, ItemId::file(f)); }, "There should be no parent"},
      {"other parent", [&] { d.add_child(q, ItemId::file(f)); }, "There should be no parent"},
      {"empty name", [&] { d.add_child(p, ItemId::file(d.new_file(""))); },
       "fs_data: added item name can't be empty"},
      {"duplicate name", [&] { d.add_child(p, ItemId::folder(d.new_folder("f"))); },
       "fs_data: children already contain an item with the same name"},
      {"stale parent", [&] { d.add_child(FolderId{99}, ItemId::file(d.new_file("z"))); },
       "invalid key"},
      {"key past the end", [&] { (void)d.file(FileId{1000}); }, "invalid key"},
  };
  // The cases run in order on the same store, so each abort has to happen before the parent's
  // children change. The loose items made inside the lambdas do not count, as they are never
  // attached.
  for (auto& c : cases) EXPECT_EQ(fatal_msg(c.op), c.msg) << c.what;
  // The failed attaches left the folder as it was.
  EXPECT_EQ(d.folder(p).children.size(), 1u);
}

TEST(FsData, DetachAndDestroy) {
  FsData d;
  FolderId root = d.new_folder("r");
  FolderId sub = d.new_folder("sub");
  FileId f1 = d.new_file("f1"), f2 = d.new_file("f2");
  d.add_child(root, ItemId::folder(sub));
  d.add_child(sub, ItemId::file(f1));
  d.add_child(sub, ItemId::file(f2));

  d.rm_child(ItemId::folder(root));  // parentless: nothing happens
  EXPECT_EQ(d.folder(root).children.size(), 1u);

  // Detaches the whole subtree, clearing parents and children at each level, but frees no slot.
  // That is why the names can still be read below.
  d.rm_child_rec(ItemId::folder(sub));
  EXPECT_TRUE(d.folder(root).children.empty());
  EXPECT_FALSE(d.folder(sub).parent);
  EXPECT_TRUE(d.folder(sub).children.empty());
  EXPECT_FALSE(d.file(f1).parent);
  EXPECT_EQ(d.file(f2).name, "f2");  // still readable

  d.rm_item(ItemId::folder(sub));
  EXPECT_EQ(fatal_msg([&] { (void)d.folder(sub); }), "invalid key");
  // Freeing sub's slot does not free those of its former children.
  EXPECT_EQ(d.file(f1).name, "f1");  // descendants keep their slots

  // A detach whose parent does not list the item is a broken invariant.
  d.add_child(root, ItemId::file(f1));
  // Makes the name f1 lead to f2 while f1 still names root as its parent, so the two directions
  // disagree and the detach aborts.
  d.folder_mut(root).children.begin()->second = ItemId::file(f2);
  EXPECT_EQ(fatal_msg([&] { d.rm_child(ItemId::file(f1)); }), "c isn't a child");
}

TEST(FsData, ChildrenInByteOrder) {
  FsData d;
  FolderId p = d.new_folder("p");
  for (const char* n : {"ab", "a", "B", "\xc3\xa9"}) d.add_child(p, ItemId::file(d.new_file(n)));
  std::vector<std::string> names;
  for (const auto& [n, id] : d.folder(p).children) names.push_back(n);
  // Upper case sorts before lower case, a prefix before the longer name, and the non-ASCII name
  // last, which holds only if bytes compare as unsigned.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "\xc3\xa9"}));
  EXPECT_TRUE(d.child(p, "ab"));
  EXPECT_FALSE(d.child(p, "A"));
}
