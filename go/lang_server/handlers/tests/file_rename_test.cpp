// File-rename edits: a package folder renamed or moved (import specs rewritten in every
// importer), .go files moved into one folder (the move refactoring's texts turned into edits),
// and the renames that answer null.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/fs/fs_sync.hpp"
#include "go/code_mods/move_files.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/file_rename.hpp"
#include "go/lang_server/handlers/tests/proj_fixture.hpp"
#include "go/lang_server/handlers/tests/test_client.hpp"
#include "go/query/file_at.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;
using namespace qelvish::go_ls::handlers;
using go_ls::testing::TestClient;

namespace {

// The document edits of an answer by URI: the version and the new texts in order.
std::map<std::string, std::pair<std::optional<int32_t>, std::vector<std::string>>> by_uri(
    const lsp::WorkspaceEdit& edit) {
  std::map<std::string, std::pair<std::optional<int32_t>, std::vector<std::string>>> got;
  // An answer without documentChanges becomes an empty map here, so callers check the optional
  // themselves.
  for (const auto& dc : edit.documentChanges.value_or(std::vector<lsp::DocumentChange>{})) {
    // std::get throws when the change is a file operation instead of a document edit, so an answer
    // holding one fails the test.
    const auto& e = std::get<lsp::TextDocumentEdit>(dc);
    // Several entries for one URI would be joined: the texts are appended, the version is the last
    // one's.
    auto& g = got[e.textDocument.uri];
    g.first = e.textDocument.version.value;
    for (const auto& te : e.edits) g.second.push_back(te.newText);
  }
  return got;
}

// Runs will_rename_files directly on a small in-memory module, without a server around it. A test
// adjusts cfg first, then calls rename() with old and new URIs, and reads the outcome from the
// returned edits and from events().
class FileRename : public ::testing::Test {
 protected:
  // Package a is imported by c, ab and main, and c by main alone. The folder ab shares only the
  // letters of its name with a, which catches a prefix comparison that ignores the path separator.
  void SetUp() override {
    fx.load({
        {"app/a/a.go", "package a\n\nconst A = 1\n"},
        {"app/a/c/c.go", "package c\n\nimport \"example.com/app/a\"\n\nconst C = a.A\n"},
        {"app/ab/ab.go", "package ab\n\nimport \"example.com/app/a\"\n\nconst B = a.A\n"},
        {"app/main.go",
         "package main\n\nimport (\n\tx `example.com/app/a`\n\t\"example.com/app/a/c\"\n)\n\n"
         "var _ = x.A + c.C\n\nfunc main() {}\n"},
        {"app/notes/readme.txt", "no Go here\n"},
    });
    // Both settings start switched on; a test that needs one off changes cfg before it calls
    // rename(), because the environment is built anew on each call.
    cfg.update_imports_on_rename = true;
    cfg.update_refs_on_move = true;
  }

  // Each pair is the old and the new URI of one file or folder. The move function stays empty
  // unless a test passes one, while folder renames use the real pack_folder_texts.
  lang_server::HandlerResult<lsp::WillRenameFilesResult> rename(
      std::vector<std::pair<std::string, std::string>> files, MoveFilesFn move = {}) {
    lsp::RenameFilesParams p;
    for (auto& [o, n] : files) p.files.push_back({o, n});
    const fs::FsSyncReader reader(fx.mirror().fs());
    const go_proj::GoProjSnapshot snap = fx.snap();
    RenameEnv env{snap,
                  reader,
                  fx.proj().sync,
                  [&](const url::Url& u) -> std::optional<std::int32_t> {
                    // Only main.go has a version, as an open document would. That lets the tests
                    // tell a versioned edit (7) from one with a null version.
                    if (u == fx.url("app/main.go")) return 7;
                    return std::nullopt;
                  },
                  cfg,
                  std::move(move),
                  go_code_mods::pack_folder_texts};
    return will_rename_files(tc.client, p, env);
  }
  // Each event is its name with the compact JSON of its data directly behind it; null data adds
  // nothing, so such an event is the bare name.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : tc.telemetry())
      out.push_back(e["event"].get<std::string>() + (e["data"].is_null() ? "" : e["data"].dump()));
    return out;
  }

  go_ls::testing::ProjFixture fx;
  TestClient tc;
  go_config::GoLsConfig cfg;
};

