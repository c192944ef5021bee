// Changing a signature through the server binary: the "signature..." lens, the dialogue answered
// by the client (a button, the input box, apply), the edits of the declaration and its calls in
// two packages arriving in one edit request, and the refusals answered as -32803 with their
// reason (shown to the user, logged at info) with no edit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::change_sign_e2e {
namespace {

const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go",
     "package a\n\nfunc F(a int, b string) string { return b }\n\nfunc Use() string { return "
     "F(1, \"x\") }\n\nfunc G(a int) {}\n\nvar g = G\n\nfunc V(a int, xs ...int) int { return a + "
     "len(xs) }\n"},
    {"b/b.go",
     "package b\n\nimport \"example.com/m/a\"\n\nvar nValue int\n\nfunc B() string { return "
     "a.F(2, \"y\") }\n"},
};

class ChangeSignE2e : public ::testing::Test {
 protected:
  void start(LspClientOptions opts) {
    m = std::make_unique<Module>(kFiles);
    opts.config = Json::parse(R"({"codeLens": {"change": {"sign": true}}})");
    cl = std::make_unique<LspClient>(std::move(opts));
    cl->initialize(LspClient::initialize_params({m->uri()}));
    cl->initialized();
  }
  Json lens_of(const std::string& name) {
    Json r = cl->call("textDocument/codeLens", Json{{"textDocument", {{"uri", m->uri("a/a.go")}}}});
    EXPECT_TRUE(r.contains("result")) << r.dump();
    for (const Json& l : r.value("result", Json::array()))
      if (l["command"]["title"] == "signature..." && l["command"]["arguments"][1]["name"] == name)
        return l;
    ADD_FAILURE() << "no signature lens over " << name << " in " << r.dump();
    return Json();
  }
  Json run(const Json& lens) {
    return cl->call("workspace/executeCommand", Json{{"command", lens["command"]["command"]},
                                                     {"arguments", lens["command"]["arguments"]}});
  }

  std::unique_ptr<Module> m;
  std::unique_ptr<LspClient> cl;
};

LspClientOptions scripted() {
  LspClientOptions o;
  o.replies["qelvish/new-chooser"] = reply_result(5);
  // Delete a (its trash button), add a parameter, apply.
  o.replies["qelvish/show-chooser"] = reply_sequence(
      {Json::array({Json{{"ToggleItem", 0}}}), Json::array({"NewParams"}), Json::array({"Apply"})});
  o.replies["qelvish/show-input"] = reply_result("n int");
  o.replies["qelvish.go/apply-editor-based-change"] = reply_result(Json{{"applied", true}});
  return o;
}

TEST_F(ChangeSignE2e, DialogueChangesDeclarationAndCalls) {
  start(scripted());
  Json r = run(lens_of("F"));
  ASSERT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();

  auto shown = cl->server_requests("qelvish/show-chooser");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0]["params"]["title"], "Change Signature");
  EXPECT_EQ(shown[0]["params"]["id"], 5);
  EXPECT_EQ(shown[0]["params"]["items"][0]["label"], "$(symbol-variable) a");
  EXPECT_EQ(shown[1]["params"]["items"][0]["detail"], "[DELETE]");
  EXPECT_EQ(shown[2]["params"]["items"][2]["detail"], "[NEW]");
  ASSERT_EQ(cl->server_requests("qelvish/show-input").size(), 1u);
  EXPECT_EQ(cl->server_requests("qelvish/close-chooser").size(), 1u);

  auto changes = cl->server_requests("qelvish.go/apply-editor-based-change");
  ASSERT_EQ(changes.size(), 1u);
  const std::string sent = changes[0]["params"].dump();
  EXPECT_NE(sent.find("func F(b string, n int) string"), std::string::npos) << sent;
  EXPECT_NE(sent.find("F(\\\"x\\\", nValue)"), std::string::npos) << sent;
  EXPECT_NE(sent.find("a.F(\\\"y\\\", nValue)"), std::string::npos) << sent;
  EXPECT_NE(sent.find(m->uri("b/b.go")), std::string::npos) << sent;
  auto done = cl->notification("telemetry/event", [](const Json& n) {
    return n.value("event", "") == "feature.change.sign";
  });
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["params"]["data"]["pack"], 2);
}

