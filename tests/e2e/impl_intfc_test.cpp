// Implement interface through the server binary: the "impl..." lens, its command with the chooser
// answered by the client, and the stubs arriving through the editor's edit request; the same with
// an editor that declares no custom methods (standard message request and workspace/applyEdit),
// and a dismissed chooser.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::impl_intfc_e2e {
namespace {

// hash is imported nowhere (nor by the standard-library packages the server loads up front):
// choosing one of its interfaces activates it first.
const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go", "package a\n\ntype Server struct{}\n\ntype Alias = struct{}\n\nfunc helper() {}\n"},
};

const Json kConfig = Json::parse(R"({"codeLens": {"implIntfc": true}})");

struct Session {
  Module m{kFiles};
  std::unique_ptr<LspClient> cl;

  explicit Session(LspClientOptions opts) {
    opts.config = kConfig;
    cl = std::make_unique<LspClient>(std::move(opts));
    Json params = LspClient::initialize_params({m.uri()});
    // The standard message request, the chooser of editors without the custom one.
    params["capabilities"]["window"] = {{"showMessage", Json::object()}};
    cl->initialize(params);
    cl->initialized();
  }

  // The "impl..." lens of the file's type Server.
  Json lens() {
    Json r = cl->call("textDocument/codeLens", Json{{"textDocument", {{"uri", m.uri("a/a.go")}}}});
    Json found;
    for (const Json& l : r.value("result", Json::array()))
      if (l["command"]["title"] == "impl...") {
        EXPECT_TRUE(found.is_null()) << "one lens only: " << r.dump();
        found = l;
      }
    EXPECT_FALSE(found.is_null()) << r.dump();
    return found;
  }
  Json run(const Json& l) {
    return cl->call("workspace/executeCommand", Json{{"command", l["command"]["command"]},
                                                     {"arguments", l["command"]["arguments"]}});
  }
  // The first request of `method` the server makes within the wait; null when none comes.
  Json wait_request(const std::string& method, std::chrono::milliseconds wait = kWait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      auto reqs = cl->server_requests(method);
      if (!reqs.empty()) return reqs.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Json();
  }
};

const Json kReadCloser = Json::array({Json{{"name", "ReadCloser"}, {"path", "io"}}});
const Json kHash = Json::array({Json{{"name", "Hash"}, {"path", "hash"}}});

TEST(ImplIntfcE2e, LensCommandChooserAndEdit) {
  LspClientOptions opts;
  opts.replies["qelvish/show-chooser"] = reply_result(kHash);
  Session s(std::move(opts));
  const Json l = s.lens();
  EXPECT_EQ(l["command"]["command"], "zorvantic.impl.intfc");
  EXPECT_EQ(l["command"]["arguments"], Json::array({s.m.uri("a/a.go"), "Server"}));
  EXPECT_EQ(l["range"]["start"], (Json{{"line", 2}, {"character", 5}}));

  const Json r = s.run(l);
  EXPECT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
  const auto choosers = s.cl->server_requests("qelvish/show-chooser");
  ASSERT_EQ(choosers.size(), 1u);
  bool listed = false;
  for (const Json& item : choosers[0]["params"]["items"])
    listed = listed || item["value"] == kHash[0];
  EXPECT_TRUE(listed);

  const Json edit = s.wait_request("qelvish.go/apply-editor-based-change");
  ASSERT_FALSE(edit.is_null());
  const std::string text = edit["params"].dump();
  EXPECT_NE(text.find("func (s *Server) Write(p []byte) (n int, err error) {"), std::string::npos)
      << text;
  EXPECT_NE(text.find("func (s *Server) Sum(b []byte) []byte {"), std::string::npos) << text;
  EXPECT_TRUE(s.cl->server_requests("workspace/applyEdit").empty());
  // The package was activated for the stubs.
  EXPECT_NE(s.cl->stderr_text().find("impl_intfc: activating the package hash"), std::string::npos)
      << s.cl->stderr_text();
}

TEST(ImplIntfcE2e, EditorWithoutCustomMethods) {
  LspClientOptions opts;
  opts.custom_methods = {};
  opts.replies["window/showMessageRequest"] = reply_result(Json{{"title", "ReadCloser (io)"}});
  Session s(std::move(opts));
  const Json r = s.run(s.lens());
  EXPECT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
  EXPECT_TRUE(s.cl->server_requests("qelvish/show-chooser").empty());

  const Json edit = s.wait_request("workspace/applyEdit");
  ASSERT_FALSE(edit.is_null());
  const std::string text = edit["params"].dump();
  EXPECT_NE(text.find("func (s *Server) Close() error {"), std::string::npos) << text;
  EXPECT_TRUE(s.cl->server_requests("qelvish.go/apply-editor-based-change").empty());
}

TEST(ImplIntfcE2e, DismissedChooserChangesNothing) {
  for (const bool error : {false, true}) {
    SCOPED_TRACE(error ? "error answer" : "null answer");
    LspClientOptions opts;
    opts.replies["qelvish/show-chooser"] =
        error ? reply_error(-32800, "cancelled") : reply_result(nullptr);
    Session s(std::move(opts));
    const Json r = s.run(s.lens());
    EXPECT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
    EXPECT_TRUE(
        s.wait_request("qelvish.go/apply-editor-based-change", std::chrono::milliseconds(500))
            .is_null());
    EXPECT_TRUE(s.cl->server_requests("workspace/applyEdit").empty());
    EXPECT_TRUE(s.cl->running());
  }
}

}  // namespace
}  // namespace qelvish::test::impl_intfc_e2e
