// The open-document store: its table, the mirror traffic and the versioned document versions.

#include <gtest/gtest.h>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "core/fs/tests/test_util.hpp"
#include "core/lang_server/docs.hpp"

namespace qelvish::lang_server {
namespace {

struct RecMirror final : DocMirror {
  std::vector<std::string> calls;
  void add_doc(const Url& u, SharedText t) override {
    calls.push_back("add " + std::string(u.as_str()) + " " + *t);
  }
  void change_doc(const Url& u, SharedText t) override {
    calls.push_back("change " + std::string(u.as_str()) + " " + *t);
  }
  void rm_doc(const Url& u) override { calls.push_back("rm " + std::string(u.as_str())); }
  void flush() override { calls.push_back("flush"); }
};

lsp::DidOpenTextDocumentParams opened(std::string uri, std::string text, int32_t v) {
  lsp::DidOpenTextDocumentParams p;
  p.textDocument.uri = std::move(uri);
  p.textDocument.languageId = "go";
  p.textDocument.version = v;
  p.textDocument.text = std::move(text);
  return p;
}

lsp::DidChangeTextDocumentParams changed(std::string uri, int32_t v,
                                         std::vector<lsp::TextDocumentContentChangeEvent> cs) {
  lsp::DidChangeTextDocumentParams p;
  p.textDocument.uri = std::move(uri);
  p.textDocument.version = v;
  p.contentChanges = std::move(cs);
  return p;
}

lsp::DidCloseTextDocumentParams closed(std::string uri) {
  lsp::DidCloseTextDocumentParams p;
  p.textDocument.uri = std::move(uri);
  return p;
}

lsp::TextDocumentContentChangeEvent ins(uint32_t l, uint32_t c, std::string text) {
  lsp::TextDocumentContentChangeEvent e;
  e.range = lsp::Range{{l, c}, {l, c}};
  e.text = std::move(text);
  return e;
}

TEST(DocStore, EventsReachTheMirrorAndTheVersions) {
  DocStore s;
  RecMirror m;
  Url u = Url::parse_own("file:///w/a.go");
  s.apply(m, opened("file:///w/a.go", "ab\n", 1));
  auto before = s.snapshot();
  s.apply(m, changed("file:///w/a.go", 2, {ins(0, 1, "X"), ins(1, 0, "end")}));
  auto after = s.snapshot();
  EXPECT_EQ(join_lines(s.get(u)->lines), "aXb\nend");
  EXPECT_EQ(s.version(u), 2);
  // Each snapshot keeps the version current when it was taken.
  EXPECT_EQ(before.get(u), 1);
  EXPECT_EQ(after.get(u), 2);
  s.apply(m, closed("file:///w/a.go"));
  EXPECT_FALSE(s.get(u));
  EXPECT_FALSE(s.snapshot().get(u));
  EXPECT_EQ(after.get(u), 2);
  EXPECT_EQ(m.calls, (std::vector<std::string>{"add file:///w/a.go ab\n", "flush",
                                               "change file:///w/a.go aXb\nend", "flush",
                                               "rm file:///w/a.go", "flush"}));
  // Once the snapshots are gone, collection drops the closed document's history.
  before = {};
  after = {};
  s.gc();
  EXPECT_EQ(s.doc_versions().tracked_keys(), 0u);
}

TEST(DocStore, OddEventsAreIgnoredOrMended) {
  DocStore s;
  RecMirror m;
  Url u = Url::parse_own("file:///w/b.go");
  s.apply(m, changed("file:///w/b.go", 3, {ins(0, 0, "x")}));  // not open
  s.apply(m, closed("file:///w/b.go"));                        // not open
  s.apply(m, opened("not a url", "x", 1));                     // not a URL
  EXPECT_TRUE(m.calls.empty());
  EXPECT_EQ(s.size(), 0u);
  // A second open replaces the text like a full change.
  s.apply(m, opened("file:///w/b.go", "one", 1));
  s.apply(m, opened("file:///w/b.go", "two", 4));
  EXPECT_EQ(join_lines(s.get(u)->lines), "two");
  EXPECT_EQ(s.snapshot().get(u), 4);
  EXPECT_EQ(m.calls.back(), "flush");
  EXPECT_EQ(m.calls[m.calls.size() - 2], "change file:///w/b.go two");
  // A lower version is stored as sent.
  s.apply(m, changed("file:///w/b.go", 2, {}));
  EXPECT_EQ(s.version(u), 2);
}

TEST(DocStore, OtherUrlsStayOutOfMirrorAndVersions) {
  DocStore s;
  RecMirror m;
  for (std::string uri : {"untitled:Untitled-1", "file:///w/c.go?x=1", "file:///w/c.go#f"}) {
    SCOPED_TRACE(uri);
    Url u = Url::parse_own(uri);
    s.apply(m, opened(uri, "ab", 1));
    s.apply(m, changed(uri, 2, {ins(0, 1, "-")}));
    EXPECT_EQ(join_lines(s.get(u)->lines), "a-b");
    EXPECT_FALSE(s.snapshot().get(u));
    s.apply(m, closed(uri));
    EXPECT_FALSE(s.get(u));
  }
  EXPECT_TRUE(m.calls.empty());
  EXPECT_EQ(s.versions().version(), 0u);
}

TEST(DocStore, UrlFormsOfOneDocumentMeetUnderOneKey) {
  DocStore s;
  RecMirror m;
  s.apply(m, opened("file:///C:/w/d.go", "x", 1));
  s.apply(m, changed("file:///c%3A/w/d.go", 2, {ins(0, 1, "y")}));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(join_lines(s.get(s.open_urls()[0])->lines), "xy");
}

// The store against the real file-system mirror, whose client has read the file as a project
// would: every event that changes what the client reads reaches its batch, and a closed
// document falls back to the disk text.
TEST(DocStoreMirror, EventsReachTheMirrorsBatches) {
  fs::testing::TempDir t;
  t.write("w/a.go", "disk\n");
  t.write("w/unread.go", "u");
  fs::FsSyncMulti multi;
  auto c = multi.add_client();
  multi.watch(c, t.url("w"));
  multi.take_updates(c);
  const Url a = t.url("w/a.go");
  const std::string uri(a.as_str());
  ASSERT_EQ(*multi.fs().load_text(a, true), "disk\n");
  auto changes = [&] {
    return fs::testing::describe(multi.take_updates(c), std::string(t.url().as_str()) + "/");
  };
  auto reads = [&] { return *multi.fs().load_text(a, true); };
  using Lines = fs::testing::Lines;

  DocStore s;
  FsDocMirror m(multi);
  s.apply(m, opened(uri, "disk\n", 1));  // the disk text: nothing new to read
  EXPECT_EQ(changes(), Lines{});
  s.apply(m, changed(uri, 2, {ins(0, 0, "x")}));
  EXPECT_EQ(changes(), Lines{"~f w/a.go"});
  EXPECT_EQ(reads(), "xdisk\n");
  EXPECT_EQ(*multi.fs().load_text(a, false), "disk\n");
  s.apply(m, changed(uri, 3, {}));  // no text change
  EXPECT_EQ(changes(), Lines{});
  s.apply(m, closed(uri));
  EXPECT_EQ(changes(), Lines{"~f w/a.go"});
  EXPECT_EQ(reads(), "disk\n");

  // Reopened with other text, then closed while the disk moved on: the disk text is read.
  s.apply(m, opened(uri, "editor", 4));
  EXPECT_EQ(changes(), Lines{"~f w/a.go"});
  EXPECT_EQ(reads(), "editor");
  t.write("w/a.go", "disk 2");
  multi.fs().sync(a);
  s.apply(m, closed(uri));
  EXPECT_EQ(changes(), Lines{"~f w/a.go"});
  EXPECT_EQ(reads(), "disk 2");

  // A file the client never read: its document is kept, but nothing is reported.
  const std::string unread(t.url("w/unread.go").as_str());
  s.apply(m, opened(unread, "doc", 1));
  EXPECT_EQ(changes(), Lines{});
  EXPECT_EQ(*multi.fs().load_text(t.url("w/unread.go"), true), "doc");
  s.apply(m, closed(unread));
}

// File URLs the mirror cannot take are kept in the store only, with a warning, and never reach
// the mirror (where they would be broken invariants).
TEST(DocStoreMirror, FileUrlsWithoutAPathStayOut) {
  fs::FsSyncMulti multi;
  FsDocMirror m(multi);
  DocStore s;
  for (std::string uri : {"file://host/w/a.go", "file://10.0.0.1/w/a.go"}) {
    SCOPED_TRACE(uri);
    fs::testing::LogCapture log("qelvish_lang_server::docs");
    s.apply(m, opened(uri, "ab", 1));
    s.apply(m, changed(uri, 2, {ins(0, 1, "-")}));
    Url u = Url::parse_own(uri);
    EXPECT_EQ(join_lines(s.get(u)->lines), "a-b");
    EXPECT_FALSE(s.snapshot().get(u));
    s.apply(m, opened(uri, "again", 3));
    s.apply(m, closed(uri));
    EXPECT_FALSE(s.get(u));
    EXPECT_NE(
        log.text().find("warning docs: " + std::string(u.as_str()) + " has no path on this system"),
        std::string::npos)
        << log.text();
  }
  EXPECT_EQ(s.versions().version(), 0u);
  EXPECT_TRUE(multi.fs().upd().is_empty());
}

// Many edits with no snapshot held keep a bounded number of versions; a held snapshot still reads
// its version however many edits follow, and its versions go once it is released.
TEST(DocStore, VersionsAreCollectedWithoutSnapshots) {
  struct NoMirror final : DocMirror {
    void add_doc(const Url&, SharedText) override {}
    void change_doc(const Url&, SharedText) override {}
    void rm_doc(const Url&) override {}
    void flush() override {}
  } m;
  DocStore s;
  const std::string uri = "file:///w/many.go";
  const Url u = Url::parse_own(uri);
  s.apply(m, opened(uri, "x", 1));
  auto bounded = [&] {
    std::size_t history =
        s.doc_versions().with_history(u, [](const auto* h) { return h ? h->size() : 0; });
    return s.versions().live_count() <= 2 * DocStore::kMaxLiveVersions &&
           s.doc_versions().gc_queue().size() <= 2 * DocStore::kMaxLiveVersions &&
           history <= 2 * DocStore::kMaxLiveVersions;
  };
  std::optional<DocsSnapshot> held;
  for (int32_t v = 2; v <= 20000; ++v) {
    s.apply(m, changed(uri, v, {ins(0, 0, "y")}));
    if (v == 10000) held = s.snapshot();
    if (!held && !bounded()) FAIL() << "unbounded after " << v << " edits";
  }
  EXPECT_EQ(held->get(u), 10000);
  EXPECT_EQ(s.snapshot().get(u), 20000);
  held.reset();
  s.apply(m, changed(uri, 20001, {}));
  EXPECT_TRUE(bounded());
  s.apply(m, closed(uri));
  s.gc();
  EXPECT_EQ(s.doc_versions().tracked_keys(), 0u);
}

}  // namespace
}  // namespace qelvish::lang_server
