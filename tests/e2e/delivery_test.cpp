// Edits and choosers through the server binary for editors that declare the server's own
// requests and for editors that do not: a code action's edit through the standard
// workspace/applyEdit (versioned, applied checked), a custom request answered with an error, and
// a navigation shortcut through the navigation chooser, by the editor and by the server itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::delivery_e2e {
namespace {

const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go",
     "package a\n\nvar abc = 1\n\ntype Shape interface{ Area() float64 }\n\n"
     "type Zed struct{}\n\nfunc (Zed) Area() float64 { return 0 }\n\n"
     "type alpha struct{}\n\nfunc (*alpha) Area() float64 { return 1 }\n"},
};

std::unique_ptr<LspClient> start(const Module& m, LspClientOptions o, bool samples) {
  o.binary =
      std::string(QELVISH_BINARY_DIR) + (samples ? "/zorvantic-ls-code-cmds" : "/zorvantic-ls");
  o.env["FULL_LSP"] = std::nullopt;
  o.config = Json::parse(R"({"codeAction": {"navigate": true}})");
  auto cl = std::make_unique<LspClient>(o);
  Json params = LspClient::initialize_params({m.uri()});
  params["capabilities"]["window"] = {{"showMessage", Json::object()},
                                      {"showDocument", {{"support", true}}}};
  cl->initialize(params);
  cl->initialized();
  Json r = cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  EXPECT_TRUE(r.contains("result")) << r.dump();
  cl->notify("textDocument/didOpen", Json({{"textDocument",
                                            {{"uri", m.uri("a/a.go")},
                                             {"languageId", "go"},
                                             {"version", 3},
                                             {"text", kFiles.at("a/a.go")}}}}));
  return cl;
}

// The action titled `title` offered at `needle`.
Json offered_action(LspClient& cl, const Module& m, const std::string& needle,
                    const std::string& title) {
  const Json pos = m.pos("a/a.go", needle, 0, 1);
  const Json answer =
      cl.call("textDocument/codeAction",
              Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                    {"range", {{"start", pos}, {"end", pos}}},
                    {"context", {{"diagnostics", Json::array()}, {"triggerKind", 1}}}}));
  for (const Json& a : answer.value("result", Json::array()))
    if (a["title"] == title) return a;
  ADD_FAILURE() << title << " not offered: " << answer.dump();
  return Json::object();
}

// The record of the action titled `title` offered at `needle`.
Json action_record(LspClient& cl, const Module& m, const std::string& needle,
                   const std::string& title) {
  const Json a = offered_action(cl, m, needle, title);
  return a.contains("command") ? a["command"]["arguments"][0] : Json();
}

Json execute(LspClient& cl, const std::string& command, Json args) {
  return cl.call("workspace/executeCommand",
                 Json({{"command", command}, {"arguments", std::move(args)}}));
}

TEST(Delivery, StandardEditorGetsVersionedApplyEditAndItsAnswerCounts) {
  const Module m(kFiles);
  LspClientOptions o;
  o.custom_methods = {};
  auto cl = start(m, o, /*samples=*/true);
  const Json record = action_record(*cl, m, "abc = 1", "Upper-case name (zv)");

  const Json done = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
  EXPECT_EQ(done.value("result", Json("missing")), Json(nullptr)) << done.dump();
  auto edit = cl->wait_server_request("workspace/applyEdit");
  ASSERT_TRUE(edit);
  const Json& dc = (*edit)["params"]["edit"]["documentChanges"];
  ASSERT_EQ(dc.size(), 1u) << edit->dump();
  EXPECT_EQ(dc[0]["textDocument"], Json({{"uri", m.uri("a/a.go")}, {"version", 3}}));
  EXPECT_EQ(dc[0]["edits"][0]["newText"], "var ABC = 1\n");
  EXPECT_TRUE(cl->server_requests("qelvish.go/apply-editor-based-change").empty());

  // The editor did not apply it: the command fails instead of answering success.
  cl->set_reply("workspace/applyEdit",
                reply_result({{"applied", false}, {"failureReason", "read-only buffer"}}));
  const Json refused = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
  ASSERT_TRUE(refused.contains("error")) << refused.dump();
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("read-only buffer"),
            std::string::npos);
  cl->set_reply("workspace/applyEdit", reply_result(nullptr));
  EXPECT_TRUE(execute(*cl, "zorvantic.execute-code-cmd", Json::array({record})).contains("error"));
}

