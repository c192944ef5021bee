// Code actions through the server binary built with the sample commands (upper-case the name at
// the cursor; fail while offering; fail when run; echo the diagnostics sent back): offers at a
// cursor with and without diagnostics, titles with and without full mode, executing an action
// through workspace/executeCommand, the stale-version answer, refused arguments, and failures
// of commands that leave the server running and count as no fatal error.

#include <gtest/gtest.h>

#include <map>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test {
namespace {

// Each test drives a real server process: start launches it on a temporary module and completes
// the handshake, open hands it the source text, and a codeAction request yields actions. The
// record under an action's command.arguments[0] goes back unchanged or altered through execute,
// and the answer, the server's own requests and its telemetry are checked. The same text is on
// disk and in the opened document, so positions taken from the module also hold for the document.
// The os import is left unused on purpose, because the diagnostics test needs that finding.
const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go", "package a\n\nimport \"os\"\n\nvar abc = 1\n\nfunc f() int { return abc }\n"},
};

std::unique_ptr<LspClient> start(const Module& m, bool full_lsp = false) {
  LspClientOptions o;
  o.binary = std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls-code-cmds";
  if (full_lsp)
    o.env["FULL_LSP"] = "";
  else
    o.env["FULL_LSP"] = std::nullopt;
  // Without this setting the diagnostics test would have no unused import finding to wait for and
  // send back.
  o.config = Json::parse(R"({"unusedImportsEnabled": true})");
  auto cl = std::make_unique<LspClient>(o);
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  // Renaming no files changes nothing, so this serves as a round trip: start returns only after
  // the server has answered a request sent behind initialized.
  Json r = cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  EXPECT_TRUE(r.contains("result")) << r.dump();
  return cl;
}

// The version given here comes back as doc_ver in the offered records, and execution compares it
// with the document's current version.
void open(LspClient& cl, const Module& m, const std::string& rel, int version) {
  cl.notify("textDocument/didOpen", Json({{"textDocument",
                                           {{"uri", m.uri(rel)},
                                            {"languageId", "go"},
                                            {"version", version},
                                            {"text", kFiles.at(rel)}}}}));
}

// The range is empty, with start equal to end, as for a bare cursor. Trigger 2 is the protocol's
// automatic request and 1 an explicit one; nullopt leaves the member out altogether.
Json action_params(const Module& m, const Json& pos, Json diags = Json::array(),
                   std::optional<int> trigger = 2) {
  Json ctx = {{"diagnostics", std::move(diags)}};
  if (trigger) ctx["triggerKind"] = *trigger;
  return {{"textDocument", {{"uri", m.uri("a/a.go")}}},
          {"range", {{"start", pos}, {"end", pos}}},
          {"context", ctx}};
}

// The sample commands' actions of an answer (the settings' own commands left out).
std::vector<Json> sample_actions(const Json& answer) {
  std::vector<Json> out;
  // An error answer has no result and gives an empty list. Every offered action must carry a
  // command whose first argument has a string id, since the filter reads it unchecked.
  for (const Json& a : answer.value("result", Json::array()))
    if (a["command"]["arguments"][0]["id"].get<std::string>().starts_with("test."))
      out.push_back(a);
  return out;
}

std::vector<std::string> titles(const std::vector<Json>& actions) {
  std::vector<std::string> out;
  for (const Json& a : actions) out.push_back(a["title"]);
  return out;
}

// The pointer leads into the caller's vector, so that vector must outlive it and stay unchanged. A
// title that is not there gives null.
const Json* find_title(const std::vector<Json>& actions, const std::string& title) {
  for (const Json& a : actions)
    if (a["title"] == title) return &a;
  return nullptr;
}

Json execute(LspClient& cl, const Json& record) {
  return cl.call("workspace/executeCommand", Json({{"command", "zorvantic.execute-code-cmd"},
                                                   {"arguments", Json::array({record})}}));
}

