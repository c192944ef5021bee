// "Analyze duplicates" through the server binary: the duplicate diagnostics it hands to the
// editor carry the document version they were computed on, so that sent back with a later code
// action request they are not dropped as stale, and "Replace duplicate" is offered.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::duplicates_e2e {
namespace {

const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go",
     "package a\n\nfunc f(a, b int) int {\n\tx := a + b\n\ty := a + b\n\treturn x + y\n}\n"},
};

Json action_params(const Module& m, const Json& range, Json diags) {
  return {{"textDocument", {{"uri", m.uri("a/a.go")}}},
          {"range", range},
          {"context", {{"diagnostics", std::move(diags)}, {"triggerKind", 1}}}};
}

std::optional<Json> titled(const Json& answer, const std::string& prefix) {
  if (!answer.contains("result") || !answer["result"].is_array()) return std::nullopt;
  for (const Json& a : answer["result"])
    if (a.value("title", "").starts_with(prefix)) return a;
  return std::nullopt;
}

TEST(Duplicates, TheAnalysisDiagnosticsComeBackWithTheirVersion) {
  const Module m(kFiles);
  LspClientOptions o;
  // The duplicate commands are of the internal group.
  o.config = Json{{"internal", true}};
  auto cl = std::make_unique<LspClient>(o);
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  cl->notify("textDocument/didOpen", Json({{"textDocument",
                                            {{"uri", m.uri("a/a.go")},
                                             {"languageId", "go"},
                                             {"version", 5},
                                             {"text", kFiles.at("a/a.go")}}}}));
  const Json at = m.pos("a/a.go", "x := a + b");
  const Json analyze = cl->call("textDocument/codeAction",
                                action_params(m, {{"start", at}, {"end", at}}, Json::array()));
  const std::optional<Json> offer = titled(analyze, "Analyze duplicates");
  ASSERT_TRUE(offer) << analyze.dump();
  const Json done =
      cl->call("workspace/executeCommand", Json{{"command", (*offer)["command"]["command"]},
                                                {"arguments", (*offer)["command"]["arguments"]}});
  EXPECT_TRUE(done.contains("result")) << done.dump();
  auto change = cl->wait_server_request("qelvish.go/apply-editor-based-change");
  ASSERT_TRUE(change);
  Json diag;
  for (const Json& s : (*change)["params"]["stateChanges"])
    if (s["type"] == "AddDiagnostic") diag = s["diag"];
  ASSERT_TRUE(diag.is_object()) << change->dump();
  EXPECT_EQ(diag["data"][1], 5) << diag.dump();

  // The editor sends the diagnostic back with a request at its place: the replacement is offered.
  const Json replace =
      cl->call("textDocument/codeAction", action_params(m, diag["range"], Json::array({diag})));
  EXPECT_TRUE(titled(replace, "Replace duplicate")) << replace.dump();
}

}  // namespace
}  // namespace qelvish::test::duplicates_e2e
