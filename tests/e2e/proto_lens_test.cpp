// Code lenses of `.proto` documents through the server binary, on the fixture module whose Go
// code protoc generated (go/lang_server/lenses/tests/testdata/pbfix): opening a document gives its
// lenses, editing it updates them, deleting the generated Go file takes its targets away.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/lsp_client.hpp"

namespace qelvish::test::proto_lens_e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture =
    fs::path(QELVISH_SOURCE_DIR) / "go/lang_server/lenses/tests/testdata/pbfix";

class Workspace {
 public:
  Workspace() {
    std::string tmpl = (fs::temp_directory_path() / "qelvish-e2e-pb-XXXXXX").string();
    path_ = fs::canonical(mkdtemp(tmpl.data()));
    fs::copy(kFixture, path_, fs::copy_options::recursive);
    write("go.mod", "module example.com/pbfix\n\ngo 1.19\n");
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel) << text;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path_ / rel);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void remove(const std::string& rel) const { fs::remove(path_ / rel); }
  std::string uri(const std::string& rel = "") const {
    return "file://" + (rel.empty() ? path_ : path_ / rel).string();
  }

 private:
  fs::path path_;
};

Json lens_config() {
  return {{"codeLens",
           {{"proto", {{"goto", {{"type", true}}}, {"go", {{"refs", true}, {"impls", true}}}}}}}};
}

// Waits until every task queued so far has run on the state thread.
void settle(LspClient& cl) {
  Json r = cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
}

// title -> the lines it sits on, for the lenses of one document.
std::multimap<std::string, int> lenses(LspClient& cl, const std::string& uri) {
  Json r = cl.call("textDocument/codeLens", Json({{"textDocument", {{"uri", uri}}}}));
  std::multimap<std::string, int> out;
  EXPECT_TRUE(r.contains("result")) << r.dump();
  if (!r.contains("result") || r["result"].is_null()) return out;
  for (const Json& l : r["result"])
    out.emplace(l["command"]["title"].get<std::string>(), l["range"]["start"]["line"].get<int>());
  return out;
}

int line_of(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

bool has(const std::multimap<std::string, int>& ls, const std::string& title, int line) {
  auto [b, e] = ls.equal_range(title);
  for (auto it = b; it != e; ++it)
    if (it->second == line) return true;
  return false;
}

TEST(ProtoLenses, OpenEditAndDeleteTheGeneratedCode) {
  Workspace ws;
  LspClient cl({.config = lens_config()});
  cl.initialize(LspClient::initialize_params({ws.uri()}));
  cl.initialized();
  ASSERT_TRUE(cl.notification("qelvish.go/mods-synced"));

  const std::string rel = "api/greeter.proto";
  const std::string uri = ws.uri(rel);
  std::string text = ws.read(rel);
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", "proto"}, {"version", 1}, {"text", text}}}}));

  auto ls = lenses(cl, uri);
  // 12 messages and 3 enums with one "go ty" each; each of the 2 services a server and a client
  // interface.
  EXPECT_EQ(ls.count("go ty"), 15u);
  EXPECT_EQ(ls.count("go server ty"), 2u);
  EXPECT_EQ(ls.count("go client ty"), 2u);
  EXPECT_TRUE(has(ls, "go ty", line_of(text, "message HelloRequest")));
  EXPECT_TRUE(has(ls, "go server ty", line_of(text, "service greeter_svc")));
  // server/server.go calls SayHello twice through the client.
  EXPECT_TRUE(has(ls, "2 go client refs", line_of(text, "rpc SayHello")));
  // The service and each of its rpcs count the Go types implementing the server interface.
  const auto impl_lines = [&] {
    std::set<int> out;
    for (const auto& [title, line] : ls)
      if (title.ends_with("go server impl") || title.ends_with("go server impls")) out.insert(line);
    return out;
  };
  EXPECT_TRUE(impl_lines().contains(line_of(text, "service Greeter {")));
  EXPECT_TRUE(impl_lines().contains(line_of(text, "rpc Chat")));
  EXPECT_TRUE(impl_lines().contains(line_of(text, "service greeter_svc")));

  // A message added at the top (and its Go type, as regeneration would add it) moves every lens
  // down one line and gets lenses of its own.
  const std::string added = "message Added {}\n";
  const std::size_t at = text.find("message HelloRequest");
  text.insert(at, added);
  ws.write("api/added.go", "package api\n\ntype Added struct{}\n");
  cl.notify("workspace/didChangeWatchedFiles",
            Json({{"changes", Json::array({{{"uri", ws.uri("api/added.go")}, {"type", 1}}})}}));
  cl.notify("textDocument/didChange", Json({{"textDocument", {{"uri", uri}, {"version", 2}}},
                                            {"contentChanges", Json::array({{{"text", text}}})}}));
  ls = lenses(cl, uri);
  EXPECT_EQ(ls.count("go ty"), 16u);
  EXPECT_TRUE(has(ls, "go ty", line_of(text, "message Added")));
  EXPECT_TRUE(has(ls, "go ty", line_of(text, "message HelloRequest")));
  EXPECT_TRUE(has(ls, "no go refs", line_of(text, "message Added")));

  // Without the generated messages only the service interfaces are left.
  ws.remove("api/greeter.pb.go");
  cl.notify(
      "workspace/didChangeWatchedFiles",
      Json({{"changes", Json::array({{{"uri", ws.uri("api/greeter.pb.go")}, {"type", 3}}})}}));
  ls = lenses(cl, uri);
  EXPECT_EQ(ls.count("go ty"), 1u);  // Added, still in added.go
  EXPECT_FALSE(has(ls, "go ty", line_of(text, "message HelloRequest")));
  EXPECT_EQ(ls.count("go server ty"), 2u);
  EXPECT_EQ(cl.null_id_responses().size(), 0u);
}

// A `.proto` file whose go_package names no package of the workspace, and one outside every
// folder, get no lenses and no error.
TEST(ProtoLenses, NoPackageNoLensesNoError) {
  Workspace ws;
  LspClient cl({.config = lens_config()});
  cl.initialize(LspClient::initialize_params({ws.uri()}));
  cl.initialized();
  ASSERT_TRUE(cl.notification("qelvish.go/mods-synced"));
  for (const std::string& uri :
       {ws.uri("ghost/ghost.proto"), std::string("file:///nowhere/x.proto")}) {
    cl.notify(
        "textDocument/didOpen",
        Json(
            {{"textDocument",
              {{"uri", uri}, {"languageId", "proto"}, {"version", 1}, {"text", "message X {}"}}}}));
    Json r = cl.call("textDocument/codeLens", Json({{"textDocument", {{"uri", uri}}}}));
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_TRUE(r["result"].is_null()) << uri;
  }
  settle(cl);
  EXPECT_TRUE(cl.server_requests("window/showMessage").empty());
  EXPECT_FALSE(cl.notification("window/showMessage", nullptr, 200ms));
}

}  // namespace
}  // namespace qelvish::test::proto_lens_e2e
