// Files of the standard library and of the module cache, opened in the server of the module that
// led there, as an editor opens them after a jump to a definition: the server answers navigation
// in them as in the module's own files, publishes no inspections for them whatever the settings,
// and a workspace folder that the editor adds for the standard library makes nothing of it the
// workspace's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/mod_cache.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::library_files_e2e {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/app\n\ngo 1.19\n"},
    {"main.go",
     "package main\n\nimport (\n\t\"strings\"\n\n\t\"example.com/greet\"\n)\n\nfunc main() "
     "{\n\tprintln(len(strings.Fields(\"a b\")), len(greet.Hello(\"c\")))\n\tundefinedThing()\n}"
     "\n"}};

// Every inspection the README's set-ups switch on: the standard library has findings for several
// of them (unhandled errors, unused writes).
Json every_inspection() {
  return Json::parse(R"({
    "brokenRefsEnabled": true, "unusedImportsEnabled": true, "deprRefsEnabled": true,
    "shadowInspectionEnabled": true, "unreachableStmtsEnabled": true,
    "unusedWritesEnabled": true, "unhandledErrorsEnabled": true,
    "iterableExprStmtsEnabled": true, "checkEmptyIntfcsEnabled": true,
    "checkRedundantParensEnabled": true, "go": {"checks": true}})");
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A file outside the module: its URI as the server names it (links resolved) and its text.
struct LibFile {
  std::string uri;
  std::string text;
  explicit LibFile(const fs::path& p)
      : uri("file://" + fs::canonical(p).string()), text(read_text(p)) {}
  // The protocol position of `needle` plus `delta` characters (the files are ASCII).
  Json pos(const std::string& needle, int delta = 0) const {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos) return Json({{"line", 0}, {"character", 0}});
    const std::size_t line_start = text.rfind('\n', at) + 1;  // npos + 1 == 0
    return Json({{"line", std::count(text.begin(), text.begin() + at, '\n')},
                 {"character", at - line_start + delta}});
  }
  Json doc_pos(const std::string& needle, int delta = 0) const {
    return Json({{"textDocument", {{"uri", uri}}}, {"position", pos(needle, delta)}});
  }
  // A location in this file as "line:character".
  std::string at(const std::string& needle) const {
    Json p = pos(needle);
    return std::to_string(p["line"].get<int>()) + ":" + std::to_string(p["character"].get<int>());
  }
};

std::string where(const Json& loc) {
  return loc.value("uri", "") + "#" + std::to_string(loc["range"]["start"]["line"].get<int>()) +
         ":" + std::to_string(loc["range"]["start"]["character"].get<int>());
}

void open(LspClient& cl, const std::string& uri, const std::string& text, int version = 1) {
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", "go"}, {"version", version}, {"text", text}}}}));
}

std::function<bool(const Json&)> for_uri(const std::string& uri, std::size_t at_least = 0) {
  return [uri, at_least](const Json& p) {
    return p.value("uri", "") == uri && p.value("diagnostics", Json::array()).size() >= at_least;
  };
}

// Waits until every task queued so far has run on the state thread.
void settle(LspClient& cl) {
  Json r = cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
}

class LibraryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_support::goroot_src().empty()) GTEST_SKIP() << "no Go toolchain";
    const std::string mod_dir = m_.uri().substr(std::string("file://").size());
    const std::string said = test_support::add_cached_dep(
        mod_dir, cache_.path("cache"), cache_.path("work"), test_support::greet_dep());
    ASSERT_EQ(said, "");
    LspClientOptions opts{.env = {{"FULL_LSP", "1"}}, .config = every_inspection()};
    for (const auto& [name, value] : test_support::mod_cache_vars(cache_.path("cache")))
      opts.env[name] = value;
    cl_ = std::make_unique<LspClient>(std::move(opts));
    cl_->initialize(LspClient::initialize_params({m_.uri()}));
    cl_->initialized();
    open(*cl_, m_.uri("main.go"), kFiles.at("main.go"));
    ASSERT_TRUE(
        cl_->notification("textDocument/publishDiagnostics", for_uri(m_.uri("main.go"), 1)));
  }

  // The one location a definition request answers.
  std::string definition(const Json& params) {
    Json r = cl_->call("textDocument/definition", params);
    const Json& res = r.value("result", Json());
    const Json loc = res.is_array() && res.size() == 1 ? res[0] : res;
    if (!loc.is_object()) return "no single location: " + r.dump();
    return where(loc);
  }

  void change(const std::string& uri, const std::string& text) {
    cl_->notify("textDocument/didChange",
                Json({{"textDocument", {{"uri", uri}, {"version", ++version_}}},
                      {"contentChanges", {{{"text", text}}}}}));
  }

  // No diagnostics for `uris`: the module's own file is checked again after them (with a second
  // finding), and by then nothing came for them, nor comes a while later.
  void expect_no_diagnostics(const std::vector<std::string>& uris) {
    change(m_.uri("main.go"), kFiles.at("main.go") + "\nfunc f() { otherThing() }\n");
    ASSERT_TRUE(
        cl_->notification("textDocument/publishDiagnostics", for_uri(m_.uri("main.go"), 2)));
    std::this_thread::sleep_for(600ms);
    settle(*cl_);
    for (const std::string& u : uris)
      EXPECT_FALSE(cl_->notification("textDocument/publishDiagnostics", for_uri(u), 100ms)) << u;
  }

  Module m_{kFiles};
  int version_ = 1;
  TempDir cache_;
  std::unique_ptr<LspClient> cl_;
};

