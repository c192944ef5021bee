// The open-document store: its table, the mirror traffic and the versioned document versions.

#include <gtest/gtest.h>

#include "core/lang_server/docs.hpp"

namespace qelvish::lang_server {
namespace {

struct RecMirror final : DocMirror {
  std::vector<std::string> calls;
  void add_doc(const Url& u, SharedText t) override { calls.push_back("add " + std::string(u.as_str()) + " " + *t); }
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

lsp::DidChangeTextDocumentParams changed(std::string uri, int32_t v, std::vector<lsp::TextDocumentContentChangeEvent> cs) {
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
  EXPECT_EQ(m.calls, (std::vector<std::string>{"add file:///w/a.go ab\n", "flush", "change file:///w/a.go aXb\nend",
                                               "flush", "rm file:///w/a.go", "flush"}));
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
  s.apply(m, closed("file:///w/b.go"));                          // not open
  s.apply(m, opened("not a url", "x", 1));                        // not a URL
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

}  // namespace
}  // namespace qelvish::lang_server
