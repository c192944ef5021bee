// The protocol life cycle against the real binary: capabilities, registration, readiness,
// shutdown and exit statuses.

#include <gtest/gtest.h>

#include "tests/support/lsp_client.hpp"

namespace qelvish::test {
namespace {

// Builds the complete capabilities object, which the test compares by equality: a capability
// added, dropped or changed in the server fails until this table follows. Object keys compare in
// any order, but arrays do not, so the command list must keep the server's order. `full` only adds
// keys to the base set; it changes none of them.
Json expected_capabilities(bool full) {
  Json filter = {{"scheme", "file"}, {"pattern", {{"glob", "**"}}}};
  // The explicit `Json::array` makes `filters` a list holding one object, without relying on how a
  // one-element brace list is read. The same value serves all four file operations below.
  Json fops = {{"filters", Json::array({filter})}};
  Json caps = {
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"willSave", true}, {"willSaveWaitUntil", false}}},
      {"completionProvider", {{"triggerCharacters", {"."}}}},
      {"codeActionProvider", {{"resolveProvider", true}}},
      {"codeLensProvider", Json::object()},
      {"executeCommandProvider",
       {{"commands",
         {"zorvantic.execute-code-cmd", "zorvantic.show.refs", "zorvantic.show.impls",
          "zorvantic.show.method.intfcs", "zorvantic.show.ty.intfcs", "zorvantic.show.ty.methods",
          "zorvantic.show.pack.imports", "zorvantic.show.nav.chooser",
          "zorvantic.analyze.unused.in.file", "zorvantic.analyze.unused.in.path",
          "zorvantic.analyze.unused.in.ws", "zorvantic.impl.intfc", "zorvantic.move.decl",
          "zorvantic.change.sign", "zorvantic.nav.to.ext.tgt", "zorvantic.go.test"}}}},
      {"workspace",
       {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}},
        {"fileOperations",
         {{"didCreate", fops}, {"didRename", fops}, {"willRename", fops}, {"didDelete", fops}}}}},
      {"inlineValueProvider", true},
      {"inlayHintProvider", true},
  };
  if (full) {
    caps["selectionRangeProvider"] = true;
    caps["signatureHelpProvider"] = {{"triggerCharacters", {".", "(", ","}},
                                     {"retriggerCharacters", {","}}};
    caps["definitionProvider"] = true;
    caps["referencesProvider"] = true;
    caps["workspaceSymbolProvider"] = {{"resolveProvider", true}};
    caps["documentFormattingProvider"] = true;
    caps["documentRangeFormattingProvider"] = true;
  }
  return caps;
}

