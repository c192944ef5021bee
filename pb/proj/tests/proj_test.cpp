/*
 * Runs the project against real files in a temporary folder, with the mirror between them. A test
 * writes to disk, announces later changes to the mirror through changed(), then calls sync(),
 * which moves the proto client's batch into the project; the results are mostly read from
 * snapshots. Other tests cover an open document's text, queued folders that cancel out, the
 * replacement of roots and the pruning of old versions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "pb/proj/proj.hpp"

namespace qelvish::pb_proj {
namespace {

using fs::testing::TempDir;

// A workspace on disk, the mirror with a Go client and a proto client, and the proto project.
struct ProjTest : ::testing::Test {
  TempDir dir;
  fs::FsSyncMulti mirror;
  // The initialisers run in declaration order: the mirror must exist before its slots are added,
  // and client needs both the mirror and pb_slot.
  std::size_t go_slot = mirror.add_client();
  std::size_t pb_slot = mirror.add_client();
  fs::FsClient client{mirror, pb_slot};
  PbProj pb;

  // What the project synchronisation does for the proto side.
  bool sync() {
    // False means there was no work, which lets a test assert that a step left nothing behind.
    if (!pb.has_work(client)) return false;
    pb.sync(client);
    return true;
  }
  // A disk change noticed by the watcher.
  void changed(std::string_view rel) {
    mirror.fs().sync(dir.url(rel));
    mirror.flush();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    const PbProjSnapshot s = pb.snapshot();
    for (const Url& u : s.files.files.keys()) {
      const std::string_view t = u.as_str();
      out.emplace_back(t.substr(dir.url().as_str().size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string text(std::string_view rel) const {
    auto src = pb.snapshot().files.get(dir.url(rel));
    // Tells a file that is absent from one whose text is empty.
    return src ? *(*src)->text : "<none>";
  }
};

TEST_F(ProjTest, WatchedFolderBringsItsProtoFiles) {
  dir.write("a.proto", "message A {}");
  dir.write("sub/b.proto", "package p; message B {}");
  // This and the next two files must be left out: another ending, upper case, and .proto not at
  // the end.
  dir.write("main.go", "package main");
  dir.write("c.PROTO", "");
  dir.write("d.proto.bak", "");
  EXPECT_FALSE(pb.has_work(client));
  pb.folder_added(dir.url());
  ASSERT_TRUE(sync());
  EXPECT_EQ(files(), (std::vector<std::string>{"a.proto", "sub/b.proto"}));
  EXPECT_EQ(text("sub/b.proto"), "package p; message B {}");
  const PbProjSnapshot s = pb.snapshot();
  auto stub = s.stubs.get(dir.url("sub/b.proto"));
  ASSERT_TRUE(stub);
  EXPECT_EQ((*stub)->package, "p");
  EXPECT_TRUE((*stub)->types.contains("B"));
  EXPECT_FALSE(sync());  // nothing left to do
}

TEST_F(ProjTest, DiskChangesReachTheFileSetAndStubs) {
  dir.write("a.proto", "message A {}");
  pb.folder_added(dir.url());
  sync();
  const PbProjSnapshot before = pb.snapshot();

  dir.write("a.proto", "message A2 {}");
  dir.write("n.proto", "enum E { X = 0; }");
  changed("a.proto");
  changed("n.proto");
  ASSERT_TRUE(sync());
  EXPECT_EQ(files(), (std::vector<std::string>{"a.proto", "n.proto"}));
  EXPECT_TRUE((*pb.snapshot().stubs.get(dir.url("a.proto")))->types.contains("A2"));
  // The older snapshot still reads the old state.
  EXPECT_TRUE((*before.stubs.get(dir.url("a.proto")))->types.contains("A"));
  EXPECT_FALSE(before.files.get(dir.url("n.proto")));

  dir.remove("a.proto");
  changed("a.proto");
  ASSERT_TRUE(sync());
  EXPECT_EQ(files(), (std::vector<std::string>{"n.proto"}));
  EXPECT_FALSE(pb.snapshot().stubs.get(dir.url("a.proto")));
}

// An open document's text wins over the disk.
TEST_F(ProjTest, EditorTextsWin) {
  dir.write("a.proto", "message A {}");
  pb.folder_added(dir.url());
  sync();
  // What the document store does for an opened document.
  if (mirror.fs().add_doc(dir.url("a.proto"), std::make_shared<const std::string>("message Ed {}")))
    mirror.fs().add_file_change(dir.url("a.proto"));
  mirror.flush();
  ASSERT_TRUE(sync());
  EXPECT_EQ(text("a.proto"), "message Ed {}");
}

TEST_F(ProjTest, FolderChangesKeepOnlyTheNetChange) {
  dir.write("a.proto", "message A {}");
  pb.folder_added(dir.url());
  // Takes the folder back out of the watch queue, so the client never hears of it.
  pb.folder_removed(dir.url());
  EXPECT_FALSE(pb.has_work(client));
  EXPECT_TRUE(pb.watched().empty());
  // Other schemes are not watched.
  pb.folder_added(Url::parse_own("untitled:/x"));
  EXPECT_FALSE(pb.has_work(client));

  pb.folder_added(dir.url());
  sync();
  EXPECT_EQ(files(), (std::vector<std::string>{"a.proto"}));
  // This time the folder is watched already, so the removal is queued, and its files leave the set
  // in the next sync.
  pb.folder_removed(dir.url());
  ASSERT_TRUE(sync());
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(pb.watched().empty());
  // Removing a folder that was never added is logged, not fatal.
  pb.folder_removed(dir.url("never"));
  // The queued folder makes this sync run; unwatch() finds it missing from watched_ and returns
  // before calling the client.
  EXPECT_NO_THROW(sync());
}

TEST_F(ProjTest, RootsReplaceTheirTrie) {
  dir.write("r1/a.proto", "message A {}");
  dir.write("r2/b.proto", "message B {}");
  // No folder is added here: the roots alone cause the watching.
  pb.set_roots({dir.url("r1"), dir.url("r2")});
  ASSERT_TRUE(sync());
  EXPECT_EQ(files(), (std::vector<std::string>{"r1/a.proto", "r2/b.proto"}));
  const PbProjSnapshot s = pb.snapshot();
  ASSERT_EQ(s.roots->size(), 2u);
  const PbRoot* r2 = s.root_trie->get(dir.url("r2").segments());
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->pos, 1u);
  EXPECT_EQ(r2->url, dir.url("r2"));

  // An empty list still counts as queued, so has_work() is true and both old roots are unwatched.
  pb.set_roots({});
  ASSERT_TRUE(sync());
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(pb.snapshot().roots->empty());
  EXPECT_TRUE(pb.snapshot().root_trie->empty());
  // A reader of the old roots keeps them.
  EXPECT_EQ(s.roots->size(), 2u);
}

TEST_F(ProjTest, CollectionPrunesWhatNoSnapshotReads) {
  dir.write("a.proto", "message A {}");
  pb.folder_added(dir.url());
  sync();
  // Optional, so that reset() can drop the pin in mid-test.
  std::optional<PbProjSnapshot> held = pb.snapshot();
  dir.remove("a.proto");
  changed("a.proto");
  sync();
  pb.collect();
  // The held snapshot pins the version that still has the file.
  EXPECT_TRUE(held->files.get(dir.url("a.proto")));
  held.reset();
  pb.collect();
  // Zero keys means that the removed file's history is gone from each map, not just hidden from
  // new reads.
  EXPECT_EQ(pb.file_set().files().tracked_keys(), 0u);
  EXPECT_EQ(pb.file_set().suffixes().tracked_keys(), 0u);
  EXPECT_EQ(pb.stubs().map().tracked_keys(), 0u);
}

TEST(PbProjPaths, ProtoPaths) {
  EXPECT_TRUE(is_proto_path(Url::parse_own("file:///w/a.proto")));
  EXPECT_TRUE(is_proto_path(Url::parse_own("file:///w/a.proto?x=1#f")));
  EXPECT_FALSE(is_proto_path(Url::parse_own("file:///w/a.PROTO")));
  EXPECT_FALSE(is_proto_path(Url::parse_own("file:///w/a.proto.bak")));
  EXPECT_TRUE(is_proto_path(Url::parse_own("file:///.proto")));
  // Here "proto" is the host and the path holds no file name.
  EXPECT_FALSE(is_proto_path(Url::parse_own("file://proto")));
}

}  // namespace
}  // namespace qelvish::pb_proj
