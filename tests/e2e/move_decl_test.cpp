// Moving a declaration through the server binary: the "move..." lens, the dialogue answered by
// the client, the edits arriving through the client's edit request (or workspace/applyEdit when
// the client has no custom requests), and what happens when the client answers with errors.

#include <gtest/gtest.h>

#include <set>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::move_decl_e2e {
namespace {

const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go",
     "package a\n\nfunc Helper() int { return 1 }\n\nfunc Use() int { return Helper() }\n"},
    {"a/b.go", "package a\n\nvar B = 2\n"},
};

const Json kMoveLens = Json::parse(R"({"codeLens": {"move": {"decl": true}}})");

// Answers a chooser list with the value of the entry labelled `label`.
ServerReplyFn pick(std::string label) {
  return [label](const Json& req) {
    for (const Json& it : req["params"]["items"])
      if (it["label"] == label) return Json{{"result", Json::array({it["value"]})}};
    ADD_FAILURE() << "no entry " << label << " in " << req.dump();
    return Json{{"result", nullptr}};
  };
}

class MoveDeclE2e : public ::testing::Test {
 protected:
  // `show_message_request`: the client also takes window/showMessageRequest.
  void start(LspClientOptions opts, bool show_message_request = false) {
    m = std::make_unique<Module>(kFiles);
    opts.config = kMoveLens;
    cl = std::make_unique<LspClient>(std::move(opts));
    Json params = LspClient::initialize_params({m->uri()});
    if (show_message_request)
      params["capabilities"]["window"]["showMessage"] = {
          {"messageActionItem", {{"additionalPropertiesSupport", true}}}};
    cl->initialize(params);
    cl->initialized();
  }
  // The "move..." lens over Helper.
  Json helper_lens() {
    Json r = cl->call("textDocument/codeLens", Json{{"textDocument", {{"uri", m->uri("a/a.go")}}}});
    EXPECT_TRUE(r.contains("result")) << r.dump();
    for (const Json& l : r.value("result", Json::array()))
      if (l["command"]["title"] == "move..." && l["command"]["arguments"][1]["name"] == "Helper")
        return l;
    ADD_FAILURE() << "no move lens over Helper in " << r.dump();
    return Json();
  }
  Json run(const Json& lens) {
    return cl->call("workspace/executeCommand", Json{{"command", lens["command"]["command"]},
                                                     {"arguments", lens["command"]["arguments"]}});
  }
  // The URIs a workspace edit or an editor-based change touches with at least one edit.
  std::set<std::string> touched(const Json& edit) {
    std::set<std::string> out;
    if (edit.contains("documentChanges"))
      for (const Json& d : edit["documentChanges"])
        if (!d["edits"].empty()) out.insert(d["textDocument"]["uri"]);
    if (edit.contains("changes"))
      for (const auto& [u, edits] : edit["changes"].items())
        if (!edits.empty()) out.insert(u);
    return out;
  }

  std::unique_ptr<Module> m;
  std::unique_ptr<LspClient> cl;
};

TEST_F(MoveDeclE2e, MoveThroughTheDialogue) {
  LspClientOptions o;
  o.custom_methods.push_back("qelvish/navigate");
  o.replies["qelvish/new-chooser"] = reply_result(3);
  o.replies["qelvish/show-chooser"] = pick("$(file) b.go");
  o.replies["qelvish.go/apply-editor-based-change"] = reply_result(Json{{"applied", true}});
  start(std::move(o));
  Json r = run(helper_lens());
  ASSERT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();

  auto shown = cl->server_requests("qelvish/show-chooser");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["params"]["title"], "Move (1 item to move)");
  EXPECT_EQ(shown[0]["params"]["id"], 3);
  EXPECT_EQ(cl->server_requests("qelvish/close-chooser").size(), 1u);

  auto changes = cl->server_requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(touched(changes[0]["params"]["changes"]),
            (std::set<std::string>{m->uri("a/a.go"), m->uri("a/b.go")}));
  EXPECT_TRUE(cl->server_requests("workspace/applyEdit").empty());
  // The function arrives in b.go.
  std::string added;
  for (const Json& e : changes[0]["params"]["changes"]["changes"][m->uri("a/b.go")])
    added += e["newText"].get<std::string>();
  EXPECT_NE(added.find("func Helper() int { return 1 }"), std::string::npos) << added;

  // Then the editor goes to the moved function in b.go.
  auto nav = cl->server_requests("qelvish/navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0]["params"]["url"], m->uri("a/b.go"));
  auto done = cl->notification(
      "telemetry/event", [](const Json& n) { return n.value("event", "") == "feature.move.decl"; });
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["params"]["data"]["items"], 1);
  EXPECT_EQ((*done)["params"]["data"]["kind"], "Func");
}

TEST_F(MoveDeclE2e, CustomRequestsAnsweredWithErrorsMoveNothing) {
  LspClientOptions o;
  o.replies["qelvish/new-chooser"] = reply_result(3);
  o.replies["qelvish/show-chooser"] = reply_error(-32603, "the chooser broke");
  o.replies["qelvish.go/apply-editor-based-change"] = reply_error(-32603, "no edits today");
  start(std::move(o));
  Json r = run(helper_lens());
  // A chooser answered with an error is dismissed: null, the chooser closed, nothing sent.
  ASSERT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
  EXPECT_EQ(cl->server_requests("qelvish/close-chooser").size(), 1u);
  EXPECT_TRUE(cl->server_requests("qelvish.go/apply-editor-based-change").empty());
  EXPECT_TRUE(cl->server_requests("workspace/applyEdit").empty());

  // The list is picked, but the editor fails the edit: an error answer, no navigation.
  cl->set_reply("qelvish/show-chooser", pick("$(file) b.go"));
  r = run(helper_lens());
  EXPECT_TRUE(r.contains("error")) << r.dump();
  EXPECT_EQ(cl->server_requests("qelvish.go/apply-editor-based-change").size(), 1u);
  EXPECT_TRUE(cl->server_requests("qelvish/navigate").empty());
}

TEST_F(MoveDeclE2e, WithoutCustomRequestsEditsGoThroughApplyEdit) {
  LspClientOptions o;
  o.custom_methods = {};
  // The single choice falls back to window/showMessageRequest; its actions are the labels
  // without their icons.
  o.replies["window/showMessageRequest"] = [](const Json& req) {
    for (const Json& a : req["params"]["actions"])
      if (a["title"] == "b.go") return Json{{"result", a}};
    ADD_FAILURE() << req.dump();
    return Json{{"result", nullptr}};
  };
  o.replies["workspace/applyEdit"] = reply_result(Json{{"applied", true}});
  start(std::move(o), true);
  Json r = run(helper_lens());
  ASSERT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
  EXPECT_TRUE(cl->server_requests("qelvish/show-chooser").empty());
  EXPECT_TRUE(cl->server_requests("qelvish.go/apply-editor-based-change").empty());
  auto edits = cl->server_requests("workspace/applyEdit");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(touched(edits[0]["params"]["edit"]),
            (std::set<std::string>{m->uri("a/a.go"), m->uri("a/b.go")}));

  // An edit the editor does not apply is a failure.
  cl->set_reply("workspace/applyEdit", reply_result(Json{{"applied", false}}));
  r = run(helper_lens());
  EXPECT_TRUE(r.contains("error")) << r.dump();
}

}  // namespace
}  // namespace qelvish::test::move_decl_e2e
