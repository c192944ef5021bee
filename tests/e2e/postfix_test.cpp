// Postfix completion through the server binary: after `x.` the completion answer holds the
// templates of the postfix commands when "/postfixCompletionEnabled" is set (none otherwise);
// each item inserts a word and carries the record that the editor then executes, which rewrites
// the selector.

#include <gtest/gtest.h>

#include <map>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test {
namespace {

const std::string kText = "package a\n\nfunc f(ok bool) {\n\tok.\n}\n";
const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go", kText},
};

std::unique_ptr<LspClient> start(const Module& m, bool postfix, bool full_lsp = false) {
  LspClientOptions o;
  if (full_lsp)
    o.env["FULL_LSP"] = "";
  else
    o.env["FULL_LSP"] = std::nullopt;
  o.config = Json({{"postfixCompletionEnabled", postfix}});
  auto cl = std::make_unique<LspClient>(o);
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  cl->notify(
      "textDocument/didOpen",
      Json({{"textDocument",
             {{"uri", m.uri("a/a.go")}, {"languageId", "go"}, {"version", 1}, {"text", kText}}}}));
  return cl;
}

Json complete(LspClient& cl, const Module& m) {
  return cl.call("textDocument/completion", Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                                                  {"position", {{"line", 3}, {"character", 4}}}}));
}

std::optional<Json> item(const Json& answer, const std::string& label) {
  if (!answer.contains("result") || !answer["result"].is_array()) return std::nullopt;
  for (const Json& i : answer["result"])
    if (i["label"] == label) return i;
  return std::nullopt;
}

TEST(PostfixCompletion, OfferedAndExecuted) {
  const Module m(kFiles);
  auto cl = start(m, true);
  const Json answer = complete(*cl, m);
  const std::optional<Json> if_item = item(answer, "if");
  ASSERT_TRUE(if_item) << answer.dump();
  EXPECT_EQ((*if_item)["insertText"], "id");
  EXPECT_EQ((*if_item)["kind"], 15);
  EXPECT_EQ((*if_item)["labelDetails"], Json({{"description", "if expr {} (zv)"}}));
  EXPECT_FALSE(if_item->contains("textEdit"));
  EXPECT_FALSE(if_item->contains("filterText"));
  // A boolean gets no nil test.
  EXPECT_FALSE(item(answer, "ifnil"));
  const Json& cmd = (*if_item)["command"];
  EXPECT_EQ(cmd["title"], "Execute Postfix Completion");
  EXPECT_EQ(cmd["command"], "zorvantic.execute-code-cmd");
  Json record = cmd["arguments"][0];
  EXPECT_EQ(record["id"], "postfix.if");
  EXPECT_EQ(record["title"], "if");
  EXPECT_EQ(record["check_ver"], false);
  EXPECT_EQ(record["postfix"], true);
  EXPECT_EQ(record["doc_ver"], 1);
  const std::size_t dot = kText.find("ok.") + 3;
  EXPECT_EQ(record["range_start"], dot);
  EXPECT_EQ(record["range_end"], dot);

  // The editor inserts the word, then runs the record; the version moved on, which postfix
  // records do not check.
  const std::string typed = "package a\n\nfunc f(ok bool) {\n\tok.id\n}\n";
  cl->notify("textDocument/didChange",
             Json({{"textDocument", {{"uri", m.uri("a/a.go")}, {"version", 2}}},
                   {"contentChanges", Json::array({{{"text", typed}}})}}));
  const Json done = cl->call(
      "workspace/executeCommand",
      Json({{"command", "zorvantic.execute-code-cmd"}, {"arguments", Json::array({record})}}));
  EXPECT_EQ(done.value("result", Json("missing")), Json(nullptr)) << done.dump();
  auto change = cl->wait_server_request("qelvish.go/apply-editor-based-change");
  ASSERT_TRUE(change);
  const Json params = (*change)["params"];
  const Json edits = params.value("changes", Json::object())
                         .value("changes", Json::object())
                         .value(m.uri("a/a.go"), Json());
  ASSERT_EQ(edits.size(), 1u) << params.dump();
  EXPECT_EQ(edits[0]["newText"], "\tif ok {\n\t}\n");
  EXPECT_EQ(params["stateChanges"][0]["type"], "SetSelection");
  auto ran = cl->notification("telemetry/event", [](const Json& n) {
    return n.value("event", "") == "feature.postfix.if";
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ((*ran)["params"]["data"]["ok"], true);
}

TEST(PostfixCompletion, FullModeAndTypedWord) {
  const Module m(kFiles);
  auto cl = start(m, true, true);
  cl->notify("textDocument/didChange",
             Json({{"textDocument", {{"uri", m.uri("a/a.go")}, {"version", 2}}},
                   {"contentChanges",
                    Json::array({{{"text", "package a\n\nfunc f(ok bool) {\n\tok.va\n}\n"}}})}}));
  const Json answer =
      cl->call("textDocument/completion", Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                                                {"position", {{"line", 3}, {"character", 6}}}}));
  const std::optional<Json> var_item = item(answer, "var");
  ASSERT_TRUE(var_item) << answer.dump();
  // The typed word is inserted as it stands; full mode shows the description alone.
  EXPECT_EQ((*var_item)["insertText"], "va");
  EXPECT_EQ((*var_item)["labelDetails"], Json({{"description", "var id = expr"}}));
}

TEST(PostfixCompletion, OffWithoutTheSetting) {
  const Module m(kFiles);
  auto cl = start(m, false);
  const Json answer = complete(*cl, m);
  EXPECT_FALSE(item(answer, "if")) << answer.dump();
}

}  // namespace
}  // namespace qelvish::test