// Renaming app/a to app/b2 changes two import paths: app/a itself and app/a/c below it, which
// becomes app/b2/c.
TEST_F(FileRename, FolderRenameRewritesEveryImporter) {
  auto r = rename({{fx.uri("app/a"), fx.uri("app/b2")}});
  // The outer check is for a handler error, the inner one for a null answer; the two are different
  // outcomes throughout these tests.
  ASSERT_TRUE(r && *r);
  ASSERT_TRUE((*r)->documentChanges);
  // The edits must come in documentChanges, since the plain changes map of the protocol has no
  // place for a document version.
  EXPECT_FALSE((*r)->changes);
  auto got = by_uri(**r);
  using V = std::vector<std::string>;
  // The size is checked before the lookups, because operator[] would add an empty entry for a
  // missing URI. The file a.go is not among the three: it imports nothing, and its package clause
  // stays although the folder is now b2.
  EXPECT_EQ(got.size(), 3u);
  // m/ab is no package of the folder (the prefix needs a "/") but imports m/a.
  EXPECT_EQ(got[fx.uri("app/ab/ab.go")].second, V{"import \"example.com/app/b2\"\n"});
  // The renamed package's own importer below the folder, and main: a raw literal becomes an
  // interpreted one, the explicit name stays.
  EXPECT_EQ(got[fx.uri("app/a/c/c.go")].second, V{"import \"example.com/app/b2\"\n"});
  EXPECT_EQ(got[fx.uri("app/a/c/c.go")].first, std::nullopt);
  // The two neighbouring import lines arrive as a single edit, so there is one text with both
  // lines in it.
  EXPECT_EQ(got[fx.uri("app/main.go")].second,
            V{"\tx \"example.com/app/b2\"\n\t\"example.com/app/b2/c\"\n"});
  EXPECT_EQ(got[fx.uri("app/main.go")].first, 7);
  // Three edits, one per importer, as main.go's two lines count once. The parent folder app stays
  // the same, so this is reported as a rename and not as a move.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "log.rename.pack.folder",
                          "log.rename.pack.folder.computed{\"edits\":3,\"isMove\":false}"}));
}

TEST_F(FileRename, FolderMoveWithTheFlagOffAnswersNullAfterTheEvents) {
  cfg.update_imports_on_rename = false;
  // The last path segment stays a while the parent changes from app to app/ab, which makes isMove
  // true below.
  auto r = rename({{fx.uri("app/a"), fx.uri("app/ab/a")}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  // The edits are still computed and counted with the setting off; only the answer is withheld.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "log.rename.pack.folder",
                          "log.rename.pack.folder.computed{\"edits\":3,\"isMove\":true}"}));
}

// Every case must succeed with a null answer, not fail with an error. They differ in how far the
// handler gets, which the telemetry shows.
TEST_F(FileRename, RenamesThatAnswerNull) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> events;
  };
  // Only the notes folder gets as far as the first event: it exists, but holds just a text file,
  // so the second event with the computed edits never follows.
  const std::vector<Case> cases = {
      {{{fx.uri("app/a"), "file:///elsewhere/a"}}, {}},  // outside every module
      {{{"not a url", fx.uri("app/b2")}}, {}},           // no URL
      {{{"untitled:a", "untitled:b"}}, {}},              // not a file URL
      {{{fx.uri("app/gone"), fx.uri("app/b2")}}, {}},    // not in the mirror
      {{{fx.uri("app/notes"), fx.uri("app/notes2")}}, {"log.rename.pack.folder"}},  // no package
      {{{fx.uri("app/a"), fx.uri("app/b2")}, {fx.uri("app/ab"), fx.uri("app/ab2")}}, {}},  // two
      {{{fx.uri("app/a/a.go"), fx.uri("app/a/a.txt")}}, {}},  // not a .go move
  };
  for (const Case& c : cases) {
    auto r = rename(c.files);
    ASSERT_TRUE(r) << c.files[0].first;
    EXPECT_FALSE(*r) << c.files[0].first;
    // Checked after each case on the same client, so the event of the notes case must not turn up
    // again in the cases after it, which expect none.
    EXPECT_EQ(events(), c.events) << c.files[0].first;
  }
}