// An edit the editor does not apply is its refusal: the command answers -32803 with the editor's
// reason (its failureReason, else its error's message), the user reads it in a
// window/showMessage, and the server logs it as routine, never as an error. An editor that
// answers "method not found" is sent no edit again: the next command is refused at once.
TEST(Delivery, EditsTheEditorRefusesAnswerItsReason) {
  const Module m(kFiles);
  LspClientOptions o;
  o.custom_methods = {};
  o.env["ZORVANTIC_LOG"] = "info";
  o.env["ZORVANTIC_LOG_FILE"] = std::nullopt;
  auto cl = start(m, o, /*samples=*/true);
  const Json record = action_record(*cl, m, "abc = 1", "Upper-case name (zv)");
  struct Row {
    const char* name;
    ServerReplyFn reply;
    const char* reason;
    std::size_t sent;  // workspace/applyEdit requests so far
  };
  const Row rows[] = {
      {"not applied, with a reason",
       reply_result({{"applied", false}, {"failureReason", "the buffer is read-only"}}),
       "the buffer is read-only", 1},
      {"an error", reply_error(-32603, "Internal editor trouble"), "Internal editor trouble", 2},
      {"method not found", reply_error(-32601, "Method not found"), "Method not found", 3},
      {"after method not found", reply_result({{"applied", true}}), "accepts no edits", 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    cl->set_reply("workspace/applyEdit", r.reply);
    const Json answer = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], -32803) << answer.dump();
    const std::string message = answer["error"]["message"];
    EXPECT_NE(message.find(r.reason), std::string::npos) << message;
    EXPECT_EQ(cl->server_requests("workspace/applyEdit").size(), r.sent);
    auto shown = cl->notification("window/showMessage", [&](const Json& p) {
      return p.value("message", "").find(r.reason) != std::string::npos;
    });
    EXPECT_TRUE(shown) << "no message says " << r.reason;
    const std::vector<std::string> lines = cl->log_lines_with(r.reason);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find(" error "), std::string::npos) << line;
      EXPECT_EQ(line.find(" warning "), std::string::npos) << line;
    }
  }
  // From then on the actions carry their edits, as for an editor without workspace/applyEdit.
  const Json action = offered_action(*cl, m, "abc = 1", "Upper-case name (zv)");
  EXPECT_TRUE(action.contains("edit")) << action.dump();
}

// A file without a final line break: the edit of its last line ends at the end of the text, the
// last position the protocol has, never on a line past it.
TEST(Delivery, LastLineWithoutBreakEndsAtTheEndOfTheText) {
  std::map<std::string, std::string> files = kFiles;
  files["a/a.go"] = "package a\n\nvar abc = 1";
  const Module m(files);
  LspClientOptions o;
  o.custom_methods = {};
  o.binary = std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls-code-cmds";
  o.env["FULL_LSP"] = std::nullopt;
  auto cl = std::make_unique<LspClient>(o);
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  EXPECT_TRUE(
      cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}})).contains("result"));
  cl->notify("textDocument/didOpen", Json({{"textDocument",
                                            {{"uri", m.uri("a/a.go")},
                                             {"languageId", "go"},
                                             {"version", 1},
                                             {"text", files.at("a/a.go")}}}}));
  const Json record = action_record(*cl, m, "abc = 1", "Upper-case name (zv)");
  const Json done = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
  EXPECT_EQ(done.value("result", Json("missing")), Json(nullptr)) << done.dump();
  auto edit = cl->wait_server_request("workspace/applyEdit");
  ASSERT_TRUE(edit);
  const Json& edits = (*edit)["params"]["edit"]["documentChanges"][0]["edits"];
  ASSERT_EQ(edits.size(), 1u) << edit->dump();
  EXPECT_EQ(edits[0], Json::parse(R"({"newText": "var ABC = 1",
      "range": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 11}}})"));
}