TEST_F(LibraryFiles, NavigationAnsweredAndNoInspections) {
  const LibFile strings(test_support::goroot_src() + "/strings/strings.go");
  const LibFile graphic(test_support::goroot_src() + "/unicode/graphic.go");
  const LibFile greet(cache_.path("cache/example.com/greet@v1.0.0/greet.go"));

  // The jumps out of the module land in the library, named with links resolved.
  EXPECT_EQ(definition(m_.doc_pos("main.go", "Fields")),
            strings.uri + "#" + strings.at("Fields(s string) []string"));
  EXPECT_EQ(definition(m_.doc_pos("main.go", "Hello")), greet.uri + "#" + greet.at("Hello(s"));

  // The editor opens what it jumped to, in the same server.
  open(*cl_, strings.uri, strings.text);
  open(*cl_, greet.uri, greet.text);
  struct Nav {
    const char* what;
    const LibFile& in;
    std::string needle;
    std::string want;
  };
  const Nav navs[] = {
      {"a call in the same library file", strings, "FieldsFunc(s, unicode.IsSpace)",
       strings.uri + "#" + strings.at("FieldsFunc(s string, f func")},
      {"into another standard package", strings, "IsSpace)\n",
       graphic.uri + "#" + graphic.at("IsSpace(r rune) bool")},
      {"from the module cache into the standard library", greet, "Fields(s)",
       strings.uri + "#" + strings.at("Fields(s string) []string")},
  };
  for (const Nav& n : navs) EXPECT_EQ(definition(n.in.doc_pos(n.needle)), n.want) << n.what;

  // References of a library function: its declaration and its calls in the module and in the
  // dependency.
  Json params = strings.doc_pos("Fields(s string) []string");
  params["context"] = {{"includeDeclaration", true}};
  Json refs = cl_->call("textDocument/references", params);
  std::set<std::string> found;
  for (const Json& loc : refs.value("result", Json::array())) found.insert(where(loc));
  for (const std::string& want :
       {strings.uri + "#" + strings.at("Fields(s string) []string"),
        m_.uri("main.go") + "#" + std::to_string(m_.pos("main.go", "Fields")["line"].get<int>()) +
            ":" + std::to_string(m_.pos("main.go", "Fields")["character"].get<int>()),
        greet.uri + "#" + greet.at("Fields(s)")})
    EXPECT_TRUE(found.contains(want)) << want << " in " << refs.dump();

  // Signature help inside a call of the library file.
  Json sig = cl_->call("textDocument/signatureHelp",
                       strings.doc_pos("FieldsFunc(s, unicode.IsSpace)", 11));
  EXPECT_EQ(sig.value("/result/signatures/0/label"_json_pointer, ""),
            "(s string, f func(rune) bool) []string")
      << sig.dump();

  expect_no_diagnostics({strings.uri, greet.uri});
}

TEST_F(LibraryFiles, StandardLibraryFolderAddedStaysALibrary) {
  const LibFile strings(test_support::goroot_src() + "/strings/strings.go");
  // The standard library's folder as a second workspace folder, named as `go env` names it and
  // with links resolved.
  const std::string src = "file://" + test_support::goroot_src();
  const std::string canonical_src = "file://" + fs::canonical(test_support::goroot_src()).string();
  Json added = Json::array({{{"uri", src}, {"name", "src"}}});
  if (canonical_src != src) added.push_back({{"uri", canonical_src}, {"name", "src"}});
  cl_->notify("workspace/didChangeWorkspaceFolders",
              Json({{"event", {{"added", added}, {"removed", Json::array()}}}}));
  open(*cl_, strings.uri, strings.text);
  EXPECT_EQ(definition(strings.doc_pos("FieldsFunc(s, unicode.IsSpace)")),
            strings.uri + "#" + strings.at("FieldsFunc(s string, f func"));
  // The module stays the workspace: the library file is not checked, also after an edit.
  change(strings.uri, strings.text + "\nfunc f() { x := 1 }\n");
  expect_no_diagnostics({strings.uri});
}

}  // namespace
}  // namespace qelvish::test::library_files_e2e