// A scripted move function takes the place of the refactoring: it checks what the handler passes
// in and returns whole file texts, which the handler has to turn into edits.
TEST_F(FileRename, GoFilesMovedIntoOneFolder) {
  // Counts the runs of the refactoring through a reference, so copies of the function passed to
  // later renames add to the same number.
  int calls = 0;
  MoveFilesFn move = [&](const go_proj::GoProjSnapshot&,
                         const std::vector<std::pair<url::Url, url::Url>>& pairs,
                         const std::string& target)
      -> std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error> {
    ++calls;
    // The target is the import path of the destination folder, not its URL.
    EXPECT_EQ(target, "example.com/app/ab");
    // The unknown file was dropped; both known files come from different folders.
    EXPECT_EQ(pairs.size(), 2u);
    // The three texts cover a file with one changed line, a file cut down to its package clause,
    // and a file returned exactly as it is now.
    return std::vector<std::pair<url::Url, std::string>>{
        {fx.url("app/a/a.go"), "package ab\n\nconst A = 1\n"},
        {fx.url("app/main.go"), "package main\n"},
        {fx.url("app/ab/ab.go"),
         *go_query::get_go_file(fx.snap(), fx.url("app/ab/ab.go"))->file.text()}};
  };
  auto r = rename({{fx.uri("app/a/a.go"), fx.uri("app/ab/a.go")},
                   {fx.uri("app/a/c/c.go"), fx.uri("app/ab/c.go")},
                   {fx.uri("app/a/none.go"), fx.uri("app/ab/none.go")}},
                  move);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE((*r)->changes);
  ASSERT_TRUE((*r)->documentChanges);
  // Versioned like the folder edits; an unchanged text gives no entry.
  auto got = by_uri(**r);
  // The two entries are a.go and main.go; ab.go came back with its current text.
  ASSERT_EQ(got.size(), 2u);
  // Only the differing line is replaced: the text returned was the whole file, but the blank line
  // and the constant are the same in both.
  EXPECT_EQ(got[fx.uri("app/a/a.go")].second, std::vector<std::string>{"package ab\n"});
  EXPECT_EQ(got[fx.uri("app/a/a.go")].first, std::nullopt);
  EXPECT_EQ(got[fx.uri("app/main.go")].first, 7);
  // The event counts the three files of the request, including the unknown one that the
  // refactoring never saw.
  EXPECT_EQ(events(), (std::vector<std::string>{"log.go.files.moved{\"files\":3}"}));

  // Two target folders, or a file renamed inside its own folder: no move at all.
  for (const auto& files : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{fx.uri("app/a/a.go"), fx.uri("app/ab/a.go")},
            {fx.uri("app/a/c/c.go"), fx.uri("app/x/c.go")}},
           {{fx.uri("app/a/a.go"), fx.uri("app/a/a2.go")}}}) {
    r = rename(files, move);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // Still the one call from the first rename: both requests were turned away before the
  // refactoring was reached.
  EXPECT_EQ(calls, 1);
}

// The notifications the client got, as "method: params".
std::vector<std::string> notifications(TestClient& tc) {
  // Receiving empties the channel, so each notification is returned once and a later call sees
  // only newer ones. Messages of other kinds are taken out and dropped.
  std::vector<std::string> out;
  while (auto ev = tc.ch.second.try_recv()) {
    auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
    if (!msg) continue;
    if (auto* n = std::get_if<lsp::ClientNotification>(msg))
      out.push_back(n->method + ": " + n->params.dump());
  }
  return out;
}

// An error of the refactoring does not become an error of the request: the rename answers null,
// and the reason goes to the user in a message.
TEST_F(FileRename, RefusedMoveAnswersNullAndSaysWhy) {
  MoveFilesFn move = [](const go_proj::GoProjSnapshot&,
                        const std::vector<std::pair<url::Url, url::Url>>&, const std::string&)
      -> std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error> {
    return std::unexpected(core::Error("move_files: can't move a.go: A is already declared"));
  };
  auto r = rename({{fx.uri("app/a/a.go"), fx.uri("app/ab/a.go")}}, move);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  // The list is compared as a whole, so a refused move must send no other notification. Type 2 is
  // a warning in the protocol.
  EXPECT_EQ(notifications(tc),
            std::vector<std::string>{
                "window/showMessage: {\"message\":\"The files were not moved: move_files: can't "
                "move a.go: A is already declared\",\"type\":2}"});
}

