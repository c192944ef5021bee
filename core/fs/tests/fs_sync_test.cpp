/*
 * Drives FsSync, a mirror of folder trees, and compares its pending change batch with expected
 * lines, where "+", "-" and "~" mean added, removed and changed, and "d" or "f" a folder or file.
 * Taking the batch empties it, so a take_upd after the set-up discards those records and a later
 * take shows what happened since. Most tests change real files under a TempDir and then call sync,
 * because the mirror learns of disk changes through that call. Open documents can override or
 * stand in for disk files. Broken preconditions surface through fatal_msg, which returns "<no
 * fatal>" when nothing failed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/fs/fs_sync.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "core/fs/tests/test_util.hpp"

using namespace qelvish::fs;
using namespace qelvish::fs::testing;

namespace {

// The mirror's pending batch, taken and described relative to the temp root.
Lines take(FsSync& fs, const TempDir& t) {
  // The added slash makes the stripped prefix end at the temp root, so a URL below it reads
  // "w/a.go" and not "/w/a.go".
  return describe(fs.take_upd(), std::string(t.url().as_str()) + "/");
}

Lines take_abs(FsSync& fs) {
  return describe(fs.take_upd(), "file:///");
}

// Turns a null text into a printable value, so a missing text compares unequal to an empty one and
// is not dereferenced.
std::string text_of(const Text& t) {
  return t ? *t : "<none>";
}

}  // namespace

// --- Primitives ------------------------------------------------------------------------------

TEST(FsSyncItems, ChildFolderUrlAndRecord) {
  FsSync fs;
  FolderId root = fs.new_root_folder(Url::parse_own("file:///w"));
  // Drops the "+d w" of the root, so that the batch checked below holds the child alone.
  fs.take_upd();
  FolderId sub = fs.new_child_folder(root, "a b");
  // The URL carries the escaped name, "a%20b", while the entry returned by stat carries the plain
  // one, "a b".
  EXPECT_EQ(*fs.url_of(ItemId::folder(sub)), Url::parse_own("file:///w").join_segment("a b"));
  EXPECT_EQ(take_abs(fs), (Lines{"+d w/a%20b"}));
  EXPECT_EQ(fs.stat(Url::parse_own("file:///w/a%20b")), (FsEntry{"a b", false}));
  EXPECT_EQ(fs.stat(Url::parse_own("file:///w/a%20b?q")), std::nullopt);  // only the scheme counts
}

// Removing a folder takes its whole subtree along: two files and an empty folder get their own
// records, and their URLs stop resolving together with that of "d".
TEST(FsSyncItems, RemovingAFolderRecordsChildrenFirstAndUnmapsAll) {
  FsSync fs;
  FolderId root = fs.new_root_folder(Url::parse_own("file:///w"));
  FolderId d = fs.new_child_folder(root, "d");
  fs.new_child_file(d, "a.go");
  fs.new_child_file(d, "b.go");
  fs.new_child_folder(d, "empty");
  fs.take_upd();
  fs.rm_item(ItemId::folder(d));
  EXPECT_EQ(take_abs(fs), (Lines{"-d w/d", "-d w/d/empty", "-f w/d/a.go", "-f w/d/b.go"}));
  for (const char* u : {"file:///w/d", "file:///w/d/a.go", "file:///w/d/b.go", "file:///w/d/empty"})
    EXPECT_FALSE(fs.exists(Url::parse_own(u))) << u;
  // The root itself is still mirrored, so its listing is an empty vector; std::nullopt would mean
  // that there is no folder at the URL.
  EXPECT_EQ(fs.item_by_url(Url::parse_own("file:///w")), std::vector<FsEntry>{});
}

TEST(FsSyncItems, Listings) {
  FsSync fs;
  FolderId root = fs.new_root_folder(Url::parse_own("file:///w"));
  fs.new_child_file(root, "b.go");
  fs.new_child_folder(root, "A");
  fs.new_child_folder(root, "e");
  // The items were created as b.go, A, e and come back sorted by name, files and folders mixed.
  // The flag in an entry is true for a file.
  EXPECT_EQ(fs.item_by_url(Url::parse_own("file:///w")),
            (std::vector<FsEntry>{{"A", false}, {"b.go", true}, {"e", false}}));
  // An empty folder gives an empty list, while a file and an unknown URL both give std::nullopt,
  // so a caller can tell "nothing inside" from "not a folder".
  EXPECT_EQ(fs.item_by_url(Url::parse_own("file:///w/e")), std::vector<FsEntry>{});
  EXPECT_EQ(fs.item_by_url(Url::parse_own("file:///w/b.go")), std::nullopt);
  EXPECT_EQ(fs.item_by_url(Url::parse_own("file:///x")), std::nullopt);
  // A file URL with a query passes the validity check but matches no item, so exists answers
  // false; with another scheme the same call is fatal.
  EXPECT_TRUE(fs.is_valid(Url::parse_own("file:///w?q")));
  EXPECT_FALSE(fs.exists(Url::parse_own("file:///w?q")));
  EXPECT_EQ(fatal_msg([&] { fs.exists(Url::parse_own("http://h/w")); }),
            "assertion failed: self.is_valid(u)");
}

// Walks through the refusals of add_item_url against one small tree, the watched root "w" with the
// child "a". The message depends on both the item passed in and the item that already holds the
// URL.
TEST(FsSyncItems, RegistrationClashes) {
  TempDir t;
  t.mkdir("w");
  FsSync fs;
  fs.add_watch(t.url("w"));
  auto root = fs.item_of(t.url("w"));
  ASSERT_TRUE(root);
  FolderId r = root->folder_id();
  FolderId a = fs.new_child_folder(r, "a");
  // Direct access to the store allows folders to be made without a URL, which is what add_item_url
  // needs to get past its check for items already registered.
  FsData& d = fs.data_mut();

  // "w" is held by the root of the watch point, which has no parent, whereas "a" has one; the
  // message names that difference.
  EXPECT_EQ(fatal_msg([&] { fs.add_item_url(ItemId::folder(a), t.url("w")); }),
            "fs_sync: add_item_url: other doesn't have parent. watched = true");
  EXPECT_EQ(fatal_msg([&] { fs.add_item_url(ItemId::folder(d.new_folder("a")), t.url("w/a")); }),
            "fs_sync: add_item_url: url is already added " + std::string(t.url("w/a").as_str()));
  EXPECT_EQ(fatal_msg([&] { fs.add_item_url(ItemId::folder(d.new_folder("b")), t.url("w/a")); }),
            "fs_sync: add_item_url: names don't match. same_p = true. ml = 1");
  // The name is three bytes long but two characters, "%" and "é", and the message says ml = 2, so
  // lengths are counted in characters. The two one-character names above gave ml = 1.
  EXPECT_EQ(
      fatal_msg([&] { fs.add_item_url(ItemId::folder(d.new_folder("%\xc3\xa9")), t.url("w/a")); }),
      "fs_sync: add_item_url: name lens don't match. same_p = false. ml = 2");
  // Here the URL is free and the item is the problem: "a" already has the URL w/a, and an item
  // can't be registered under a second one.
  EXPECT_EQ(fatal_msg([&] { fs.add_item_url(ItemId::folder(a), t.url("w/zzz")); }),
            "fs_sync: add_item_url: item is already added " + to_string(ItemId::folder(a)));
  EXPECT_EQ(fatal_msg([&] { fs.new_root_folder(t.url("w/a/b")); }),
            "fs_sync: new_root_folder: no url for parent");
  // A duplicate child name fails in the store before any URL is registered.
  EXPECT_EQ(fatal_msg([&] { fs.new_child_file(r, "a"); }),
            "fs_data: children already contain an item with the same name");
  // The refused registration of "a" under w/zzz must not leave a mapping behind.
  EXPECT_FALSE(fs.exists(t.url("w/zzz")));
}

// Removing a loaded file moves its text from the loaded entries to the removed ones, and
// re-creating the file before the batch is taken moves it back. The kept text is then compared
// with the disk to decide whether anything is recorded.
TEST(FsSyncItems, RemovedTextsComeBackWithinOneBatch) {
  TempDir t;
  t.write("w/a.go", "one");
  t.write("w/b.go", "bee");
  FsSync fs;
  fs.add_watch(t.url("w"));
  // This load creates the text entry that the first two parts depend on; b.go is left unloaded on
  // purpose for the third.
  EXPECT_EQ(text_of(fs.load_text(t.url("w/a.go"), false)), "one");
  fs.take_upd();
  FolderId r = fs.item_of(t.url("w"))->folder_id();

  // Same text on disk: removal and re-creation cancel out, the text stays loaded.
  fs.rm_item(*fs.item_of(t.url("w/a.go")));
  EXPECT_TRUE(fs.has_removed_text(t.url("w/a.go")));
  EXPECT_FALSE(fs.has_text_entry(t.url("w/a.go")));
  fs.new_child_file(r, "a.go");
  EXPECT_TRUE(fs.has_text_entry(t.url("w/a.go")));
  EXPECT_EQ(take(fs, t), Lines{});

  // Different text on disk: the re-creation records a change.
  fs.rm_item(*fs.item_of(t.url("w/a.go")));
  // The file must be rewritten before new_child_file, since that call compares the disk text, now
  // "two", with the kept "one".
  t.write("w/a.go", "two");
  fs.new_child_file(r, "a.go");
  // The net effect is one change record, not a removal followed by an addition.
  EXPECT_EQ(take(fs, t), (Lines{"~f w/a.go"}));
  EXPECT_EQ(text_of(fs.load_cached_text(t.url("w/a.go"))), "two");

  // Never loaded: neither map is touched.
  fs.rm_item(*fs.item_of(t.url("w/b.go")));
  // Without a loaded text there is nothing to keep or compare, so the removal and the re-creation
  // simply cancel out.
  EXPECT_FALSE(fs.has_removed_text(t.url("w/b.go")));
  fs.new_child_file(r, "b.go");
  EXPECT_FALSE(fs.has_text_entry(t.url("w/b.go")));
  EXPECT_EQ(take(fs, t), Lines{});
}

// A failed read still counts as loaded. While the file stays unreadable a sync sees null before
// and after and records nothing; once it holds valid UTF-8 the text goes from null to "good",
// which is a change.
TEST(FsSyncItems, UnreadableLoadedFileChangesWhenReadable) {
  TempDir t;
  // The byte 0xFF can't occur in UTF-8, so this file exists on disk but has no text.
  t.write("w/a.go", "bad\xff");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.take_upd();
  EXPECT_EQ(fs.load_text(t.url("w/a.go"), true), nullptr);
  fs.sync(t.url("w/a.go"));
  EXPECT_EQ(take(fs, t), Lines{});
  t.write("w/a.go", "good");
  fs.sync(t.url("w/a.go"));
  EXPECT_EQ(take(fs, t), (Lines{"~f w/a.go"}));
  EXPECT_EQ(text_of(fs.load_cached_text(t.url("w/a.go"))), "good");
}

// --- Watch points and synchronisation ----------------------------------------------------------

TEST(FsSyncWatch, LoadsTreeSkippingDotNames) {
  // The walk passes over names that start with a dot, files as well as folders, but does record a
  // folder with nothing in it.
  TempDir t;
  t.write("w/a.go", "a");
  t.write("w/sub/b.go", "b");
  t.write("w/.git/config", "x");
  t.write("w/.hidden.go", "x");
  t.mkdir("w/sub/empty");
  FsSync fs;
  fs.add_watch(t.url("w"));
  EXPECT_EQ(take(fs, t),
            (Lines{"+d w", "+d w/sub", "+d w/sub/empty", "+f w/a.go", "+f w/sub/b.go"}));

  // A dot folder that got mirrored through an explicit sync goes at the next folder sync.
  fs.sync(t.url("w/.git/config"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w/.git", "+f w/.git/config"}));
  // .git is still on disk. It goes because the folder walk leaves dot names out and drops mirrored
  // children that the walk didn't find.
  fs.sync(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"-d w/.git", "-f w/.git/config"}));
}

// Two add_watch calls for one URL need two rm_watch calls. The first removal leaves the tree and
// the batch untouched, the second drops the tree, and a third is fatal because no watch remains.
TEST(FsSyncWatch, RefCountedWatchPoints) {
  TempDir t;
  t.write("w/a.go", "a");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.add_watch(t.url("w"));
  fs.take_upd();
  fs.rm_watch(t.url("w"));
  EXPECT_TRUE(fs.exists(t.url("w/a.go")));
  EXPECT_EQ(take(fs, t), Lines{});
  fs.rm_watch(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"-d w", "-f w/a.go"}));
  EXPECT_FALSE(fs.exists(t.url("w")));
  EXPECT_EQ(fatal_msg([&] { fs.rm_watch(t.url("w")); }),
            "fs_sync: attempt to delete non existent watch");
}

// A watch point may be registered before its folder exists. It has no item until a sync finds the
// folder, and then the whole tree is loaded, the watch point's own folder included.
TEST(FsSyncWatch, MissingWatchPointAppearsOnSync) {
  TempDir t;
  FsSync fs;
  fs.add_watch(t.url("w"));
  EXPECT_FALSE(fs.exists(t.url("w")));
  EXPECT_EQ(take(fs, t), Lines{});
  t.write("w/a.go", "a");
  t.write("w/d/b.go", "b");
  fs.sync(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w", "+d w/d", "+f w/a.go", "+f w/d/b.go"}));
}

TEST(FsSyncWatch, NestedWatchPointsShareTrees) {
  TempDir t;
  t.write("w/top.go", "t");
  t.write("w/x/a/in.go", "i");
  t.write("w/x/other.go", "o");
  FsSync fs;
  fs.add_watch(t.url("w/x/a"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w/x/a", "+f w/x/a/in.go"}));
  // Kept to show below that the outer watch point takes over this very folder and doesn't create a
  // new one with another id.
  auto inner = fs.item_of(t.url("w/x/a"));

  fs.add_watch(t.url("w"));
  // Neither w/x/a nor in.go shows up again: they were reported with the inner watch point, and the
  // outer load adds just what is around them.
  EXPECT_EQ(take(fs, t), (Lines{"+d w", "+d w/x", "+f w/top.go", "+f w/x/other.go"}));
  EXPECT_EQ(fs.item_of(t.url("w/x/a")), inner);  // hung in, not reloaded
  // While the outer watch point exists, files below the inner one belong to the outer one's tree.
  EXPECT_EQ(fs.watch_of(t.url("w/x/a/in.go")), fs.watch_of(t.url("w")));

  // Dropping the outer watch point must spare the subtree of the inner one, which is still
  // watched, although the folder between them, w/x, goes.
  fs.rm_watch(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"-d w", "-d w/x", "-f w/top.go", "-f w/x/other.go"}));
  EXPECT_TRUE(fs.exists(t.url("w/x/a/in.go")));
  // The former parent w/x has been removed, so a parent left set here would refer to a folder that
  // is no longer mirrored.
  EXPECT_FALSE(fs.data().folder(inner->folder_id()).parent);

  // The surviving tree is a root tree of its own again.
  t.write("w/x/a/new.go", "n");
  fs.sync(t.url("w/x/a"));
  EXPECT_EQ(take(fs, t), (Lines{"+f w/x/a/new.go"}));
  fs.rm_watch(t.url("w/x/a"));
  EXPECT_EQ(take(fs, t), (Lines{"-d w/x/a", "-f w/x/a/in.go", "-f w/x/a/new.go"}));
}

// "w" is not a watch point itself, yet syncing it reaches both watch points below it. A URL with
// no watch point at, above or below it has nothing to sync.
TEST(FsSyncWatch, SyncAboveWatchPoints) {
  TempDir t;
  t.write("w/a/x.go", "x");
  t.write("w/b/y.go", "y");
  FsSync fs;
  fs.add_watch(t.url("w/a"));
  fs.add_watch(t.url("w/b"));
  fs.take_upd();
  t.write("w/a/x2.go", "x");
  t.remove("w/b/y.go");
  fs.sync(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"+f w/a/x2.go", "-f w/b/y.go"}));

  LogCapture cap("qelvish_fs::fs_sync");
  fs.sync(t.url("elsewhere"));
  EXPECT_EQ(take(fs, t), Lines{});
  EXPECT_NE(
      cap.text().find("warning Nothing to sync under " + std::string(t.url("elsewhere").as_str())),
      std::string::npos)
      << cap.text();
  // do_sync is the strict variant: it treats as fatal the same URL for which sync just logged a
  // warning.
  EXPECT_EQ(fatal_msg([&] { fs.do_sync(t.url("elsewhere")); }),
            "fs_sync: url isn't under a watch point " + std::string(t.url("elsewhere").as_str()));
  // A URL of the editor's that has no path here is a warning.
  EXPECT_EQ(fatal_msg([&] { fs.sync(Url::parse_own("file:///w?x")); }), "<no fatal>");
  EXPECT_NE(cap.text().find("warning fs_sync: file:///w?x is not synchronised"), std::string::npos)
      << cap.text();
}

// The file-system root, the kernel's folders and URLs with no path here are never watch points:
// each is refused with a warning, records nothing and takes nothing from the watch points around
// or below it; removing it again does nothing.
TEST(FsSyncWatch, SystemFoldersAndForeignUrlsAreNeverWatched) {
  TempDir t;
  t.write("w/a.go", "a");
  // Covers the file-system root, kernel folders with some of their subfolders, a foreign host, a
  // query and a foreign scheme.
  const char* refused[] = {"file:///",           "file:///proc",         "file:///proc/self",
                           "file:///sys/kernel", "file:///dev",          "file://otherhost/w",
                           "file:///w?q",        "https://example.com/w"};
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.take_upd();
  for (const char* r : refused) {
    SCOPED_TRACE(r);
    const Url u = Url::parse_own(r);
    // Created anew for each URL, so a warning logged for an earlier one can't satisfy the check.
    LogCapture cap("qelvish_fs::fs_sync");
    EXPECT_EQ(fatal_msg([&] { fs.add_watch(u); }), "<no fatal>");
    EXPECT_NE(cap.text().find("is not watched"), std::string::npos) << cap.text();
    EXPECT_EQ(take(fs, t), Lines{});
    EXPECT_FALSE(fs.watch_of(u));
    // No watch was registered for this URL, but removing it is harmless here. For an ordinary
    // folder, an unmatched rm_watch is fatal.
    EXPECT_EQ(fatal_msg([&] { fs.rm_watch(u); }), "<no fatal>");
  }
  // The watch point below the root still works on its own.
  EXPECT_EQ(fs.watch_of(t.url("w/a.go")), fs.watch_of(t.url("w")));
  t.write("w/b.go", "b");
  fs.sync(t.url("w"));
  EXPECT_EQ(take(fs, t), Lines{"+f w/b.go"});
}

TEST(FsSyncWatch, SystemPaths) {
  // Paths match by whole segments from the root: "/proc/1/root" lies in "/proc" but "/processes"
  // doesn't, and "/home/dev" is ordinary because "dev" isn't its first segment. "//" and the empty
  // path count as the root.
  const std::pair<const char*, bool> cases[] = {
      {"/", true},          {"//", true},        {"/proc", true},       {"/proc/1/root", true},
      {"/sys/", true},      {"/dev/null", true}, {"/processes", false}, {"/device", false},
      {"/home/dev", false}, {"/tmp/w", false},   {"/system", false},    {"", true},
  };
  for (const auto& [path, system] : cases) EXPECT_EQ(is_system_path(path), system) << path;
}

// The steps build on one another, so the last expected list contains what the earlier ones left in
// the mirror.
TEST(FsSyncWatch, KindChangesAndDeepEvents) {
  TempDir t;
  t.write("w/f", "file");
  t.write("w/d/in.go", "x");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.take_upd();

  // A file becomes a folder, a folder becomes a file.
  t.remove("w/f");
  t.write("w/f/g.go", "g");
  fs.sync(t.url("w/f"));
  // A removal and an addition at one URL both stay in the batch when the kind differs. They cancel
  // out when a file replaces a file with the same text.
  EXPECT_EQ(take(fs, t), (Lines{"+d w/f", "+f w/f/g.go", "-f w/f"}));
  t.remove("w/d");
  t.write("w/d", "now a file");
  fs.sync(t.url("w/d"));
  EXPECT_EQ(take(fs, t), (Lines{"+f w/d", "-d w/d", "-f w/d/in.go"}));

  // An event deep inside a folder the mirror does not hold yet creates the folders on the way.
  t.write("w/p/q/r.go", "r");
  // Only the file is synced, though neither w/p nor w/p/q is mirrored yet; the missing parents
  // have to be added first so that r.go has a folder to hang in.
  fs.sync(t.url("w/p/q/r.go"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w/p", "+d w/p/q", "+f w/p/q/r.go"}));

  // A mirrored file on the way to an event's folder is replaced by that folder.
  t.write("w/k", "file");
  fs.sync(t.url("w/k"));
  // Discards the "+f w/k" record. Left in the batch, it would mix with the replacement that is
  // tested next.
  fs.take_upd();
  t.remove("w/k");
  t.write("w/k/z.go", "z");
  // The event names z.go, but the mirror still holds w/k as a file, and a file can't have
  // children, so it has to be removed before the folder is created.
  fs.sync(t.url("w/k/z.go"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w/k", "+f w/k/z.go", "-f w/k"}));

  // Vanished items go with everything below them.
  t.remove("w/p");
  // All of w/p is gone from disk, yet this event removes just w/p/q and its contents; w/p stays
  // mirrored until it is synced itself.
  fs.sync(t.url("w/p/q"));
  EXPECT_EQ(take(fs, t), (Lines{"-d w/p/q", "-f w/p/q/r.go"}));
  fs.sync(t.url("w/p"));
  EXPECT_EQ(take(fs, t), (Lines{"-d w/p"}));

  // A watch point that turns out to be a file keeps no item.
  t.remove("w");
  t.write("w", "file");
  fs.sync(t.url("w"));
  EXPECT_FALSE(fs.exists(t.url("w")));
  // w/d is listed as a file and w/f and w/k as folders, the kinds they took on in the steps above.
  EXPECT_EQ(take(fs, t),
            (Lines{"-d w", "-d w/f", "-d w/k", "-f w/d", "-f w/f/g.go", "-f w/k/z.go"}));
}

TEST(FsSyncWatch, OtherSpellingOfAMirroredChildIsResynchronised) {
  // Two URLs whose decoded segments agree but whose texts differ: a name that is not UTF-8
  // decodes to U+FFFD, which the mirror spells as its UTF-8 escape.
  TempDir t;
  t.mkdir("w");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.take_upd();
  t.write("w/\xff", "x");
  Url odd = Url::parse_own(std::string(t.url("w").as_str()) + "/%FF");
  // The rest makes sense only if the URL keeps "%FF" in its text while its decoded segment is
  // U+FFFD, so the test is skipped where the URL type behaves otherwise.
  if (odd.segments().back() != "\xef\xbf\xbd" || odd.as_str().find("%FF") == std::string::npos)
    GTEST_SKIP() << "URL form does not produce two spellings: " << odd.as_str();

  fs.sync(odd);  // creates the child under the mirror's own spelling
  // "%EF%BF%BD" is U+FFFD in escaped UTF-8, so the mirror's URL differs from the one that was
  // synced.
  EXPECT_EQ(take(fs, t), (Lines{"+f w/%EF%BF%BD"}));
  LogCapture cap("qelvish_fs::fs_sync");
  // The disk has an item at this URL and the mirror has none, but the parent already holds a child
  // with the same decoded name. Adding it again would clash, so a warning is logged and the
  // existing child is synced.
  EXPECT_EQ(fatal_msg([&] { fs.sync(odd); }), "<no fatal>");
  EXPECT_NE(cap.text().find(
                "warning fs_sync: (nothing case): already exists. Diff file paths and diff paths"),
            std::string::npos)
      << cap.text();
  // The mirror's own spelling names nothing on disk, so the re-synchronisation drops it.
  EXPECT_EQ(take(fs, t), (Lines{"-f w/%EF%BF%BD"}));
}

// --- Texts and documents -------------------------------------------------------------------------

TEST(FsSyncTexts, DocumentsOverrideDiskAndFallBack) {
  TempDir t;
  t.write("w/a.go", "disk");
  FsSync fs;
  fs.add_watch(t.url("w"));
  Url a = t.url("w/a.go");
  auto txt = [](const char* s) { return std::make_shared<const std::string>(s); };

  // Never loaded: document events report nothing.
  EXPECT_FALSE(fs.add_doc(a, txt("doc")));
  // With true an open document wins over the disk, with false the disk text is read, and the
  // cached text is the disk text even while a document is open.
  EXPECT_EQ(text_of(fs.load_text(a, true)), "doc");
  EXPECT_EQ(text_of(fs.load_text(a, false)), "disk");
  EXPECT_EQ(text_of(fs.load_cached_text(a)), "disk");
  // Now that the text is loaded, the result says whether the visible text changed: "doc" to "doc2"
  // does, "doc2" to "doc2" doesn't.
  EXPECT_TRUE(fs.change_doc(a, txt("doc2")));
  EXPECT_FALSE(fs.change_doc(a, txt("doc2")));
  EXPECT_TRUE(fs.rm_doc(a));  // back to the disk text, which differs
  EXPECT_EQ(text_of(fs.load_text(a, true)), "disk");

  // The rows run in order on shared state, so each starts from the text the previous one left
  // visible. For example, "edit back to disk text" goes from "v3" to "disk" and is reported, after
  // which closing the document leaves "disk" visible and is not.
  struct Case {
    const char* what;
    std::function<bool()> op;
    bool reported;
    const char* seen;
  } cases[] = {
      {"open with the disk text", [&] { return fs.add_doc(a, txt("disk")); }, false, "disk"},
      {"edit to another text", [&] { return fs.change_doc(a, txt("v2")); }, true, "v2"},
      {"edit to the same text", [&] { return fs.change_doc(a, txt("v2")); }, false, "v2"},
      {"close, differs from disk", [&] { return fs.rm_doc(a); }, true, "disk"},
      {"open with another text", [&] { return fs.add_doc(a, txt("v3")); }, true, "v3"},
      {"edit back to disk text", [&] { return fs.change_doc(a, txt("disk")); }, true, "disk"},
      {"close, equals disk", [&] { return fs.rm_doc(a); }, false, "disk"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.op(), c.reported) << c.what;
    EXPECT_EQ(text_of(fs.load_text(a, true)), c.seen) << c.what;
  }

  fs.take_upd();
  // Records the change on request, without any difference in the text; the text has to be loaded,
  // or the call is fatal.
  fs.add_file_change(a);
  EXPECT_EQ(take(fs, t), (Lines{"~f w/a.go"}));
}

// A document opened where the disk has no file yet is a file of the mirror from its opening:
// folder walks and events keep it, saving it changes nothing, and closing it unsaved drops it
// with the folders only it held.
TEST(FsSyncTexts, DocumentsWithoutADiskFileAreMirrored) {
  TempDir t;
  t.write("w/a.go", "a");
  t.write("w/.git/x.go", "x");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.take_upd();
  auto txt = [](const char* s) { return std::make_shared<const std::string>(s); };
  const Url extra = t.url("w/extra.go");
  const Url deep = t.url("w/p/q/n.go");
  const Url deep2 = t.url("w/p/m.go");

  // The steps depend on their order. Closing n.go drops w/p/q but not w/p, which m.go still needs;
  // closing m.go then drops w/p as well. The two sync steps would remove items missing from disk
  // if no open document held them.
  struct Step {
    const char* what;
    std::function<void()> op;
    Lines upd;
  } steps[] = {
      {"open a new file", [&] { EXPECT_FALSE(fs.add_doc(extra, txt("package w"))); },
       Lines{"+f w/extra.go"}},
      {"open in new folders", [&] { fs.add_doc(deep, txt("package q")); },
       Lines{"+d w/p", "+d w/p/q", "+f w/p/q/n.go"}},
      {"a second one there", [&] { fs.add_doc(deep2, txt("package p")); }, Lines{"+f w/p/m.go"}},
      {"the folder walked", [&] { fs.sync(t.url("w")); }, Lines{}},
      {"events of the new items", [&] { fs.sync(extra), fs.sync(t.url("w/p")), fs.sync(deep); },
       Lines{}},
      {"a dot folder, outside the walk", [&] { fs.add_doc(t.url("w/.git/y.go"), txt("y")); },
       Lines{}},
      {"close one of the two", [&] { EXPECT_FALSE(fs.rm_doc(deep)); },
       Lines{"-d w/p/q", "-f w/p/q/n.go"}},
      {"close the other", [&] { fs.rm_doc(deep2); }, Lines{"-d w/p", "-f w/p/m.go"}},
  };
  for (auto& s : steps) {
    s.op();
    EXPECT_EQ(take(fs, t), s.upd) << s.what;
  }
  EXPECT_TRUE(fs.exists(extra));
  EXPECT_EQ(text_of(fs.load_text(extra, true)), "package w");
  // The text comes from the document alone: asked for the disk text, the mirror finds no file and
  // returns null.
  EXPECT_EQ(text_of(fs.load_text(extra, false)), "<none>");
  EXPECT_EQ(fs.item_by_url(t.url("w"))->size(), 2u);  // a.go and extra.go

  // Saved, then closed: the disk file stays, with its text.
  t.write("w/extra.go", "package w // saved");
  fs.sync(extra);
  // The file is already an item, so saving it doesn't add one. The disk text was loaded as missing
  // just above and now exists, hence a change record.
  EXPECT_EQ(take(fs, t), Lines{"~f w/extra.go"});
  // Closing keeps the item this time, because the saved file on disk now holds it.
  fs.rm_doc(extra);
  fs.sync(extra);
  EXPECT_TRUE(fs.exists(extra));
  EXPECT_EQ(text_of(fs.load_text(extra, true)), "package w // saved");

  // A watch point added after the opening holds the document too.
  fs.add_doc(t.url("v/new.go"), txt("package v"));
  t.mkdir("v");
  fs.add_watch(t.url("v"));
  // The folder v is empty on disk, so new.go can only come from the document that was opened
  // before the watch point.
  EXPECT_EQ(take(fs, t), (Lines{"+d v", "+f v/new.go"}));
}

TEST(FsSyncTexts, Misuse) {
  TempDir t;
  t.write("w/a.go", "a");
  t.write("w/b.go", "b");
  FsSync fs;
  fs.add_watch(t.url("w"));
  auto txt = [](const char* s) { return std::make_shared<const std::string>(s); };
  Url a = t.url("w/a.go");
  Url query = Url::parse_own(std::string(a.as_str()) + "?x");
  // Opens the document that the "already added" case needs; b.go stays unopened and unloaded for
  // the cases that expect a document or a loaded text.
  fs.add_doc(a, txt("x"));
  struct Case {
    std::function<void()> op;
    std::string msg;
  } cases[] = {
      {[&] { fs.add_doc(query, txt("x")); }, "fs_sync: add_doc: url is invalid. empty = false"},
      {[&] { fs.add_doc(query, txt("")); }, "fs_sync: add_doc: url is invalid. empty = true"},
      {[&] { fs.add_doc(a, txt("y")); }, "fs_sync: add_doc: already added"},
      {[&] { fs.change_doc(t.url("w/b.go"), txt("y")); },
       "fs_sync: doc is expected to be in doc_texts"},
      {[&] { fs.rm_doc(t.url("w/b.go")); }, "fs_sync: rm_doc: no doc to remove"},
      {[&] { fs.add_file_change(t.url("w/b.go")); }, "fs_sync: add_file_change: text not loaded"},
      {[&] { fs.load_text(t.url("w"), true); }, "fs_sync: load_text: not a file"},
      {[&] { fs.load_text(t.url("w/none.go"), true); }, "fs_sync: load_text: not a file"},
  };
  for (auto& c : cases) EXPECT_EQ(fatal_msg(c.op), c.msg);
}

// Both files change on disk, but only a.go has a loaded text to compare, "a1" with "a2". The
// change to b.go goes unrecorded, and its first load simply reads the current text.
TEST(FsSyncTexts, OnlyLoadedFilesAreReread) {
  TempDir t;
  t.write("w/a.go", "a1");
  t.write("w/b.go", "b1");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.load_text(t.url("w/a.go"), false);
  fs.take_upd();
  t.write("w/a.go", "a2");
  t.write("w/b.go", "b2");
  fs.sync(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"~f w/a.go"}));
  EXPECT_EQ(text_of(fs.load_text(t.url("w/b.go"), false)), "b2");
}

TEST(FsSyncWatch, OtherSpellingOfAMirroredFolderIsResynchronised) {
  TempDir t;
  t.mkdir("w");
  FsSync fs;
  fs.add_watch(t.url("w"));
  fs.take_upd();
  t.write("w/\xff/a.go", "x");
  Url odd = Url::parse_own(std::string(t.url("w").as_str()) + "/%FF");
  if (odd.segments().back() != "\xef\xbf\xbd" || odd.as_str().find("%FF") == std::string::npos)
    GTEST_SKIP() << "URL form does not produce two spellings: " << odd.as_str();

  fs.sync(odd);  // the folder is listed through the URL given, mirrored under its own spelling
  // The child's URL is built from the mirror's spelling of the folder and not from the "%FF" that
  // was synced.
  EXPECT_EQ(take(fs, t), (Lines{"+d w/%EF%BF%BD", "+f w/%EF%BF%BD/a.go"}));
  LogCapture cap("qelvish_fs::fs_sync");
  EXPECT_EQ(fatal_msg([&] { fs.sync(odd); }), "<no fatal>");
  EXPECT_NE(cap.text().find("warning fs_sync: (nothing case): already exists."), std::string::npos)
      << cap.text();
  // The second sync is redirected to the mirror's own spelling, which names nothing on disk, so
  // the folder goes together with its file.
  EXPECT_EQ(take(fs, t), (Lines{"-d w/%EF%BF%BD", "-f w/%EF%BF%BD/a.go"}));
}

// --- Symbolic links to folders -----------------------------------------------------------------

// Every real folder is mirrored once, whatever links lead to it and in whichever order the
// watch points come, and no link into a system folder is followed; the result stays put on
// later synchronisations, and events for paths through a refused link mirror nothing.
TEST(FsSyncLinks, EachRealFolderOnce) {
  namespace sfs = std::filesystem;
  // make builds the tree, roots are watched in the given order, and loaded is the single batch
  // expected after all of them have been added.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> roots;
    Lines loaded;
    std::vector<std::string> events;  // synchronised afterwards: must record nothing
  } cases[] = {
      {"links back to the folder itself and its parent",
       [](const TempDir& t) {
         t.write("w/a.go", "a");
         t.write("w/sub/b.go", "b");
         for (const char* l : {"w/self", "w/self2", "w/self3", "w/self4"})
           sfs::create_directory_symlink(".", t.path(l));
         // "up" leads back to the watch point, and "above" to the temp root that contains it;
         // following either would find "w" again below itself.
         sfs::create_directory_symlink("..", t.path("w/sub/up"));
         sfs::create_directory_symlink(t.root(), t.path("w/sub/above"));
       },
       {"w"},
       {"+d w", "+d w/sub", "+f w/a.go", "+f w/sub/b.go"},
       {"w/self/a.go", "w/self2/sub", "w/sub/up/sub/b.go"}},
      {"link to a folder mirrored under its own name",
       [](const TempDir& t) {
         t.write("w/real/x.go", "x");
         sfs::create_directory_symlink("real", t.path("w/alias"));  // listed before "real"
       },
       {"w"},
       {"+d w", "+d w/real", "+f w/real/x.go"},
       {"w/alias/x.go"}},
      {"outside folder linked twice",
       [](const TempDir& t) {
         t.write("out/o.go", "o");
         t.mkdir("w");
         // Both links lead to the same outside folder. It is mirrored once, under l1, and the
         // links inside it lead to folders that are already mirrored, "out" itself and "w".
         sfs::create_directory_symlink("../out", t.path("w/l1"));
         sfs::create_directory_symlink("../out", t.path("w/l2"));
         sfs::create_directory_symlink(".", t.path("out/self"));
         sfs::create_directory_symlink("../w", t.path("out/back"));
       },
       {"w"},
       {"+d w", "+d w/l1", "+f w/l1/o.go"},
       {"w/l2/o.go", "w/l1/self/o.go"}},
      {"two watch points linked to each other",
       [](const TempDir& t) {
         t.write("w1/f1.go", "1");
         t.write("w2/f2.go", "2");
         // When w1 is loaded, w2 is not yet a watch point. The batch must still end with f2.go
         // under w2 and no trace of w1/to2.
         sfs::create_directory_symlink("../w2", t.path("w1/to2"));
         sfs::create_directory_symlink("../w1", t.path("w2/to1"));
       },
       {"w1", "w2"},
       {"+d w1", "+d w2", "+f w1/f1.go", "+f w2/f2.go"},
       {"w1/to2/f2.go", "w2/to1"}},
      {"links to system folders",
       [](const TempDir& t) {
         t.write("w/a.go", "a");
         t.mkdir("w/sub");
         // The link paths themselves look ordinary, so the refusal has to come from where the
         // links lead.
         sfs::create_directory_symlink("/", t.path("w/root"));
         sfs::create_directory_symlink("/proc", t.path("w/proc"));
         sfs::create_directory_symlink("/proc/self", t.path("w/self"));
         sfs::create_directory_symlink("/dev", t.path("w/sub/dev"));
       },
       {"w"},
       {"+d w", "+d w/sub", "+f w/a.go"},
       {"w/proc/1", "w/self/fd", "w/sub/dev/null", "w/root/tmp"}},
      {"two watch points linked to each other, other order",
       [](const TempDir& t) {
         t.write("w1/f1.go", "1");
         t.write("w2/f2.go", "2");
         sfs::create_directory_symlink("../w2", t.path("w1/to2"));
         sfs::create_directory_symlink("../w1", t.path("w2/to1"));
       },
       {"w2", "w1"},
       {"+d w1", "+d w2", "+f w1/f1.go", "+f w2/f2.go"},
       {"w1/to2/f2.go", "w2/to1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    c.make(t);
    LogCapture log("qelvish_fs::fs_sync");
    FsSync fs;
    for (const auto& r : c.roots) fs.add_watch(t.url(r));
    EXPECT_EQ(take(fs, t), c.loaded);
    // Every case contains at least one link that must be refused, so a warning has to appear.
    EXPECT_NE(log.text().find("warning fs_sync: the link "), std::string::npos) << log.text();
    // A second pass over the same links must reach the same decisions as the first; otherwise
    // folders would come and go with each sync.
    for (const auto& r : c.roots) fs.sync(t.url(r));
    for (const auto& e : c.events) fs.sync(t.url(e));
    EXPECT_EQ(take(fs, t), Lines{});
  }
}

// A followed link whose target moves into the mirror is dropped at the next folder sync; one
// that leads outside again comes back.
TEST(FsSyncLinks, RetargetedLink) {
  namespace sfs = std::filesystem;
  TempDir t;
  t.write("w/in/i.go", "i");
  t.write("out/o.go", "o");
  sfs::create_directory_symlink("../out", t.path("w/l"));
  FsSync fs;
  fs.add_watch(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w", "+d w/in", "+d w/l", "+f w/in/i.go", "+f w/l/o.go"}));
  // Deletes the link itself and not the folder it leads to, so "out" is still there for the last
  // step.
  sfs::remove(t.path("w/l"));
  sfs::create_directory_symlink("in", t.path("w/l"));
  fs.sync(t.url("w"));
  // w/in is mirrored under its own name, so the link to it is refused and the contents mirrored
  // through the old target are dropped.
  EXPECT_EQ(take(fs, t), (Lines{"-d w/l", "-f w/l/o.go"}));
  sfs::remove(t.path("w/l"));
  sfs::create_directory_symlink("../out", t.path("w/l"));
  fs.sync(t.url("w"));
  EXPECT_EQ(take(fs, t), (Lines{"+d w/l", "+f w/l/o.go"}));
}
