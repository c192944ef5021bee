/*
 * Checks how Go files are grouped into a pack and how a pack is identified. Packs are built from
 * in-memory files, queried for files, imports and nodes, then copied into a shared form and an
 * editable one, whose changes are read back as line edits against the first pack. The last tests
 * fix the pack id: its printed form, its ordering, and the JSON spellings and error messages of
 * its reader.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/core/tests/fatal_matchers.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_lang {
namespace {

// Takes only text that parses as a URL, since the result is dereferenced directly.
url::Url u(std::string_view s) {
  return *url::Url::parse(s);
}
GoFile file(std::string_view url, std::string text) {
  return GoFile::make(u(url), core::make_shared_str(std::move(text)));
}

std::vector<std::string> urls(const auto& pack) {
  std::vector<std::string> out;
  for (const auto& f : pack.files()) out.emplace_back(f.url().as_str());
  return out;
}

TEST(GoPackTest, SortsFilesAndFindsThem) {
  GoPack p =
      GoPack::make({"a", GoPackKind::Prod}, "a",
                   {file("file:///a/b.go", "package a\n"), file("file:///a/a.go", "package a\n"),
                    file("file:///a/a.go.go", "package a\n")});
  // A name that is the beginning of another sorts first: "a.go" comes before "a.go.go", and both
  // move ahead of b.go, which was given first.
  EXPECT_EQ(urls(p),
            (std::vector<std::string>{"file:///a/a.go", "file:///a/a.go.go", "file:///a/b.go"}));
  EXPECT_TRUE(p.file_by_url(u("file:///a/b.go")));
  EXPECT_FALSE(p.file_by_url(u("file:///a/c.go")));
  EXPECT_FALSE(GoPack::make({"e", GoPackKind::Prod}, "e", {}).file_by_url(u("file:///a/b.go")));
}

TEST(GoPackTest, ImportIds) {
  using Ids = GoPack::ImportIds;
  GoPack test =
      GoPack::make({"a", GoPackKind::Test}, "a", {file("file:///a/a_test.go", "package a\n")});
  // The Prod pack of the same path is listed although the test file writes no import.
  EXPECT_EQ(test.import_ids(), (Ids{{"a", GoPackKind::Prod}}));
  GoPack ext = GoPack::make(
      {"a", GoPackKind::TestPack}, "a_test",
      {file("file:///a/x_test.go", "package a_test\nimport (\n\t\"a\"\n\t\"fmt\"\n)\n"),
       file("file:///a/y_test.go", "package a_test\nimport \"fmt\"\n"),
       file("file:///a/z_test.go", "package other\nimport \"os\"\n")});
  // Both the Prod and the Test pack of "a" are listed, "fmt" appears once though two files import
  // it, and "os" is left out because z_test.go declares package other, not a_test.
  EXPECT_EQ(ext.import_ids(),
            (Ids{{"a", GoPackKind::Prod}, {"a", GoPackKind::Test}, {"fmt", GoPackKind::Prod}}));
  GoPack prod = GoPack::make({"a", GoPackKind::Prod}, "a",
                             {file("file:///a/a.go", "package a\nimport \"a\"\n")});
  EXPECT_EQ(prod.import_ids(), (Ids{{"a", GoPackKind::Prod}}));
}

TEST(GoPackTest, NodeAtParsesOnDemand) {
  GoPack p = GoPack::make({"a", GoPackKind::Prod}, "a",
                          {file("file:///a/a.go", "package a\nfunc f() {}\n")});
  // Nothing has asked for a tree yet, so this lookup has to cause the parse itself.
  auto root = p.node_at(u("file:///a/a.go"), core::NodeId{0});
  EXPECT_TRUE(root);
  auto again = p.files()[0].ast();
  auto fn = child<FnDecl>(again);
  ASSERT_TRUE(fn);
  auto same = p.node_at(u("file:///a/a.go"), fn->node().id());
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, fn->node());
  EXPECT_FALSE(p.node_at(u("file:///a/a.go"), core::NodeId::null()));
  EXPECT_FALSE(p.node_at(u("file:///a/b.go"), core::NodeId{0}));
}

TEST(GoPackTest, ConvertAndTextEdits) {
  GoPack p = GoPack::make(
      {"a", GoPackKind::Prod}, "a",
      {file("file:///a/a.go", "package a\n\nfunc f() {}\n"), file("file:///a/b.go", "package a\n"),
       file("file:///a/c.go", "package other\n")});
  (void)p.files()[0].ast();
  GoPack shared = p.convert_to_shared();
  EXPECT_EQ(urls(shared), urls(p));
  EXPECT_EQ(shared.import_ids(), p.import_ids());
  // Comparing addresses, not contents, shows that both packs use one tree object; the ast() call
  // before the conversion makes sure it exists by then.
  EXPECT_EQ(&shared.files()[0].ast().tree(), &p.files()[0].ast().tree());

  StGoPack st = p.convert_to_st();
  EXPECT_EQ(urls(st), urls(p));
  {
    auto edits = pack_text_edits(p, st);
    // Three files give two entries, as c.go declares another package. An unchanged file still gets
    // an entry, with an empty list.
    EXPECT_EQ(edits.size(), 2u);
    for (auto& [url, list] : edits) EXPECT_TRUE(list.empty()) << url.as_str();
  }
  core::StNode root = st.files()[0].ast();
  auto fn = child<FnDecl>(root);
  child_token(fn->node(), GoTokenKind::Id)->set_token_text("g");
  auto edits = pack_text_edits(p, st);
  ASSERT_EQ(edits.size(), 2u);
  const auto& list = edits.at(u("file:///a/a.go"));
  ASSERT_EQ(list.size(), 1u);
  // Renaming one token yields one edit that holds the complete new line, not just the changed
  // letter.
  EXPECT_EQ(list[0].lines, (std::vector<std::string>{"func g() {}\n"}));
  EXPECT_EQ(*p.files()[0].text(), "package a\n\nfunc f() {}\n");
  // The edited copy keeps node ids.
  EXPECT_EQ(fn->node().id(), child<FnDecl>(p.files()[0].ast())->node().id());
}

TEST(GoPackIdTest, TextForm) {
  EXPECT_EQ(GoPackId({"a/b", GoPackKind::Prod}).to_string(), "a/b");
  EXPECT_EQ(GoPackId({"a/b", GoPackKind::Test}).to_string(), "a/b (test)");
  EXPECT_EQ(GoPackId({"a/b", GoPackKind::TestPack}).to_string(), "a/b (test-pack)");
  EXPECT_EQ(GoPackId({"a/b", GoPackKind::Anon}).to_string(), "(anon)");
  // Order goes by path first, then by kind: "a" with Test comes before "a/b" with Prod, although
  // Prod comes before Test when the paths are equal.
  EXPECT_LT(GoPackId({"a", GoPackKind::Test}), GoPackId({"a/b", GoPackKind::Prod}));
  EXPECT_LT(GoPackId({"a", GoPackKind::Prod}), GoPackId({"a", GoPackKind::Test}));
}

TEST(GoPackIdTest, JsonRoundTrip) {
  for (auto k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack, GoPackKind::Anon}) {
    GoPackId id{"x/y", k};
    nlohmann::json j = pack_id_to_json(id);
    EXPECT_EQ(*pack_id_from_json(j), id);
    EXPECT_EQ(*pack_id_from_json_text(j.dump()), id);
  }
  EXPECT_EQ(pack_id_to_json({"p", GoPackKind::TestPack}).dump(),
            R"({"kind":"TestPack","path":"p"})");
}

TEST(GoPackIdTest, JsonErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"path":"a","kind":"Prod","x":[1]})", ""},
      {R"(["a","Test"])", ""},
      {R"({"kind":{"Anon":null},"path":"a"})", ""},
      {R"({"kind":"Prod","kind":"Prod","path":"a"})", "duplicate field `kind`"},
      {R"({})", "missing field `path`"},
      {R"({"path":"a"})", "missing field `kind`"},
      {R"({"path":"a","kind":"test"})",
       "unknown variant `test`, expected one of `Prod`, `Test`, `TestPack`, `Anon`"},
      {R"({"path":1,"kind":"Prod"})", "invalid type: integer `1`, expected a string"},
      {R"({"path":"a","kind":true})", "invalid type: boolean `true`, expected string or map"},
      {R"({"path":"a","kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"path":"a","kind":{"Prod":1}})", "invalid type: integer `1`, expected unit variant"},
      {R"("a")", "invalid type: string \"a\", expected struct GoPackId"},
      {R"(["a"])", "invalid length 1, expected struct GoPackId with 2 elements"},
      {R"(["a","Prod",3])", "invalid length 3, expected 2 elements in sequence"},
      // The first written member that fails decides the message.
      {R"({"path":2,"kind":"bad"})", "invalid type: integer `2`, expected a string"},
  };
  // An empty message marks accepted input: an unknown member is ignored, an array gives path and
  // kind by position, and a kind may be a map with a null value. Rows are read as text because a
  // parsed json object could no longer show that "kind" was written twice.
  for (const auto& [text, err] : cases) {
    auto r = pack_id_from_json_text(text);
    if (err.empty()) {
      EXPECT_TRUE(r) << text;
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error().message, err) << text;
    }
  }
  // Broken JSON syntax also comes back as a failed result, not as an exception.
  EXPECT_FALSE(pack_id_from_json_text("{"));
}

}  // namespace
}  // namespace qelvish::go_lang