// The real refactoring: the moved file joins package ab, every other file names A through it.
TEST_F(FileRename, RealMoveRewritesTheReferences) {
  auto r = rename({{fx.uri("app/a/a.go"), fx.uri("app/ab/a.go")}}, go_code_mods::move_files_texts);
  ASSERT_TRUE(r && *r);
  ASSERT_TRUE((*r)->documentChanges);
  std::map<std::string, std::string> got;
  for (const auto& dc : *(*r)->documentChanges) {
    const auto& e = std::get<lsp::TextDocumentEdit>(dc);
    const std::string uri = e.textDocument.uri;
    // The snapshot still holds the text from before the move, which is what the ranges of the
    // edits refer to.
    std::string text = *go_query::get_go_file(fx.snap(), *url::Url::parse(uri))->file.text();
    // Applied back to front.
    std::vector<lsp::TextEdit> edits = e.edits;
    // Starting with the last edit keeps the positions of the remaining ones valid, as a
    // replacement shifts only what comes after it.
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) {
      return std::tie(a.range.start.line, a.range.start.character) >
             std::tie(b.range.start.line, b.range.start.character);
    });
    auto offset = [&](const lsp::Position& p) {
      std::size_t at = 0;
      for (std::uint32_t l = 0; l < p.line; ++l) at = text.find('\n', at) + 1;
      return at + p.character;
    };
    for (const auto& te : edits)
      text.replace(offset(te.range.start), offset(te.range.end) - offset(te.range.start),
                   te.newText);
    got[uri] = text;
  }
  // The new text is found under the old URI, because the edits of a will-rename request are
  // applied before the client renames the file.
  EXPECT_EQ(got[fx.uri("app/a/a.go")], "package ab\n\nconst A = 1\n");
  // The constant now lives in the same package, so both the import and the qualifier go away.
  EXPECT_EQ(got[fx.uri("app/ab/ab.go")], "package ab\n\nconst B = A\n");
  EXPECT_EQ(got[fx.uri("app/a/c/c.go")],
            "package c\n\nimport (\n\t\"example.com/app/ab\"\n)\n\nconst C = ab.A\n");
  // The explicit name x disappears with the old import, and its use becomes ab.A; the import of c
  // is kept.
  EXPECT_EQ(got[fx.uri("app/main.go")],
            "package main\n\nimport (\n\t\"example.com/app/a/c\"\n\t\"example.com/app/ab\"\n)\n\n"
            "var _ = ab.A + c.C\n\nfunc main() {}\n");
}

}  // namespace

// Folder renames checked against the `internal` rule, and import runs sorted again.
class FolderRenameRules : public FileRename {
 protected:
  // Replaces the project of the base class instead of adding to it, so there is no app/a here and
  // the second rename can use that path.
  void SetUp() override {
    fx.load({
        {"app/x/internal/u/u.go", "package u\n\nvar U = 1\n"},
        {"app/x/p/p.go", "package p\n\nimport \"example.com/app/x/internal/u\"\n\nvar P = u.U\n"},
        {"app/j/j.go", "package j\n\nvar J = 1\n"},
        {"app/k/k.go", "package k\n\nvar K = 1\n"},
        {"app/use/use.go",
         "package use\n\nimport (\n\t\"example.com/app/j\"\n\t\"example.com/app/k\"\n)\n\n"
         "var _ = j.J + k.K\n"},
    });
    cfg.update_imports_on_rename = true;
  }
};

TEST_F(FolderRenameRules, RefusedOrSorted) {
  // p imports x/internal/u, which y/p may not.
  auto r = rename({{fx.uri("app/x/p"), fx.uri("app/y/p")}});
  // A refused folder rename is a null answer too, not an error.
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  std::vector<std::string> shown = notifications(tc);
  // Other notifications of the rename do not matter here; only what the user is shown is counted.
  std::erase_if(shown, [](const std::string& n) { return !n.starts_with("window/showMessage"); });
  ASSERT_EQ(shown.size(), 1u);
  // Go lets a package below app/x/internal be imported only from within app/x. The folder app/x/p
  // is inside that tree, app/y/p would not be.
  EXPECT_NE(shown[0].find("The imports were not updated: rename_folder: example.com/app/y/p would "
                          "import example.com/app/x/internal/u, an internal package of another "
                          "tree"),
            std::string::npos)
      << shown[0];

  // k renamed to a: the new path sorts before j.
  r = rename({{fx.uri("app/k"), fx.uri("app/a")}});
  ASSERT_TRUE(r && *r);
  auto got = by_uri(**r);
  // Only use.go imports k. The package keeps its name, so k.K needs no edit, and neither does
  // k.go.
  ASSERT_EQ(got.size(), 1u);
  std::string joined;
  // The separator makes an empty text visible: the inserted line gives the first bar, the deletion
  // with its empty text the second.
  for (const std::string& t : got[fx.uri("app/use/use.go")].second) joined += t + "|";
  // The new path inserted before j, the old line of k gone.
  EXPECT_EQ(joined, "\t\"example.com/app/a\"\n||") << joined;
}
