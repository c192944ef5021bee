// Editor-based changes: text edits from line edits, and positions in the text after the edits.

#include <gtest/gtest.h>

#include "go/lang_server/server/editor_change.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

// kDoc is the document open in the editor in these tests, kOther a second file that is edited
// along with it.
const url::Url kDoc = url::Url::parse_own("file:///w/a.go");
const url::Url kOther = url::Url::parse_own("file:///w/b.go");

TEST(EditorChange, ExtRefTargetArgsAreTheUrlThenTheTarget) {
  using K = go_proj::find::ExtRefTarget::Kind;
  const Json args =
      ext_ref_target_args(url::Url::parse_own("file:///w/a.go"),
                          {K::Method, {"a", go_lang::GoPackKind::Prod}, "M", "T", true});
  // Parsed JSON is compared, so the order of the keys does not matter, but the order of the two
  // arguments does.
  EXPECT_EQ(args, Json::parse(R"(["file:///w/a.go",
      {"name":"M","pid":{"kind":"Prod","path":"a"},"ptr":true,"ty_name":"T","type":"Method"}])"));
}

TEST(EditorChange, TextEditsFromLineEdits) {
  auto t = text_edits_from_line_edits({{{"x\n", "y\n"}, 1, 1}, {{}, 3, 5}});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].newText, "x\ny\n");
  EXPECT_EQ(t[0].range.start.line, 1u);
  EXPECT_EQ(t[0].range.end.line, 1u);
  EXPECT_EQ(t[1].newText, "");
  EXPECT_EQ(t[1].range.end.line, 5u);
  EXPECT_TRUE(text_edits_from_diff("a\nb\n", "a\nb\n").empty());
}

TEST(EditorChange, PositionsAreThoseOfTheEditedText) {
  CmdResult r;
  r.url = kDoc;
  // Two lines inserted before line 1 and line 3 deleted: "d" moves from line 3... gone, "e"
  // from line 4 to line 5.
  r.file_edits[kDoc] = {{{"n1\r\n", "n2\r\n"}, 1, 1}, {{}, 3, 4}};
  r.file_edits[kOther] = {{{"z\n"}, 0, 0}};
  // The old text has 13 bytes, so offset 17 can be resolved only in the text after the edits.
  const std::string text = "a\r\nb\r\nc\r\nd\r\ne";
  // New text: a n1 n2 b c e; "e" starts at byte 3+4+4+3+3 = 17.
  r.editor_changes = {Reveal{{17, 0}}, AnnotateLine{"x", 17, AnnotationKind::Warn},
                      ExecuteCmd{"zorvantic.show.refs", {Json(1)}}, InvokeRename{0}};
  const Json p = editor_change_params(text, r);
  EXPECT_EQ(p["editorUrl"], "file:///w/a.go");
  // The edits of both files are sent, although the editor URL names just the one.
  EXPECT_EQ(p["changes"]["changes"].size(), 2u);
  EXPECT_EQ(p["changes"]["changes"]["file:///w/b.go"][0]["newText"], "z\n");
  const Json& s = p["stateChanges"];
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]["range"], Json::parse(R"({"start":{"line":5,"character":0},
                                           "end":{"line":5,"character":0}})"));
  EXPECT_EQ(s[0]["url"], "file:///w/a.go");
  EXPECT_EQ(s[1]["kind"], "warn");
  EXPECT_EQ(s[1]["text"], " <- x (zv)");
  // A command has no position in the document, so it carries no URL, unlike the reveal above.
  EXPECT_FALSE(s[2].contains("url"));
  EXPECT_EQ(s[2]["args"], Json::array({1}));
  EXPECT_EQ(s[3]["type"], "InvokeRename");
}

TEST(EditorChange, NoChangesStillSendsTheEdits) {
  CmdResult r;
  r.url = kDoc;
  const Json p = editor_change_params("a\n", r);
  // Without changes the list is an empty array and the edits an empty object, not null or a
  // missing key.
  EXPECT_EQ(p["stateChanges"], Json::array());
  EXPECT_EQ(p["changes"], Json::parse(R"({"changes":{}})"));
}

}  // namespace
}  // namespace qelvish::go_ls
