/*
 * Drives FsSyncMulti against real files in a temporary directory and compares the batch each
 * client takes. The usual pattern is to watch, take the initial batch, change the disk, sync the
 * mirror and take again, since a disk change reaches the mirror here through an explicit sync.
 * Nested and shared watch points, pending changes at the moment of watching or unwatching, and a
 * file that vanishes and returns are covered. The last parts compare a large source tree with an
 * independent walk and follow a re-created file across flushes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "tests/support/go_corpus.hpp"

using namespace qelvish::fs;
using namespace qelvish::fs::testing;

namespace {

class Multi : public ::testing::Test {
 protected:
  void SetUp() override {
    t.write("a/top.go", "t");
    t.write("a/b/in.go", "i");
    t.write("a/b/c/deep.go", "d");
    t.write("a/x/other.go", "o");
  }

  // Empties the client's batch, so a second call in a row shows only what arrived in between.
  // Lines carry a sign (+, - or ~), then d for a folder or f for a file, then a path relative to
  // the temporary directory.
  Lines take(std::size_t id) {
    return describe(m.take_updates(id), std::string(t.url().as_str()) + "/");
  }

  // Declared before the mirror, so the directory is destroyed after it.
  TempDir t;
  FsSyncMulti m;
};

const Lines kAllOfA = {"+d a",        "+d a/b",           "+d a/b/c",
                       "+d a/x",      "+f a/b/c/deep.go", "+f a/b/in.go",
                       "+f a/top.go", "+f a/x/other.go"};

// Overwrites the sign of each line, turning a full addition into the matching full removal.
Lines negate(Lines l) {
  for (auto& s : l) s[0] = '-';
  std::sort(l.begin(), l.end());
  return l;
}

}  // namespace

TEST_F(Multi, WatchCountsAndTakes) {
  auto c = m.add_client();
  m.watch(c, t.url("a"));
  m.watch(c, t.url("a"));
  EXPECT_EQ(take(c), kAllOfA);
  EXPECT_EQ(take(c), Lines{});
  // Two watches made the count 2. This call lowers it to 1 and reports nothing; the next one
  // releases the folder and reports the whole tree as removed.
  m.unwatch(c, t.url("a"));
  EXPECT_EQ(take(c), Lines{});
  EXPECT_TRUE(m.fs().exists(t.url("a")));
  m.unwatch(c, t.url("a"));
  EXPECT_EQ(take(c), negate(kAllOfA));
  EXPECT_FALSE(m.fs().exists(t.url("a")));
  EXPECT_EQ(fatal_msg([&] { m.unwatch(c, t.url("a")); }),
            "fs_sync_multi: should be watched " + std::string(t.url("a").as_str()) + " ");
  // One client exists, with id 0, so 7 is out of range.
  EXPECT_EQ(fatal_msg([&] { m.watch(7, t.url("a")); }), "invalid key");
}

// A folder the mirror refuses (the file-system root, a URL with no path here) is a warning for
// the client that asked, routes nothing to it and is counted like any watch point.
TEST_F(Multi, RefusedFoldersAreCountedAndRouteNothing) {
  auto c = m.add_client(), other = m.add_client();
  m.watch(other, t.url("a"));
  m.take_updates(other);
  for (const char* r : {"file:///", "file://otherhost/a"}) {
    SCOPED_TRACE(r);
    const Url u = Url::parse_own(r);
    m.watch(c, u);
    m.watch(c, u);
    t.write("a/new.go", "n");
    m.fs().sync(t.url("a"));
    EXPECT_EQ(take(c), Lines{});
    EXPECT_EQ(take(other), Lines{"+f a/new.go"});
    m.unwatch(c, u);
    // The second call brings the refused count to zero and erases the entry, so a third finds the
    // URL neither refused nor watched and aborts.
    m.unwatch(c, u);
    EXPECT_EQ(fatal_msg([&] { m.unwatch(c, u); }),
              "fs_sync_multi: should be watched " + std::string(u.as_str()) + " ");
    t.remove("a/new.go");
    m.fs().sync(t.url("a"));
    // Discards the removal of new.go, so the next round starts from the same state.
    m.take_updates(other);
  }
}

TEST_F(Multi, OuterThenInner) {
  auto c = m.add_client();
  m.watch(c, t.url("a"));
  m.take_updates(c);
  m.watch(c, t.url("a/b"));  // covered
  EXPECT_EQ(take(c), Lines{});
  // Reports nothing, because a still covers a/b.
  m.unwatch(c, t.url("a/b"));
  EXPECT_EQ(take(c), Lines{});
  m.watch(c, t.url("a/b"));
  m.unwatch(c, t.url("a"));
  // The walk down from a stops at a/b, which the client watches by itself, so nothing under a/b is
  // reported as lost.
  EXPECT_EQ(take(c), (Lines{"-d a", "-d a/x", "-f a/top.go", "-f a/x/other.go"}));
  m.unwatch(c, t.url("a/b"));
  EXPECT_EQ(take(c), (Lines{"-d a/b", "-d a/b/c", "-f a/b/c/deep.go", "-f a/b/in.go"}));
  EXPECT_FALSE(m.fs().exists(t.url("a/b")));
}

TEST_F(Multi, InnerThenOuter) {
  auto c = m.add_client();
  m.watch(c, t.url("a/b"));
  EXPECT_EQ(take(c), (Lines{"+d a/b", "+d a/b/c", "+f a/b/c/deep.go", "+f a/b/in.go"}));
  m.watch(c, t.url("a"));
  // a/b was reported by the first watch. The walk from a skips it, since a second add_folder for
  // the same folder in an untaken batch would abort, and in a taken one would repeat old news.
  EXPECT_EQ(take(c), (Lines{"+d a", "+d a/x", "+f a/top.go", "+f a/x/other.go"}));
  m.unwatch(c, t.url("a"));
  EXPECT_EQ(take(c), (Lines{"-d a", "-d a/x", "-f a/top.go", "-f a/x/other.go"}));
  // The mirror keeps a/b for its own watch point, while the rest of a is dropped.
  EXPECT_TRUE(m.fs().exists(t.url("a/b/c/deep.go")));
  EXPECT_FALSE(m.fs().exists(t.url("a/top.go")));
}

TEST_F(Multi, TwoClientsOneFolder) {
  auto c1 = m.add_client(), c2 = m.add_client();
  m.watch(c1, t.url("a"));
  // The folder is already mirrored, so this adds the second id to the existing watch point and
  // fills the batch from the mirror's data without another load.
  m.watch(c2, t.url("a"));
  EXPECT_EQ(take(c1), kAllOfA);
  EXPECT_EQ(take(c2), kAllOfA);
  m.unwatch(c1, t.url("a"));
  EXPECT_EQ(take(c1), negate(kAllOfA));
  EXPECT_EQ(take(c2), Lines{});
  // The mirror drops the folder when the last client leaves, not the first.
  EXPECT_TRUE(m.fs().exists(t.url("a")));
  m.unwatch(c2, t.url("a"));
  EXPECT_EQ(take(c2), negate(kAllOfA));
  EXPECT_FALSE(m.fs().exists(t.url("a")));
}

TEST_F(Multi, ChangesRouteToEveryEnclosingClientOnce) {
  auto outer = m.add_client(), inner = m.add_client(), both = m.add_client(),
       other = m.add_client();
  m.watch(outer, t.url("a"));
  m.watch(inner, t.url("a/b"));
  m.watch(both, t.url("a"));
  // This client encloses a/b/new.go through two watch points and must still get it once.
  m.watch(both, t.url("a/b"));
  t.write("elsewhere/z.go", "z");
  m.watch(other, t.url("elsewhere"));
  for (auto c : {outer, inner, both, other}) m.take_updates(c);

  t.write("a/b/new.go", "n");
  t.write("a/x/new.go", "n");
  m.fs().sync(t.url("a"));
  EXPECT_EQ(take(outer), (Lines{"+f a/b/new.go", "+f a/x/new.go"}));
  EXPECT_EQ(take(inner), (Lines{"+f a/b/new.go"}));
  EXPECT_EQ(take(both), (Lines{"+f a/b/new.go", "+f a/x/new.go"}));
  EXPECT_EQ(take(other), Lines{});

  // Loaded file texts reach the clients as changes; has_updates flushes first.
  m.fs().load_text(t.url("a/b/in.go"), false);
  // The text was loaded just before, which is what makes the mirror report this edit as a change.
  t.write("a/b/in.go", "changed");
  m.fs().sync(t.url("a/b/in.go"));
  EXPECT_TRUE(m.has_updates(inner));
  EXPECT_EQ(take(inner), (Lines{"~f a/b/in.go"}));
  EXPECT_EQ(take(outer), (Lines{"~f a/b/in.go"}));
}

TEST_F(Multi, ChangeOutsideEveryWatchPointIsDropped) {
  auto c = m.add_client();
  m.watch(c, t.url("a/b"));
  m.take_updates(c);
  // The mirror holds a/x only for this sync's watch point; nobody watches it.
  m.fs().add_watch(t.url("a/x"));
  EXPECT_FALSE(m.has_updates(c));
  m.fs().rm_watch(t.url("a/x"));
  EXPECT_FALSE(m.has_updates(c));
}

TEST_F(Multi, ChangePendingBeforeAWatchIsToldOnce) {
  auto c1 = m.add_client(), c2 = m.add_client();
  m.watch(c1, t.url("a"));
  m.take_updates(c1);
  t.write("a/b/late.go", "l");
  m.fs().sync(t.url("a/b/late.go"));  // pending in the mirror, not flushed
  // The watch flushes before c2 is registered, so late.go is routed to c1 alone. c2 then finds it
  // by walking the mirrored folder. Routing it to c2 as well would add it twice and abort.
  m.watch(c2, t.url("a/b"));
  EXPECT_EQ(take(c2),
            (Lines{"+d a/b", "+d a/b/c", "+f a/b/c/deep.go", "+f a/b/in.go", "+f a/b/late.go"}));
  EXPECT_EQ(take(c1), (Lines{"+f a/b/late.go"}));
}

TEST_F(Multi, UnwatchRoutesPendingChangesFirst) {
  auto c = m.add_client();
  m.watch(c, t.url("a"));
  m.take_updates(c);
  t.write("a/fresh.go", "f");
  m.fs().sync(t.url("a/fresh.go"));  // pending, the client was never told
  // The flush at the start of unwatch puts the addition of fresh.go into the batch, and the walk's
  // rm_file then cancels it. Without that flush the client would see a removal of a file it never
  // heard of.
  m.unwatch(c, t.url("a"));
  // The client hears of the file's removal only together with its addition: net nothing.
  EXPECT_EQ(take(c), negate(kAllOfA));
}

TEST_F(Multi, MissingFolderReachesTheClientOnceCreated) {
  auto c = m.add_client();
  // Nothing is mirrored yet, so emit_added finds no item and returns, but the watch point is
  // registered. Once the folder exists, the sync records it and the flush routes it here.
  m.watch(c, t.url("later"));
  EXPECT_EQ(take(c), Lines{});
  t.write("later/n.go", "n");
  m.fs().sync(t.url("later"));
  m.flush();
  EXPECT_EQ(take(c), (Lines{"+d later", "+f later/n.go"}));
}

TEST_F(Multi, ClientHandle) {
  auto id = m.add_client();
  t.write("a/doc.go", "disk");
  std::unique_ptr<FsClientIntfc> c = std::make_unique<FsClient>(m, id);
  c->watch(t.url("a"));
  // No disk change is needed: the watch itself filled the batch.
  EXPECT_TRUE(c->has_updates());
  EXPECT_FALSE(c->take_updates().is_empty());
  EXPECT_TRUE(c->updates().is_empty());
  m.fs().add_doc(t.url("a/doc.go"), std::make_shared<const std::string>("doc"));
  // The open document wins in load_text, while load_disk_text and the view's cached text still
  // give the disk content.
  EXPECT_EQ(*c->load_text(t.url("a/doc.go")), "doc");
  EXPECT_EQ(*c->load_disk_text(t.url("a/doc.go")), "disk");
  auto view = c->fs_view();
  EXPECT_EQ(view->scheme(), "file");
  EXPECT_TRUE(view->exists(t.url("a/b/in.go")));
  EXPECT_EQ(*view->load_cached_text(t.url("a/doc.go")), "disk");
  EXPECT_EQ(view->stat(t.url("a/b")), (FsEntry{"b", false}));
  // The two items are in.go and the folder c; deep.go lies one level further down.
  EXPECT_EQ(view->item_by_url(t.url("a/b"))->size(), 2u);
  c->unwatch(t.url("a"));
  // The view reads the live mirror and not a snapshot, so it sees the folder go.
  EXPECT_FALSE(view->exists(t.url("a")));
}

// The installed Go toolchain's sources: every folder and .go file exactly once, nothing under a
// dot folder, links followed.
TEST(MultiRealTree, GoRootSources) {
  const std::string src = qelvish::test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";

  // What a walk that follows links and skips dot names sees.
  UrlSet want_folders, want_files;
  const Url root = file_url(src);
  // Held in a std::function so that the lambda can call itself for subfolders.
  std::function<void(const std::filesystem::path&, const Url&)> walk =
      [&](const std::filesystem::path& dir, const Url& u) {
        want_folders.insert(u);
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
          std::string name = e.path().filename().string();
          if (name[0] == '.') continue;
          std::error_code ec;
          auto st = std::filesystem::status(e.path(), ec);  // follows links
          // A link whose target cannot be resolved counts as neither folder nor file.
          if (ec) continue;
          Url cu = u.join_segment(name);
          if (std::filesystem::is_directory(st))
            walk(e.path(), cu);
          else if (std::filesystem::is_regular_file(st))
            want_files.insert(cu);
        }
      };
  walk(src, root);

  FsSyncMulti m;
  auto c = m.add_client();
  m.watch(c, root);
  FsUpdSrc b = m.take_updates(c);
  EXPECT_TRUE(b.removed_folders().empty());
  // Equal sizes, together with the membership checks below, show that the two sets are the same.
  // The file count works the same way.
  EXPECT_EQ(b.added_folders().size(), want_folders.size());
  std::size_t files = 0, go_files = 0, want_go = 0;
  for (const auto& f : want_files) want_go += f.as_str().ends_with(".go");
  for (const auto& [folder, fu] : b.folder_updates()) {
    EXPECT_TRUE(b.added_folders().contains(folder)) << folder;
    EXPECT_TRUE(fu.removed.empty() && fu.changed.empty()) << folder;
    for (const auto& f : fu.added) {
      ++files;
      go_files += f.as_str().ends_with(".go");
      EXPECT_TRUE(want_files.contains(f)) << f;
      EXPECT_FALSE(f.has_dot_segment()) << f;
    }
  }
  for (const auto& u : b.added_folders()) {
    EXPECT_TRUE(want_folders.contains(u)) << u;
    EXPECT_FALSE(u.has_dot_segment()) << u;
  }
  EXPECT_EQ(files, want_files.size());
  EXPECT_EQ(go_files, want_go);
  // Keeps the comparison from passing on an almost empty tree.
  EXPECT_GT(want_go, 1000u);
  EXPECT_TRUE(m.take_updates(c).is_empty());
  // A second full synchronisation finds nothing new either.
  m.fs().sync(root);
  EXPECT_TRUE(m.take_updates(c).is_empty());
}

// A loaded file deleted, flushed, re-created with other text and synchronised again: a client
// that has not taken the removal yet is told to read the file again, one that has is told it
// is back, and the mirror follows the file's later edits once it is read.
TEST_F(Multi, FileDeletedAndRecreatedAcrossFlushes) {
  auto slow = m.add_client(), quick = m.add_client();
  m.watch(slow, t.url("a"));
  m.watch(quick, t.url("a"));
  take(slow);
  take(quick);
  Url u = t.url("a/top.go");
  // Loading the text first makes this a file whose content the mirror has handed out, so its
  // return with other text matters to a client.
  EXPECT_EQ(*m.fs().load_text(u, true), "t");

  t.remove("a/top.go");
  m.fs().sync(u);
  m.flush();
  // From here the clients differ: quick has taken the removal, while slow still has it pending.
  EXPECT_EQ(take(quick), (Lines{"-f a/top.go"}));
  t.write("a/top.go", "second");
  m.fs().sync(u);
  // In slow's batch the pending removal and the new addition cancel, and flush adds a change so
  // that the new text is read. quick has no removal pending, so it gets a plain addition.
  EXPECT_EQ(take(slow), (Lines{"~f a/top.go"}));
  EXPECT_EQ(take(quick), (Lines{"+f a/top.go"}));

  // Each client reads what it was told to; later edits reach both.
  EXPECT_EQ(*m.fs().load_text(u, true), "second");
  t.write("a/top.go", "third");
  m.fs().sync(u);
  // Both batches were empty before this edit, so the two clients now get the same single change.
  EXPECT_EQ(take(slow), (Lines{"~f a/top.go"}));
  EXPECT_EQ(take(quick), (Lines{"~f a/top.go"}));
  EXPECT_EQ(*m.fs().load_cached_text(u), "third");
}
