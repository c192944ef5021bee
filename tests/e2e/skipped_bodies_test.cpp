// A package with a file past the syntax-only size, whose function bodies the server keeps
// unparsed, beside a small file: no code action is offered in the huge file, and every edit a
// refactoring would make to it is refused as a whole with -32803 and a message the user reads:
// a code command run from the small file (renaming receivers of methods declared in the huge
// file) and a folder rename whose import rewrite reaches the huge file.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::skipped_bodies_e2e {
namespace {

constexpr const char* kRefused = "big.go is larger than 10 MB: refactorings don't change it";

// One line comment of 11 MB makes the file huge and stays one token, cheap to parse.
std::string big_text() {
  return "package a\n\nimport (\n\t\"fmt\"\n\n\t\"example.com/m/b\"\n)\n\nvar _ = b.V\n\n"
         "type T struct{ x int }\n\n// " +
         std::string(std::size_t{11} << 20, 'x') +
         "\nfunc (big *T) Big() int { fmt.Println(); return big.x }\n";
}

const std::map<std::string, std::string>& files() {
  static const std::map<std::string, std::string> kFiles = {
      {"go.mod", "module example.com/m\n\ngo 1.19\n"},
      {"a/big.go", big_text()},
      {"a/small.go", "package a\n\nfunc (t *T) Small() int { return t.x }\n"},
      {"b/b.go", "package b\n\nvar V = 1\n"},
  };
  return kFiles;
}

Json action_params(const Module& m, const std::string& rel, const Json& pos) {
  return {{"textDocument", {{"uri", m.uri(rel)}}},
          {"range", {{"start", pos}, {"end", pos}}},
          {"context", {{"diagnostics", Json::array()}, {"triggerKind", 1}}}};
}

void expect_refused(LspClient& cl, const Json& answer) {
  ASSERT_TRUE(answer.contains("error")) << answer.dump().substr(0, 500);
  EXPECT_EQ(answer["error"]["code"], -32803);
  EXPECT_EQ(answer["error"]["message"], kRefused);
  EXPECT_TRUE(cl.notification("window/showMessage",
                              [](const Json& p) { return p.value("message", "") == kRefused; }));
}

TEST(SkippedBodies, NoRefactoringChangesTheHugeFile) {
  const Module m(files());
  LspClientOptions o;
  o.config = Json::parse(R"({"unusedImportsEnabled": true, "updateImportsOnRename": true})");
  LspClient cl(o);
  cl.initialize(LspClient::initialize_params({m.uri()}));
  cl.initialized();
  EXPECT_TRUE(
      cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}})).contains("result"));

  // Nothing is offered in the huge file, closed and open (an unused import there would read as
  // one only because the body that uses it was skipped).
  const Json in_big = m.pos("a/big.go", "\"fmt\"", 0, 1);
  for (bool opened : {false, true}) {
    if (opened)
      cl.notify("textDocument/didOpen", Json({{"textDocument",
                                               {{"uri", m.uri("a/big.go")},
                                                {"languageId", "go"},
                                                {"version", 1},
                                                {"text", files().at("a/big.go")}}}}));
    const Json r = cl.call("textDocument/codeAction", action_params(m, "a/big.go", in_big));
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_TRUE(r["result"].is_null() || r["result"].empty()) << opened << r["result"].dump();
  }

  // Syncing receiver names from the small file would rename `big` in the huge file, whose
  // body (the receiver's uses) the server never read.
  const Json offered = cl.call("textDocument/codeAction",
                               action_params(m, "a/small.go", m.pos("a/small.go", "t *T")));
  std::optional<Json> sync;
  for (const Json& a : offered.value("result", Json::array()))
    if (a["command"]["arguments"][0].value("id", "") == "sync.receiver.names") sync = a;
  ASSERT_TRUE(sync) << offered.dump();
  expect_refused(cl, cl.call("workspace/executeCommand",
                             Json({{"command", (*sync)["command"]["command"]},
                                   {"arguments", (*sync)["command"]["arguments"]}})));
  EXPECT_TRUE(cl.server_requests("workspace/applyEdit").empty());

  // Renaming the folder of package b rewrites its import everywhere, the huge file included.
  expect_refused(
      cl,
      cl.call("workspace/willRenameFiles",
              Json({{"files", Json::array({{{"oldUri", m.uri("b")}, {"newUri", m.uri("c")}}})}})));
  // A rename that leaves the huge file alone still answers its edits.
  const Json plain = cl.call(
      "workspace/willRenameFiles",
      Json({{"files",
             Json::array({{{"oldUri", m.uri("a/small.go")}, {"newUri", m.uri("a/small2.go")}}})}}));
  EXPECT_TRUE(plain.contains("result")) << plain.dump();
  EXPECT_TRUE(cl.running());
}

}  // namespace
}  // namespace qelvish::test::skipped_bodies_e2e
