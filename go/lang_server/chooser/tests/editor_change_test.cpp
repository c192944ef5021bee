// Editor-based changes: text edits from line edits, and positions in the text after the edits.

#include <gtest/gtest.h>

#include <map>

#include "go/lang_server/chooser/editor_change.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

const url::Url kDoc = url::Url::parse_own("file:///w/a.go");
const url::Url kOther = url::Url::parse_own("file:///w/b.go");

TEST(EditorChange, ExtRefTargetArgsAreTheUrlThenTheTarget) {
  using K = go_proj::find::ExtRefTarget::Kind;
  const Json args =
      ext_ref_target_args(url::Url::parse_own("file:///w/a.go"),
                          {K::Method, {"a", go_lang::GoPackKind::Prod}, "M", "T", true});
  EXPECT_EQ(args, Json::parse(R"(["file:///w/a.go",
      {"name":"M","pid":{"kind":"Prod","path":"a"},"ptr":true,"ty_name":"T","type":"Method"}])"));
}

// The texts the edits were computed on.
OldTexts texts(std::map<std::string, std::string> by_url) {
  return [by_url = std::move(by_url)](const url::Url& u) {
    auto it = by_url.find(std::string(u.as_str()));
    return core::make_shared_str(it == by_url.end() ? std::string() : it->second);
  };
}

// A file without a final line break: an edit of its last line ends at the end of the text, as
// the protocol defines positions, in both the custom request and workspace/applyEdit.
TEST(EditorChange, LastLineWithoutBreakEndsAtTheEndOfTheText) {
  CodeCmdResult r;
  r.url = kDoc;
  r.edits[kDoc] = {{{"x\n", "y"}, 1, 2}};
  r.edits[kOther] = {{{"z\n"}, 0, 0}};
  const OldTexts old = texts({{"file:///w/a.go", "a\nb"}, {"file:///w/b.go", "b\n"}});
  const Json want = Json::parse(R"([{"newText":"x\ny",
      "range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}}}])");
  EXPECT_EQ(editor_change_params(r, old)["changes"]["changes"]["file:///w/a.go"], want);
  auto none = [](const url::Url&) { return std::optional<std::int32_t>(); };
  const Json doc_changes = apply_edit_params(r, true, none, old)["edit"]["documentChanges"];
  ASSERT_EQ(doc_changes.size(), 2u);
  EXPECT_EQ(doc_changes[0]["edits"], want);
  EXPECT_EQ(apply_edit_params(r, false, none, old)["edit"]["changes"]["file:///w/a.go"], want);
  // The new file of the command: empty before, the edit at its start.
  EXPECT_EQ(doc_changes[1]["edits"][0]["range"],
            Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":0}})"));
}

TEST(EditorChange, PositionsAreThoseOfTheEditedText) {
  CodeCmdResult r;
  r.url = kDoc;
  // Two lines inserted before line 1 and line 3 deleted: "d" moves from line 3... gone, "e"
  // from line 4 to line 5.
  r.edits[kDoc] = {{{"n1\r\n", "n2\r\n"}, 1, 1}, {{}, 3, 4}};
  r.edits[kOther] = {{{"z\n"}, 0, 0}};
  const std::string text = "a\r\nb\r\nc\r\nd\r\ne";
  // New text: a n1 n2 b c e; "e" starts at byte 3+4+4+3+3 = 17.
  r.changes = {Reveal{{17, 0}}, AnnotateLine{"x", 17, AnnotationKind::Warn},
               ExecuteCmd{"zorvantic.show.refs", {Json(1)}}, InvokeRename{0}};
  const Json p = editor_change_params(r, texts({{"file:///w/a.go", text}}));
  EXPECT_EQ(p["editorUrl"], "file:///w/a.go");
  EXPECT_EQ(p["changes"]["changes"].size(), 2u);
  EXPECT_EQ(p["changes"]["changes"]["file:///w/b.go"][0]["newText"], "z\n");
  const Json& s = p["stateChanges"];
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]["range"], Json::parse(R"({"start":{"line":5,"character":0},
                                           "end":{"line":5,"character":0}})"));
  EXPECT_EQ(s[0]["url"], "file:///w/a.go");
  EXPECT_EQ(s[1]["kind"], "warn");
  EXPECT_EQ(s[1]["text"], " <- x (zv)");
  EXPECT_FALSE(s[2].contains("url"));
  EXPECT_EQ(s[2]["args"], Json::array({1}));
  EXPECT_EQ(s[3]["type"], "InvokeRename");
  // In full mode the annotation carries no tag.
  const Json full = editor_change_params(r, texts({{"file:///w/a.go", text}}), /*full_lsp=*/true);
  EXPECT_EQ(full["stateChanges"][1]["text"], " <- x");
  // ... and a rename selects the name instead ("a" at the start of the new text).
  EXPECT_EQ(full["stateChanges"][3]["type"], "SetSelection");
  EXPECT_EQ(full["stateChanges"][3]["selection"],
            Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":1}})"));
}

// A file the command read but left as it was (no line edits) is not listed: an editor would
// open it to apply nothing. The document the change starts from stays in the editor-based change.
TEST(EditorChange, FilesLeftAsTheyWereAreNotListed) {
  CodeCmdResult r;
  r.url = kDoc;
  r.edits[kDoc] = {};
  r.edits[kOther] = {};
  const url::Url third = url::Url::parse_own("file:///w/c.go");
  r.edits[third] = {{{"z\n"}, 0, 0}};
  const OldTexts old = texts({{"file:///w/a.go", "a\n"}, {"file:///w/b.go", "b\n"}});
  Json want = Json::parse(R"({"file:///w/a.go":[],"file:///w/c.go":[{"newText":"z\n",
      "range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}]})");
  EXPECT_EQ(editor_change_params(r, old)["changes"]["changes"], want);
  auto none = [](const url::Url&) { return std::optional<std::int32_t>(); };
  EXPECT_EQ(apply_edit_params(r, true, none, old)["edit"]["documentChanges"].size(), 1u);
  want.erase("file:///w/a.go");
  EXPECT_EQ(apply_edit_params(r, false, none, old)["edit"]["changes"], want);
}

// A change that edits no file carries no edit at all, not even an empty one: an editor applies
// what it is given and reports the edit done (eglot: "Edit successful!") before a dialogue that
// the change only starts has begun.
TEST(EditorChange, AChangeWithoutEditsCarriesNoEdit) {
  CodeCmdResult r;
  r.url = kDoc;
  r.edits[kDoc] = {};
  r.edits[kOther] = {};
  r.changes = {ExecuteCmd{"zorvantic.change.sign", {Json("file:///w/a.go")}}};
  const Json p = editor_change_params(r, texts({{"file:///w/a.go", "a\n"}}));
  EXPECT_FALSE(p.contains("changes")) << p.dump();
  ASSERT_EQ(p["stateChanges"].size(), 1u);
  EXPECT_EQ(p["stateChanges"][0]["name"], "zorvantic.change.sign");
  EXPECT_EQ(p["editorUrl"], "file:///w/a.go");
  EXPECT_FALSE(workspace_edit_of(r, texts({})));
}

}  // namespace
}  // namespace qelvish::go_ls