TEST(CodeActions, OfferedAtTheCursorAndExecuted) {
  const Module m(kFiles);
  auto cl = start(m);
  open(*cl, m, "a/a.go", 3);
  const Json pos = m.pos("a/a.go", "abc = 1", 0, 1);
  const Json answer = cl->call("textDocument/codeAction", action_params(m, pos));
  const std::vector<Json> actions = sample_actions(answer);
  // In registration order; what the failing command offered before failing stays.
  EXPECT_EQ(titles(actions),
            (std::vector<std::string>{"Upper-case name (zv)", "Offered before failing (zv)",
                                      "Fail when run (zv)"}));
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0]["kind"], "refactor.rewrite");
  // An empty kind and a missing kind are different answers: this action has the member with an
  // empty string, the next one lacks it.
  EXPECT_EQ(actions[1]["kind"], "");
  EXPECT_FALSE(actions[2].contains("kind"));
  // A disabled action still carries its command, which the last test uses to run it and get the
  // failure.
  EXPECT_EQ(actions[2]["disabled"], Json({{"reason", "it always fails"}}));
  const Json& cmd = actions[0]["command"];
  EXPECT_EQ(cmd["title"], "Upper-case name (zv)");
  EXPECT_EQ(cmd["command"], "zorvantic.execute-code-cmd");
  const Json record = cmd["arguments"][0];
  // The record keeps the bare title; the suffix is added only to the titles shown to the user.
  EXPECT_EQ(record["title"], "Upper-case name");
  // This flag and the doc_ver below are what the stale run at the end of this test depends on.
  EXPECT_EQ(record["check_ver"], true);
  EXPECT_EQ(record["doc_ver"], 3);
  EXPECT_EQ(record["postfix"], false);
  EXPECT_EQ(record["range_start"], record["range_end"]);
  // The failing command is reported once.
  auto failed = cl->notification("telemetry/event", [](const Json& n) {
    return n.value("event", "") == "error.code-actions.provide";
  });
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["params"]["data"], Json({{"ids", {"test.fails.offering"}}}));

  // An explicitly invoked request offers the same, with types; so does a request that does not
  // say how it was triggered (editors that predate the trigger kind ask only when the user does).
  std::vector<std::string> typed = titles(actions);
  // The automatic request above did not offer this title, so its presence shows that the trigger
  // kind reached the commands.
  typed.push_back("Types known (zv)");
  EXPECT_EQ(titles(sample_actions(
                cl->call("textDocument/codeAction", action_params(m, pos, Json::array(), 1)))),
            typed);
  EXPECT_EQ(titles(sample_actions(cl->call("textDocument/codeAction",
                                           action_params(m, pos, Json::array(), std::nullopt)))),
            typed);

  // Executing: the edit travels as an editor-based change, the request answers null.
  const Json done = execute(*cl, record);
  // The fallback string tells an answer without a result, such as an error, from one whose result
  // is null.
  EXPECT_EQ(done.value("result", Json("missing")), Json(nullptr)) << done.dump();
  auto change = cl->wait_server_request("qelvish.go/apply-editor-based-change");
  ASSERT_TRUE(change);
  const Json params = (*change)["params"];
  // The edits lie under changes.changes.<uri>. A missing step falls back to an empty value of size
  // 0, so the size check fails with the dump printed instead of the lookup throwing.
  const Json edits = params.value("changes", Json::object())
                         .value("changes", Json::object())
                         .value(m.uri("a/a.go"), Json());
  ASSERT_EQ(edits.size(), 1u) << params.dump();
  EXPECT_EQ(edits[0]["newText"], "var ABC = 1\n");
  EXPECT_EQ(params["stateChanges"][0]["type"], "SetSelection");
  // The event name is the feature prefix followed by the command's id, test.upper.ident.
  auto ran = cl->notification("telemetry/event", [](const Json& n) {
    return n.value("event", "") == "feature.code-action.test.upper.ident";
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ((*ran)["params"]["data"]["ok"], true);
  EXPECT_TRUE((*ran)["params"]["data"]["ms"].is_number());

  // The document changed since the action was offered: -32801, nothing applied.
  cl->notify("textDocument/didChange",
             Json({{"textDocument", {{"uri", m.uri("a/a.go")}, {"version", 4}}},
                   {"contentChanges", Json::array({{{"text", kFiles.at("a/a.go") + "\n"}}})}}));
  // The record still says version 3 while the document is at 4. The new text only gains a final
  // line break, so the recorded range still fits and the version alone causes the refusal.
  const Json stale = execute(*cl, record);
  EXPECT_EQ(stale["error"]["code"], -32801) << stale.dump();
  EXPECT_EQ(stale["error"]["message"], "execute_code_cmd: doc version mismatch");
  // The one request counted is from the successful run, so the stale run sent none.
  EXPECT_EQ(cl->server_requests("qelvish.go/apply-editor-based-change").size(), 1u);
}

TEST(CodeActions, DiagnosticsSentBackReachTheCommands) {
  const Module m(kFiles);
  auto cl = start(m);
  open(*cl, m, "a/a.go", 1);
  // Empty lists for the file are passed over; the wait ends at the first publication that has a
  // finding.
  auto published = cl->notification("textDocument/publishDiagnostics", [&](const Json& n) {
    return n.value("uri", "") == m.uri("a/a.go") && !n.value("diagnostics", Json::array()).empty();
  });
  ASSERT_TRUE(published);
  Json diags = (*published)["params"]["diagnostics"];
  const Json pos = m.pos("a/a.go", "\"os\"");
  // Returns just the titles made from diagnostics, so the other sample actions offered at this
  // position do not disturb the comparisons.
  auto echoed = [&](const Json& sent) {
    std::vector<std::string> out;
    for (const std::string& t :
         titles(sample_actions(cl->call("textDocument/codeAction", action_params(m, pos, sent)))))
      if (t.starts_with("Diagnostic")) out.push_back(t);
    return out;
  };
  EXPECT_EQ(echoed(diags), (std::vector<std::string>{"Diagnostic unused.import (zv)"}));
  EXPECT_TRUE(echoed(Json::array()).empty());
  // Another source, or a payload of another version of the document: not passed on.
  Json foreign = diags;
  // Each variant is a copy with one member changed, so that member alone explains why nothing is
  // echoed.
  foreign[0]["source"] = "other";
  EXPECT_TRUE(echoed(foreign).empty());
  Json stale = diags;
  stale[0]["data"][1] = 7;
  EXPECT_TRUE(echoed(stale).empty());
}

TEST(CodeActions, FullModeTitlesHaveNoSuffix) {
  const Module m(kFiles);
  auto cl = start(m, /*full_lsp=*/true);
  open(*cl, m, "a/a.go", 1);
  const Json answer =
      cl->call("textDocument/codeAction", action_params(m, m.pos("a/a.go", "abc = 1")));
  const std::vector<Json> actions = sample_actions(answer);
  ASSERT_FALSE(actions.empty()) << answer.dump();
  // Here the shown title equals the record's title, whereas the default mode adds the suffix to
  // the shown one.
  EXPECT_EQ(actions[0]["title"], "Upper-case name");
  EXPECT_EQ(actions[0]["command"]["arguments"][0]["title"], "Upper-case name");
}

TEST(CodeActions, RefusedArgumentsAndFailingCommandsLeaveTheServerRunning) {
  const Module m(kFiles);
  auto cl = start(m);
  open(*cl, m, "a/a.go", 1);
  const Json pos = m.pos("a/a.go", "abc = 1");
  const std::vector<Json> actions =
      sample_actions(cl->call("textDocument/codeAction", action_params(m, pos)));
  const Json* upper = find_title(actions, "Upper-case name (zv)");
  const Json* failing = find_title(actions, "Fail when run (zv)");
  // Both pointers are dereferenced below, so a missing action has to end the test here.
  ASSERT_TRUE(upper && failing);
  const Json record = (*upper)["command"]["arguments"][0];

  struct Row {
    std::string name;
    Json record;
    int code;
    std::string message;
  };
  // Every copy starts as a valid record and gets one wrong member, so each refusal has a single
  // cause.
  Json bad_data = record, unknown = record, no_node = record, wrong_kind = record, range = record;
  bad_data["data"] = "7";
  unknown["id"] = "test.no.such.command";
  // The type is right, a number, but the small file has no node with this id, so the lookup fails
  // and not the parsing.
  no_node["data"] = 4000000;
  wrong_kind["data"] = 0;
  // 1u << 30 is 1073741824, while the text is 65 bytes long; range_start stays valid.
  range["range_end"] = 1u << 30;
  // Refused arguments answer -32602, and a command that fails while running answers -32603. The
  // wrong_kind record is tested apart because only the start of its message is compared.
  const Row rows[] = {
      {"bad data", bad_data, -32602,
       "raw_code_cmd: failed from_value: invalid type: string \"7\", expected a node id (u32)"},
      {"unknown id", unknown, -32602, "code_cmd_registry: can't find action"},
      {"no node", no_node, -32602, "can't find a node by id"},
      {"not a record", Json("x"), -32602,
       "execute_code_cmd: bad argument: invalid type: expected struct CodeCmdData"},
      {"range off the text", range, -32602, "execute_code_cmd: the range lies off the document"},
      {"fails when run", (*failing)["command"]["arguments"][0], -32603, "test: broken run"},
  };
  // Many times over: contained failures never add up to the end of the server.
  for (int i = 0; i < 4; ++i)
    for (const Row& r : rows) {
      // Four rounds of six rows make 24 failing requests to the same server process.
      const Json a = execute(*cl, r.record);
      EXPECT_EQ(a["error"]["code"], r.code) << r.name << ": " << a.dump();
      EXPECT_EQ(a["error"]["message"], r.message) << r.name;
    }
  // The node id 0 names a node, but not an identifier.
  const Json wrong = execute(*cl, wrong_kind);
  EXPECT_EQ(wrong["error"]["code"], -32602);
  EXPECT_TRUE(wrong["error"]["message"].get<std::string>().starts_with("Can't cast to Id (was "))
      << wrong.dump();
  // Each of these requests also runs the command that fails while offering, and must still give
  // the full three actions.
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(sample_actions(cl->call("textDocument/codeAction", action_params(m, pos))).size(),
              3u);

  // A record that names a member twice is refused before anything runs.
  const std::string dup = record.dump();
  // substr(1) drops the record's opening brace, so the added id stands before the record's own:
  // {"id":"test.upper.ident",...,"id":"test.upper.ident",...}. Both values are equal, so only the
  // repetition can be the reason for refusal.
  const std::string twice = "{\"id\":\"test.upper.ident\"," + dup.substr(1);
  // A Json object cannot hold the same member twice, so the message is written by hand.
  // Content-Length counts the bytes of the body alone, without the header and the blank line.
  cl->send_raw([&] {
    const std::string body = R"({"jsonrpc":"2.0","id":9999,"method":"workspace/executeCommand",)"
                             R"("params":{"command":"zorvantic.execute-code-cmd","arguments":[)" +
                             twice + "]}}";
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }());
  // The raw message bypasses call, so its answer is fetched by the id written in the body, which
  // must not clash with the ids of the client's own requests.
  auto refused = cl->response(9999);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["error"]["code"], -32602) << refused->dump();

  EXPECT_TRUE(cl->running());
  for (const Exchange& e : cl->exchange())
    if (e.from_server && e.msg.value("method", "") == "telemetry/event") {
      // A contained failure may be reported under other event names, but not as a panic.
      EXPECT_NE(e.msg["params"]["event"], "error.panic") << e.msg.dump();
    }
  // A last round trip shows that the server still answers requests, beyond the process merely
  // being alive.
  EXPECT_EQ(cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}))
                .value("result", Json("missing")),
            Json(nullptr));
}

}  // namespace
}  // namespace qelvish::test
