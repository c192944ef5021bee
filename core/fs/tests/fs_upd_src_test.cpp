/*
 * Checks how a batch of file and folder updates folds repeated operations into one net state per
 * path, and which sequences it refuses as broken invariants. The tests drive a batch through add,
 * remove and change calls, then compare the records that remain or the text of the fatal error
 * caught by fatal_msg. Messages are compared whole, so a change of wording in the batch has to be
 * repeated here.
 */
#include <gtest/gtest.h>

#include "core/fs/fs_upd_src.hpp"
#include "core/fs/tests/test_util.hpp"

using namespace qelvish::fs;
using qelvish::fs::testing::fatal_msg;

namespace {

Url U(const char* s) {
  return Url::parse_own(s);
}

// The state of one file in one folder record: a subset of "a" (added), "r", "c".
std::string file_state(const FsUpdSrc& b, const Url& folder, const Url& file) {
  // An empty result means either that the folder has no record or that its record does not name
  // the file; is_empty() tells the two apart.
  auto it = b.folder_updates().find(folder);
  if (it == b.folder_updates().end()) return "";
  std::string s;
  if (it->second.added.contains(file)) s += "a";
  if (it->second.removed.contains(file)) s += "r";
  if (it->second.changed.contains(file)) s += "c";
  return s;
}

}  // namespace

TEST(FsUpdSrc, FileFolding) {
  const Url dir = U("file:///w"), f = U("file:///w/a.go");
  enum Op { Add, Rm, Change };
  // Operations cancel against what the batch already holds. Add, Change gives "ac", and a
  // following Rm leaves nothing, because the file was new to this batch. Change, Rm leaves "r",
  // because the file was there before it.
  struct Case {
    std::vector<Op> ops;
    std::string want;  // final state, or the broken invariant of the last op
  } cases[] = {
      {{Add}, "a"},
      {{Rm}, "r"},
      {{Change}, "c"},
      {{Add, Rm}, ""},
      {{Add, Change}, "ac"},
      {{Add, Change, Rm}, ""},
      {{Change, Rm}, "r"},
      {{Change, Add}, "ac"},
      {{Rm, Add}, ""},
      {{Rm, Add, Change}, "c"},
      {{Add, Add}, "add_file: file is already added file:///w/a.go"},
      {{Add, Change, Add}, "add_file: file is already added file:///w/a.go"},
      {{Rm, Rm}, "rm_file: file is already removed file:///w/a.go"},
      {{Rm, Change}, "change_file: file is removed file:///w/a.go"},
  };
  for (const auto& c : cases) {
    FsUpdSrc b;
    std::string msg = fatal_msg([&] {
      for (Op op : c.ops) {
        if (op == Add) b.add_file(dir, f);
        if (op == Rm) b.rm_file(dir, f);
        if (op == Change) b.change_file(dir, f);
      }
    });
    // A fatal message takes the place of the state, so one comparison covers both outcomes and an
    // unexpected failure shows its text.
    std::string got = msg == "<no fatal>" ? file_state(b, dir, f) : msg;
    // The operation prints as its enum number: 0 for Add, 1 for Rm, 2 for Change.
    EXPECT_EQ(got, c.want) << "case ending in " << c.ops.back() << " of " << c.ops.size();
    // An emptied record never stays behind.
    if (c.want.empty()) {
      EXPECT_TRUE(b.is_empty());
    }
  }
}

TEST(FsUpdSrc, FolderFolding) {
  const Url d = U("file:///w/d");
  FsUpdSrc b;
  b.add_folder(d);
  b.rm_folder(d);
  EXPECT_TRUE(b.is_empty());
  b.rm_folder(d);
  b.add_folder(d);
  EXPECT_TRUE(b.is_empty());

  b.add_folder(d);
  EXPECT_EQ(fatal_msg([&] { b.add_folder(U("file:///w/d")); }),
            "add_folder: already added (fodler = file:///w/d)");
  // The first call only cancels the pending add, the second records a removal, and so it is the
  // third that is refused.
  b.rm_folder(d);
  b.rm_folder(d);
  EXPECT_EQ(fatal_msg([&] { b.rm_folder(d); }),
            "rm_folder: already removed (folder = file:///w/d)");
}

TEST(FsUpdSrc, RemovedFolderKeepsFileRecordsAndRefusesNewOnes) {
  const Url d = U("file:///w/d"), f = U("file:///w/d/x.go"), g = U("file:///w/d/y.go");
  FsUpdSrc b;
  // The file goes first: once the folder is removed, file operations in it are refused.
  b.rm_file(d, f);
  b.rm_folder(d);
  EXPECT_EQ(file_state(b, d, f), "r");
  EXPECT_TRUE(b.removed_folders().contains(d));
  EXPECT_EQ(
      fatal_msg([&] { b.add_file(d, g); }),
      "add_file: containing folder is removed (folder = file:///w/d, file = file:///w/d/y.go)");
  EXPECT_EQ(
      fatal_msg([&] { b.rm_file(d, g); }),
      "rm_file: containing folder is removed (folder = file:///w/d. file = file:///w/d/y.go)");
  EXPECT_EQ(
      fatal_msg([&] { b.change_file(d, g); }),
      "change_file: containing folder is removed (folder = file:///w/d, file = file:///w/d/y.go)");
  b.add_folder(d);  // cancels the removal
  // The "r" record of f outlived the folder's removal, so this add cancels it and nothing is left.
  b.add_file(d, f);
  EXPECT_TRUE(b.is_empty());
}

TEST(FsUpdSrc, FileMustLieInTheFolder) {
  FsUpdSrc b;
  const Url d = U("file:///w/d");
  // "/w/dd" shares its leading text with "/w/d" but does not lie in it, a deeper path does, and
  // the folder does not contain itself.
  struct Case {
    const char* file;
    const char* op;
    bool ok;
  } cases[] = {
      {"file:///w/d/a.go", "add_file", true},   {"file:///w/d/sub/a.go", "add_file", true},
      {"file:///w/dd/a.go", "add_file", false}, {"file:///w/a.go", "rm_file", false},
      {"file:///w/d", "change_file", false},
  };
  for (const auto& c : cases) {
    std::string want = c.ok ? "<no fatal>" : std::string(c.op) + ": folder isn't parent";
    std::string op = c.op;
    EXPECT_EQ(fatal_msg([&] {
                if (op == "add_file") b.add_file(d, U(c.file));
                if (op == "rm_file") b.rm_file(d, U(c.file));
                if (op == "change_file") b.change_file(d, U(c.file));
              }),
              want)
        << c.file;
  }
  // The containment test comes before every other check.
  b.rm_folder(d);
  // The folder is removed by now, so this call breaks two rules at once and the message shows
  // which one is tested first.
  EXPECT_EQ(fatal_msg([&] { b.change_file(d, U("file:///x/a.go")); }),
            "change_file: folder isn't parent");
  // The root folder contains every path of its scheme and authority.
  b.add_file(U("file:///"), U("file:///a.go"));
}