// A change the code does not allow is refused as the user's information: -32803 with the reason,
// shown with window/showMessage, logged at info (never as an error), and no edit is sent.
TEST_F(ChangeSignE2e, RefusalAndDismissalSendNoEdit) {
  start(scripted());
  struct Row {
    const char* what;
    const char* fn;
    std::vector<Json> lists;  // the dialogue's answers, in order
    const char* input;        // a new parameter typed in the input box
    std::string reason;
  };
  const Row rows[] = {
      {"a function used as a value",
       "G",
       {Json::array({Json{{"ToggleItem", 0}}}), Json::array({"Apply"})},
       "",
       "G is used as a value"},
      {"a dropped parameter used in the body",
       "F",
       {Json::array({Json{{"ToggleItem", 1}}}), Json::array({"Apply"})},
       "",
       "the parameter b is used in the body"},
      {"a new parameter named as an old one",
       "F",
       {Json::array({"NewParams"}), Json::array({"Apply"})},
       "a int",
       "the function already has a parameter a"},
      {"a parameter after the variadic one",
       "V",
       {Json::array({"NewParams"}), Json::array({"Apply"})},
       "n int",
       "the variadic parameter must stay the last one"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cl->set_reply("qelvish/show-chooser", reply_sequence(r.lists));
    cl->set_reply("qelvish/show-input", reply_result(r.input));
    Json got = run(lens_of(r.fn));
    ASSERT_TRUE(got.contains("error")) << got.dump();
    EXPECT_EQ(got["error"]["code"], -32803);
    const std::string msg = got["error"]["message"];
    EXPECT_NE(msg.find(r.reason), std::string::npos) << msg;
    EXPECT_TRUE(cl->notification("window/showMessage", [&](const Json& p) {
      return p.value("message", "") == msg;
    })) << msg;
    // Logged at info: the line that holds the reason.
    std::istringstream log(cl->stderr_text());
    std::string line;
    while (std::getline(log, line) && line.find(r.reason) == std::string::npos) {
    }
    EXPECT_NE(line.find(" info "), std::string::npos) << line;
  }
  EXPECT_TRUE(cl->server_requests("qelvish.go/apply-editor-based-change").empty());

  // The chooser answered with an error: dismissed, null, nothing sent.
  cl->set_reply("qelvish/show-chooser", reply_error(-32603, "the chooser broke"));
  Json r = run(lens_of("F"));
  ASSERT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
  EXPECT_TRUE(cl->server_requests("qelvish.go/apply-editor-based-change").empty());
  EXPECT_TRUE(cl->server_requests("workspace/applyEdit").empty());
}

// The methods the README's eglot set-up declares: the strings of its `:qelvishMethods` vector.
std::vector<std::string> eglot_methods() {
  std::ifstream in(std::filesystem::path(QELVISH_SOURCE_DIR) / "README.md");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string readme = ss.str();
  const std::size_t section = readme.find("\n### Emacs\n");
  const std::size_t at = readme.find(":qelvishMethods [", section);
  if (section == std::string::npos || at == std::string::npos) return {};
  const std::string list = readme.substr(at, readme.find(']', at) - at);
  std::vector<std::string> out;
  const std::regex quoted("\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
       it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// eglot's JSON-RPC hands a request's params to its handler as a property list: params that are
// no object nor array (a bare number) fail there, and the editor answers -32603. A dialogue for
// the README's eglot set-up sends only what it declared, each with params eglot reads, and its
// end raises no error on either side.
TEST_F(ChangeSignE2e, TheEglotSetUpGetsOnlyRequestsItReads) {
  LspClientOptions o = scripted();
  o.custom_methods = eglot_methods();
  ASSERT_FALSE(o.custom_methods.empty()) << "no qelvishMethods in the README's Emacs section";
  for (const std::string& method : o.custom_methods) {
    ServerReplyFn reply = o.replies.contains(method) ? o.replies[method] : reply_result(nullptr);
    o.replies[method] = [reply](const Json& req) {
      const Json params = req.value("params", Json());
      if (!params.is_null() && !params.is_object() && !params.is_array())
        return Json{{"error", {{"code", -32603}, {"message", "Internal error"}}}};
      return reply(req);
    };
  }
  start(std::move(o));
  Json r = run(lens_of("F"));
  ASSERT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
  EXPECT_EQ(cl->server_requests("qelvish.go/apply-editor-based-change").size(), 1u);
  for (const Exchange& x : cl->exchange()) {
    if (!x.from_server || !x.msg.contains("id") || !x.msg.contains("method")) continue;
    const Json params = x.msg.value("params", Json());
    EXPECT_TRUE(params.is_null() || params.is_object() || params.is_array()) << x.msg.dump();
  }
  const std::string log = cl->stderr_text();
  EXPECT_EQ(log.find("failed to close chooser"), std::string::npos) << log;
}

}  // namespace
}  // namespace qelvish::test::change_sign_e2e