TEST(Lifecycle, InitializeAnnouncesExactlyTheCapabilities) {
  // The presence of FULL_LSP decides, not its value: even "0" and "false" are expected to give the
  // full set, and so is an empty string. `nullopt` is the only case that expects the reduced one,
  // so it must stay distinct from "".
  struct Case {
    const char* name;
    std::optional<std::string> full_lsp;
    bool full;
  } cases[] = {
      {"unset", std::nullopt, false},
      {"empty", "", true},
      {"zero", "0", true},
      {"false", "false", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LspClient cl({.env = {{"FULL_LSP", c.full_lsp}}});
    Json res = cl.initialize();
    EXPECT_EQ(res["capabilities"], expected_capabilities(c.full)) << res["capabilities"].dump(1);
    EXPECT_EQ(res["serverInfo"], Json({{"name", "zorvantic-ls"}, {"version", "v.0.1.0"}}));
    // Together with the two comparisons above, this rules out any further key in the result.
    EXPECT_EQ(res.size(), 2u) << res.dump();
    cl.initialized();
    // The predicate picks the ready event by name, since other telemetry may arrive on the same
    // method.
    auto ready = cl.notification(
        "telemetry/event", [](const Json& p) { return p.value("event", "") == "system.ls.ready"; });
    ASSERT_TRUE(ready) << "no system.ls.ready";
    const Json& data = (*ready)["params"]["data"];
    EXPECT_EQ(data["fullLsp"], c.full);
    // The JSON parser keeps non-negative integers as unsigned, so a negative number or a fraction
    // fails here.
    EXPECT_TRUE(data["in"].is_number_unsigned()) << data.dump();
    EXPECT_TRUE(data["ram"].is_number() || data["ram"].is_null()) << data.dump();
  }
}

// Each block starts its own server, because the exit status can be read only once per process. The
// expected status is 0 when a shutdown was accepted after initialize, and 1 otherwise, whether the
// session ends by `exit` or by end of input.
TEST(Lifecycle, ExitStatuses) {
  {
    SCOPED_TRACE("shutdown then exit");
    LspClient cl;
    cl.initialize();
    cl.initialized();
    Json r = cl.call("shutdown");
    // Comparing the whole message excludes additional members such as `error`. The id is copied
    // from the answer itself, so it is not what this line checks.
    EXPECT_EQ(r, Json({{"jsonrpc", "2.0"}, {"id", r["id"]}, {"result", nullptr}}));
    cl.notify("exit");
    EXPECT_EQ(cl.wait_exit(), 0);
  }
  {
    SCOPED_TRACE("exit alone");
    LspClient cl;
    cl.initialize();
    cl.notify("exit");
    EXPECT_EQ(cl.wait_exit(), 1);
  }
  {
    SCOPED_TRACE("shutdown before initialize, then exit");
    LspClient cl;
    Json r = cl.call("shutdown", nullptr);
    // -32002 is the protocol's "server not initialized" code. A shutdown refused this way does not
    // count, which is why the exit below still gives 1.
    EXPECT_EQ(r["error"]["code"], -32002);
    EXPECT_EQ(r["error"]["message"], "lsp: not initialized");
    cl.notify("exit");
    EXPECT_EQ(cl.wait_exit(), 1);
  }
  {
    SCOPED_TRACE("initialize, shutdown and exit in one write: every answer is written first");
    LspClient cl;
    // Frames a message by hand so that three of them can be joined into one write. Content-Length
    // counts the bytes of the body, which is what `size()` returns, and excludes the header and
    // the blank line.
    auto frame = [](const Json& m) {
      const std::string b = m.dump();
      return "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
    };
    cl.send_raw(frame({{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", LspClient::initialize_params()}}) +
                frame({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}) +
                frame({{"jsonrpc", "2.0"}, {"method", "exit"}}));
    // The process has ended before the answers are looked up, so one still unwritten at exit would
    // be missing below.
    EXPECT_EQ(cl.wait_exit(), 0);
    auto init = cl.response(1);
    ASSERT_TRUE(init);
    EXPECT_TRUE((*init)["result"].contains("capabilities"));
    auto down = cl.response(2);
    ASSERT_TRUE(down);
    EXPECT_EQ((*down)["result"], nullptr);
  }
  {
    SCOPED_TRACE("end of input after shutdown");
    LspClient cl;
    cl.initialize();
    cl.call("shutdown");
    // Input closes with no `exit` sent, so the server has to end by itself; the earlier shutdown
    // makes the status 0.
    cl.close_input();
    EXPECT_EQ(cl.wait_exit(), 0);
  }
  {
    SCOPED_TRACE("end of input without shutdown");
    LspClient cl;
    cl.initialize();
    cl.close_input();
    EXPECT_EQ(cl.wait_exit(), 1);
  }
}

TEST(Lifecycle, RegistersWatchedFilesThenStarts) {
  LspClient cl;
  cl.initialize();
  // Until `initialized` the state thread holds tasks back: the request waits.
  auto early = cl.request("qelvish/ping", Json({{"x", 1}}));
  // Sent after the ping but before `initialized`, and kept by its handle so that the same request
  // can be checked twice: unanswered now, answered later.
  auto held =
      cl.request("textDocument/codeLens", Json({{"textDocument", {{"uri", "file:///a.go"}}}}));
  EXPECT_FALSE(cl.response(held, 300ms)) << "answered before the state thread started";
  // The ping is answered while the other request waits, so the silence above comes from the hold
  // and not from a server that has stopped responding.
  EXPECT_EQ((*cl.response(early))["result"], Json({{"x", 1}}));
  cl.initialized();
  auto reg = cl.wait_server_request("client/registerCapability");
  ASSERT_TRUE(reg);
  const Json& r = (*reg)["params"]["registrations"][0];
  EXPECT_EQ(r["id"], "file-watching-reg");
  EXPECT_EQ(r["method"], "workspace/didChangeWatchedFiles");
  EXPECT_TRUE(r["registerOptions"]["watchers"].is_array());
  // The original request is answered without being sent again: it was queued, not dropped.
  auto ans = cl.response(held);
  ASSERT_TRUE(ans);
  EXPECT_EQ((*ans)["result"], nullptr);
}

TEST(Lifecycle, RefusedOrImpossibleRegistrationStillStarts) {
  {
    SCOPED_TRACE("editor refuses the registration");
    LspClient cl({.refuse_registration = true});
    cl.initialize();
    cl.initialized();
    EXPECT_TRUE(cl.wait_server_request("client/registerCapability"));
    // An answer here shows that tasks run although the registration was refused; a server waiting
    // for a successful registration would leave this call hanging.
    Json r =
        cl.call("textDocument/inlayHint", Json({{"textDocument", {{"uri", "file:///a.go"}}},
                                                {"range",
                                                 {{"start", {{"line", 0}, {"character", 0}}},
                                                  {"end", {{"line", 1}, {"character", 0}}}}}}));
    EXPECT_EQ(r["result"], nullptr) << r.dump();
  }
  {
    SCOPED_TRACE("editor without dynamic registration of watched files");
    LspClient cl;
    Json p = LspClient::initialize_params();
    // Without this key the client does not declare support for watched files, so the server has
    // nothing to register with.
    p["capabilities"]["workspace"].erase("didChangeWatchedFiles");
    cl.initialize(p);
    cl.initialized();
    // Waiting for readiness comes first: checked any earlier, an empty list of registrations could
    // just mean that the server had not got that far.
    EXPECT_TRUE(cl.notification("telemetry/event", [](const Json& p) {
      return p.value("event", "") == "system.ls.ready";
    }));
    EXPECT_TRUE(cl.server_requests("client/registerCapability").empty());
  }
}

TEST(Lifecycle, SecondInitializeIsRefusedAndTheFirstStays) {
  LspClient cl;
  cl.initialize();
  Json r = cl.call("initialize", LspClient::initialize_params());
  ASSERT_TRUE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["error"]["message"], "lsp: already initialized") << r.dump();
  cl.initialized();
  // The ping returns its params unchanged, here a bare number, which shows that the refused second
  // initialize left the session working.
  EXPECT_EQ(cl.call("qelvish/ping", Json(5))["result"], 5);
  cl.initialized();  // a second `initialized` must not upset the state thread
  EXPECT_EQ(cl.call("textDocument/codeLens",
                    Json({{"textDocument", {{"uri", "file:///a.go"}}}}))["result"],
            nullptr);
  // Counted after the lens request has been answered, so that the second `initialized` has had its
  // chance to register again; a repeated start would make this 2.
  EXPECT_EQ(cl.server_requests("client/registerCapability").size(), 1u);
}

TEST(Lifecycle, InitializeWithoutParams) {
  LspClient cl;
  // The call carries no params and is refused with -32602, JSON-RPC's invalid params code. Such a
  // failure must not count as the first initialize, or the valid one below would meet the "already
  // initialized" refusal.
  Json r = cl.call("initialize");
  EXPECT_EQ(r["error"]["code"], -32602);
  EXPECT_EQ(r["error"]["message"], "service: invalid param for request initialize");
  // Still usable afterwards.
  cl.initialize();
}

}  // namespace
}  // namespace qelvish::test