TEST(Delivery, CustomRequestsAnsweredWithAnErrorApplyNothingAndKeepTheServer) {
  const Module m(kFiles);
  LspClientOptions o;
  o.replies["qelvish.go/apply-editor-based-change"] = reply_error(-32603, "editor broke");
  o.replies["qelvish/show-chooser"] = reply_error(-32603, "editor broke");
  auto cl = start(m, o, /*samples=*/true);
  const Json record = action_record(*cl, m, "abc = 1", "Upper-case name (zv)");
  const Json failed = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
  ASSERT_TRUE(failed.contains("error")) << failed.dump();
  EXPECT_TRUE(cl->server_requests("workspace/applyEdit").empty());

  // A chooser answered with an error is a dismissal: null, no navigation.
  Json item = Json::object();
  item["label"] = "Zed";
  item["location"] = {{"uri", m.uri("a/a.go")},
                      {"range", Json::parse(R"({"start": {"line": 6, "character": 0},
                                                "end": {"line": 6, "character": 4}})")}};
  const Json shown = execute(*cl, "zorvantic.show.nav.chooser",
                             Json::array({Json("Implementations"), Json::array({item})}));
  EXPECT_EQ(shown.value("result", Json("missing")), Json(nullptr)) << shown.dump();
  EXPECT_EQ(cl->server_requests("qelvish/show-chooser").size(), 1u);
  EXPECT_TRUE(cl->server_requests("qelvish/navigate").empty());
  // Still serving.
  EXPECT_TRUE(cl->call("workspace/symbol", Json({{"query", "x"}})).contains("result"));
}

TEST(Delivery, NavigationShortcutThroughTheChooser) {
  const Module m(kFiles);
  auto cl = start(m, {}, /*samples=*/false);
  // The editor's extension gets the shortcuts that hand it a lens command.
  action_record(*cl, m, "Zed struct", "Implement interface (zv)");
  const Json record = action_record(*cl, m, "Shape interface", "Show implementations (zv)");
  const Json done = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
  EXPECT_EQ(done.value("result", Json("missing")), Json(nullptr)) << done.dump();
  auto change = cl->wait_server_request("qelvish.go/apply-editor-based-change");
  ASSERT_TRUE(change);
  const Json op = (*change)["params"]["stateChanges"][0];
  ASSERT_EQ(op["type"], "ExecuteCmd") << change->dump();
  EXPECT_EQ(op["name"], "zorvantic.show.nav.chooser");
  const Json args = op["args"];
  EXPECT_EQ(args[0], "Implementations");
  ASSERT_EQ(args[1].size(), 2u);
  EXPECT_EQ(args[1][0]["label"], "$(symbol-class)alpha");
  EXPECT_EQ(args[1][1]["label"], "$(symbol-class)Zed");

  // The editor runs the client command; the user picks Zed.
  cl->set_reply("qelvish/show-chooser", reply_result(Json::array({args[1][1]})));
  const Json picked = execute(*cl, "zorvantic.show.nav.chooser", args);
  EXPECT_EQ(picked.value("result", Json("missing")), Json(nullptr)) << picked.dump();
  auto chooser = cl->server_requests("qelvish/show-chooser");
  ASSERT_EQ(chooser.size(), 1u);
  EXPECT_EQ(chooser[0]["params"]["title"], "Implementations");
  EXPECT_EQ(chooser[0]["params"]["items"][1]["desc"], "(example.com/m/a)");
  auto nav = cl->wait_server_request("qelvish/navigate");
  ASSERT_TRUE(nav);
  EXPECT_EQ((*nav)["params"]["url"], m.uri("a/a.go"));
  EXPECT_EQ((*nav)["params"]["selectRange"]["start"]["line"], 6);
}

TEST(Delivery, NavigationShortcutForAStandardEditor) {
  // Without the custom requests the server shows the chooser itself as a message request.
  const Module m(kFiles);
  LspClientOptions o;
  o.custom_methods = {};
  o.replies["window/showMessageRequest"] = reply_result({{"title", "Zed (example.com/m/a)"}});
  auto cl = start(m, o, /*samples=*/false);
  const Json record = action_record(*cl, m, "Shape interface", "Show implementations (zv)");
  const Json done = execute(*cl, "zorvantic.execute-code-cmd", Json::array({record}));
  EXPECT_EQ(done.value("result", Json("missing")), Json(nullptr)) << done.dump();
  // Shortcuts that lead to a dialogue run the server's command, whose dialogue the server runs.
  const Json pos = m.pos("a/a.go", "Zed struct", 0, 1);
  const Json offered =
      cl->call("textDocument/codeAction",
               Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                     {"range", {{"start", pos}, {"end", pos}}},
                     {"context", {{"diagnostics", Json::array()}, {"triggerKind", 1}}}}));
  std::map<std::string, std::string> commands;  // title -> command
  for (const Json& a : offered.value("result", Json::array()))
    commands[a["title"]] = a["command"]["command"];
  EXPECT_EQ(commands["Show methods (zv)"], "zorvantic.execute-code-cmd");
  EXPECT_EQ(commands["Implement interface (zv)"], "zorvantic.impl.intfc");
  EXPECT_EQ(commands["Move... (zv)"], "zorvantic.move.decl");

  auto asked = cl->wait_server_request("window/showMessageRequest");
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["params"]["actions"], Json::parse(R"js([{"title": "alpha (example.com/m/a)"},
                         {"title": "Zed (example.com/m/a)"}])js"));
  // The pick is opened the standard way.
  auto shown = cl->wait_server_request("window/showDocument");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["params"]["uri"], m.uri("a/a.go"));
  EXPECT_EQ((*shown)["params"]["selection"]["start"]["line"], 6);
  EXPECT_TRUE(cl->server_requests("qelvish/navigate").empty());
  EXPECT_TRUE(cl->server_requests("qelvish.go/apply-editor-based-change").empty());
  EXPECT_TRUE(cl->server_requests("qelvish/show-chooser").empty());
}

}  // namespace
}  // namespace qelvish::test::delivery_e2e
