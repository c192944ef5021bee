// Open documents against the real binary: the text the server keeps after the editor's edits,
// notifications the server must shrug off, and the diagnostics cleared on close.
//
// The server state logs every text handed to the file-system mirror at TRACE
// ("doc text <uri> <JSON string>"); the tests read it from the server's standard error.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/lsp_client.hpp"

namespace qelvish::test {
namespace {

LspClientOptions traced() {
  return {.env = {{"ZORVANTIC_LOG", "info,qelvish_go_ls::state=trace"},
                  {"ZORVANTIC_LOG_FILE", std::nullopt}}};
}

// The last text the mirror received for `uri`, if any.
std::optional<std::string> mirrored_text(const LspClient& cl, const std::string& uri) {
  std::istringstream in(cl.stderr_text());
  std::string line, key = "doc text " + uri + " ";
  std::optional<std::string> last;
  while (std::getline(in, line)) {
    auto p = line.find(key);
    if (p == std::string::npos) continue;
    last = Json::parse(line.substr(p + key.size())).get<std::string>();
  }
  return last;
}

// Waits until every task queued so far has run on the state thread.
void settle(LspClient& cl) {
  Json r = cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
}

Json pos(int l, int c) {
  return {{"line", l}, {"character", c}};
}
Json edit(int sl, int sc, int el, int ec, const std::string& text) {
  return {{"range", {{"start", pos(sl, sc)}, {"end", pos(el, ec)}}}, {"text", text}};
}

void open(LspClient& cl, const std::string& uri, const std::string& text, int version = 1) {
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", "go"}, {"version", version}, {"text", text}}}}));
}

void change(LspClient& cl, const std::string& uri, int version, Json changes) {
  cl.notify("textDocument/didChange", Json({{"textDocument", {{"uri", uri}, {"version", version}}},
                                            {"contentChanges", changes}}));
}

class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    cl_ = std::make_unique<LspClient>(traced());
    cl_->initialize();
    cl_->initialized();
  }
  std::unique_ptr<LspClient> cl_;
};

TEST_F(Documents, IncrementalEditsLeaveTheEditorsText) {
  const std::string uri = "file:///w/main.go";
  open(*cl_, uri, "package main\r\n\r\nfunc main() {\r\n}\r\n");
  // Several edits in one notification, each on the result of the one before.
  change(
      *cl_, uri, 2,
      Json::array({edit(2, 12, 2, 13, "{\r\n\tprintln(\"\xF0\x9F\x98\x80\")\r\n"),  // across a line
                   edit(3, 12, 3, 13, "x"),        // just after the non-BMP character
                   edit(0, 8, 1, 0, "MAIN\r\n"),   // range across lines, CR LF kept
                   edit(9, 0, 9, 0, "// end")}));  // past the last line: end of text
  settle(*cl_);
  EXPECT_EQ(
      mirrored_text(*cl_, uri),
      "package MAIN\r\n\r\nfunc main() {\r\n\tprintln(\"\xF0\x9F\x98\x80x)\r\n\r\n}\r\n// end");
  // A full replacement, then an edit on it.
  change(*cl_, uri, 3, Json::array({{{"text", "a\nb"}}, edit(1, 1, 1, 1, "c")}));
  settle(*cl_);
  EXPECT_EQ(mirrored_text(*cl_, uri), "a\nbc");
}

TEST_F(Documents, OddNotificationsAreShruggedOff) {
  const std::string uri = "file:///w/odd.go";
  // Changes and closes of documents that are not open.
  change(*cl_, "file:///w/never.go", 1, Json::array({edit(0, 0, 0, 0, "x")}));
  cl_->notify("textDocument/didClose", Json({{"textDocument", {{"uri", "file:///w/never.go"}}}}));
  // Params that do not decode.
  cl_->notify("textDocument/didOpen");
  cl_->notify("textDocument/didChange", Json({{"textDocument", 1}}));
  cl_->notify("$/setTrace", Json({{"value", "loud"}}));
  // A second open of an open document replaces its text.
  open(*cl_, uri, "one");
  open(*cl_, uri, "two", 5);
  // Positions past the end of a line land at its end, before its break.
  change(*cl_, uri, 6, Json::array({edit(0, 99, 0, 120, "!\n")}));
  settle(*cl_);
  EXPECT_EQ(mirrored_text(*cl_, uri), "two!\n");
  EXPECT_EQ(cl_->call("qelvish/ping", Json(7))["result"], 7);
  std::string err = cl_->stderr_text();
  EXPECT_NE(err.find("warn"), std::string::npos);
}

TEST_F(Documents, CloseClearsDiagnostics) {
  struct Case {
    std::string sent, published;
  } cases[] = {
      {"file:///w/c.go", "file:///w/c.go"},
      {"file:///W/dir/", "file:///W/dir/"},            // the editor's own URI, as it sent it
      {"untitled:Untitled-1", "untitled:Untitled-1"},  // not a file URL: still cleared
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sent);
    open(*cl_, c.sent, "package c\n");
    cl_->notify("textDocument/didClose", Json({{"textDocument", {{"uri", c.sent}}}}));
    auto n = cl_->notification("textDocument/publishDiagnostics");
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)["params"], Json({{"uri", c.published}, {"diagnostics", Json::array()}}));
  }
}

TEST_F(Documents, OtherSchemesStayOutOfTheMirror) {
  open(*cl_, "untitled:x", "abc");
  change(*cl_, "untitled:x", 2, Json::array({edit(0, 1, 0, 2, "")}));
  settle(*cl_);
  EXPECT_FALSE(mirrored_text(*cl_, "untitled:x"));
}

}  // namespace
}  // namespace qelvish::test
