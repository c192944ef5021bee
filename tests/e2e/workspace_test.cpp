// Workspaces as editors really hand them over, against the real binary: a folder reached through
// a symbolic link (documents opened under either name), a client that names its workspace only
// with rootUri or rootPath, a folder inside a module, a go command that fails (its own message
// reaches the editor, also as window/showMessage), folders the go command ignores, Go files
// outside the workspace's modules (the user is told why, once) and a command the server does
// not know.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::test {
namespace workspace_tests {
namespace {

namespace fs = std::filesystem;

const char* kMain =
    "package main\n\nimport (\n\t\"example.com/app/lib\"\n\t\"os\"\n)\n\n"
    "func main() {\n\tlib.F()\n\tmissing()\n}\n";
const char* kLib = "package lib\n\n// F does nothing.\nfunc F() {}\n";

void write_app(const TempDir& d, const std::string& dir) {
  d.write(dir + "/go.mod", "module example.com/app\n\ngo 1.19\n");
  d.write(dir + "/main.go", kMain);
  d.write(dir + "/lib/lib.go", kLib);
}

const Json kChecks = {{"brokenRefsEnabled", true}, {"unusedImportsEnabled", true}};

void open(LspClient& cl, const std::string& uri, const std::string& text) {
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
}

// The diagnostics ("line:message", lines from 1) of the first publication for `uri` that has
// any.
std::vector<std::string> diag_messages(LspClient& cl, const std::string& uri) {
  auto n = cl.notification("textDocument/publishDiagnostics", [&](const Json& p) {
    return p.value("uri", "") == uri && !p["diagnostics"].empty();
  });
  std::vector<std::string> out;
  if (!n) return out;
  for (const Json& d : (*n)["params"]["diagnostics"])
    out.push_back(std::to_string(d["range"]["start"]["line"].get<int>() + 1) + ":" +
                  d.value("message", ""));
  std::sort(out.begin(), out.end());
  return out;
}

// Waits until every task queued so far has run on the state thread.
void settle(LspClient& cl) {
  Json r = cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
}

bool any_contains(const std::vector<std::string>& v, const std::string& part) {
  return std::any_of(v.begin(), v.end(),
                     [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

Json position_of(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  int line = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n') ++line, start = i + 1;
  return Json({{"line", line}, {"character", at - start}});
}

TEST(Workspace, ThroughASymlinkEveryNameWorksAndAnswersKeepTheEditorsUri) {
  TempDir d;
  write_app(d, "real");
  fs::create_directory_symlink(d.path("real"), d.path("link"));
  LspClient cl({.config = kChecks});
  cl.initialize(LspClient::initialize_params({d.uri("link")}));
  cl.initialized();
  // Opened under its real name (as an editor that resolves links does) and under the link.
  const std::string main_uri = d.uri("real/main.go");
  const std::string lib_uri = d.uri("link/lib/lib.go");
  open(cl, main_uri, kMain);
  open(cl, lib_uri, kLib);
  const std::vector<std::string> msgs = diag_messages(cl, main_uri);
  EXPECT_TRUE(any_contains(msgs, "10:Unresolved Reference")) << ::testing::PrintToString(msgs);
  EXPECT_TRUE(any_contains(msgs, "5:Unused import")) << ::testing::PrintToString(msgs);
  EXPECT_TRUE(cl.notification("textDocument/publishDiagnostics",
                              [&](const Json& p) { return p.value("uri", "") == lib_uri; }));

  // Definition lands in the other document under the URI the editor opened it with.
  Json def =
      cl.call("textDocument/definition", Json({{"textDocument", {{"uri", main_uri}}},
                                               {"position", position_of(kMain, "F()")}}))["result"];
  const Json loc = def.is_array() ? def[0] : def;
  EXPECT_EQ(loc.value("uri", loc.value("targetUri", "")), lib_uri) << def.dump();
  // References from there list the use in the document opened under its real name.
  Json refs = cl.call("textDocument/references",
                      Json({{"textDocument", {{"uri", lib_uri}}},
                            {"position", position_of(kLib, "F()")},
                            {"context", {{"includeDeclaration", true}}}}))["result"];
  ASSERT_TRUE(refs.is_array() && refs.size() == 2u) << refs.dump();
  std::set<std::string> uris = {refs[0]["uri"], refs[1]["uri"]};
  EXPECT_EQ(uris, (std::set<std::string>{main_uri, lib_uri}));

  // Closing clears the document under its own name.
  cl.notify("textDocument/didClose", Json({{"textDocument", {{"uri", main_uri}}}}));
  EXPECT_TRUE(cl.notification("textDocument/publishDiagnostics", [&](const Json& p) {
    return p.value("uri", "") == main_uri && p["diagnostics"].empty() && !p.contains("version");
  }));
}

TEST(Workspace, APackageFolderLinkedIntoTheModuleIsOneOfItsPackages) {
  // lib is a link to a folder outside the module; the go command builds it as example.com/app/lib.
  const std::string lib_text =
      "package lib\n\n// F calls G.\nfunc F() { G() }\n\n// G is called.\nfunc G() { gone() }\n";
  for (const char* opened_as : {"app/lib/lib.go", "outside/lib/lib.go"}) {
    SCOPED_TRACE(opened_as);
    TempDir d;
    d.write("app/go.mod", "module example.com/app\n\ngo 1.19\n");
    d.write("app/main.go", kMain);
    d.write("outside/lib/lib.go", lib_text);
    fs::create_directory_symlink(d.path("outside/lib"), d.path("app/lib"));
    LspClient cl({.config = kChecks});
    cl.initialize(LspClient::initialize_params({d.uri("app")}));
    cl.initialized();
    const std::string main_uri = d.uri("app/main.go");
    const std::string lib_uri = d.uri(opened_as);
    open(cl, main_uri, kMain);
    open(cl, lib_uri, lib_text);
    // The file is checked as part of its package.
    const std::vector<std::string> msgs = diag_messages(cl, lib_uri);
    EXPECT_TRUE(any_contains(msgs, "7:Unresolved Reference")) << ::testing::PrintToString(msgs);
    // Definitions inside it and into it answer under the URI it was opened with.
    for (const auto& [uri, text, at] :
         {std::tuple{lib_uri, lib_text, std::string("G() }")},
          std::tuple{main_uri, std::string(kMain), std::string("F()")}}) {
      Json def = cl.call(
          "textDocument/definition",
          Json({{"textDocument", {{"uri", uri}}}, {"position", position_of(text, at)}}))["result"];
      ASSERT_FALSE(def.is_null()) << uri;
      const Json loc = def.is_array() ? def[0] : def;
      EXPECT_EQ(loc.value("uri", loc.value("targetUri", "")), lib_uri) << def.dump();
    }
  }
}

TEST(Workspace, RootUriOrRootPathNamesTheWorkspaceWhenFoldersAreAbsent) {
  struct Case {
    const char* name;
    std::function<void(Json&, const TempDir&)> set;
  } const cases[] = {
      {"rootUri", [](Json& p, const TempDir& d) { p["rootUri"] = d.uri("app"); }},
      {"rootUri with null folders",
       [](Json& p, const TempDir& d) {
         p["rootUri"] = d.uri("app");
         p["workspaceFolders"] = nullptr;
       }},
      {"rootPath",
       [](Json& p, const TempDir& d) {
         p["rootUri"] = nullptr;
         p["rootPath"] = d.path("app").string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    write_app(d, "app");
    LspClient cl({.config = kChecks});
    Json params = LspClient::initialize_params();
    c.set(params, d);
    cl.initialize(params);
    cl.initialized();
    auto mods = cl.notification("qelvish.go/mods-synced");
    ASSERT_TRUE(mods);
    EXPECT_EQ((*mods)["params"]["hasMods"], true);
    open(cl, d.uri("app/main.go"), kMain);
    EXPECT_TRUE(any_contains(diag_messages(cl, d.uri("app/main.go")), "10:Unresolved Reference"));
  }
}

TEST(Workspace, AFolderInsideAModuleLoadsThatModule) {
  TempDir d;
  write_app(d, "app");
  d.write("app/cmd/tool/tool.go",
          "package main\n\nimport \"example.com/app/lib\"\n\nfunc main() { lib.F(); nope() }\n");
  LspClient cl({.config = kChecks});
  cl.initialize(LspClient::initialize_params({d.uri("app/cmd/tool")}));
  cl.initialized();
  auto mods = cl.notification("qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["params"]["hasMods"], true);
  EXPECT_EQ((*mods)["params"]["syncSuccess"], true);
  const std::string uri = d.uri("app/cmd/tool/tool.go");
  const std::string text =
      "package main\n\nimport \"example.com/app/lib\"\n\nfunc main() { lib.F(); nope() }\n";
  open(cl, uri, text);
  EXPECT_TRUE(any_contains(diag_messages(cl, uri), "5:Unresolved Reference"));
  // A package of the module outside the folder is part of the project too.
  Json def = cl.call(
      "textDocument/definition",
      Json({{"textDocument", {{"uri", uri}}}, {"position", position_of(text, "F()")}}))["result"];
  const Json loc = def.is_array() ? def[0] : def;
  EXPECT_EQ(loc.value("uri", loc.value("targetUri", "")), d.uri("app/lib/lib.go")) << def.dump();
}

// As for the go command, testdata folders and folders named ".x" or "_x" hold no packages:
// nothing of them reaches workspace symbols.
TEST(Workspace, FoldersTheGoCommandIgnoresHoldNoPackages) {
  TempDir d;
  write_app(d, "app");
  d.write("app/testdata/td.go", "package td\n\nfunc InTestdata() {}\n");
  d.write("app/lib/testdata/x/x.go", "package x\n\nfunc InNestedTestdata() {}\n");
  d.write("app/_old/o.go", "package old\n\nfunc InUnderscore() {}\n");
  d.write("app/.hidden/h.go", "package hidden\n\nfunc InHidden() {}\n");
  LspClient cl;
  cl.initialize(LspClient::initialize_params({d.uri("app")}));
  cl.initialized();
  ASSERT_TRUE(cl.notification("qelvish.go/mods-synced"));
  auto names = [&](const std::string& query) {
    std::set<std::string> out;
    Json r = cl.call("workspace/symbol", Json({{"query", query}}))["result"];
    for (const Json& s : r.is_array() ? r : Json::array()) out.insert(s.value("name", ""));
    return out;
  };
  EXPECT_TRUE(names("F").contains("F"));
  for (const char* q : {"InTestdata", "InNestedTestdata", "InUnderscore", "InHidden"})
    EXPECT_FALSE(names(q).contains(q)) << q;
}

TEST(Workspace, AFailingGoCommandIsShownWithItsOwnMessageOncePerFailure) {
  TempDir d;
  write_app(d, "app");
  // The module list fails while the file "fail" exists; everything else goes to the real tool.
  const std::string real_go = [] {
    std::string out;
    if (FILE* p = ::popen("command -v go", "r")) {
      char buf[4096];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }();
  ASSERT_FALSE(real_go.empty());
  const std::string said = "go: errors parsing go.mod:\n" + d.path("app/go.mod").string() +
                           ":3: invalid go version '1.23.0': must match format 1.23";
  d.write("bin/go", "#!/bin/sh\nif [ \"$1\" = list ] && [ -f '" + d.path("fail").string() +
                        "' ]; then\n  printf '%s\\n' \"" + said + "\" >&2\n  exit 1\nfi\nexec '" +
                        real_go + "' \"$@\"\n");
  ::chmod(d.path("bin/go").c_str(), 0755);
  d.write("fail", "");
  const char* path = std::getenv("PATH");
  LspClient cl({.env = {{"PATH", d.path("bin").string() + ":" + (path ? path : "")}}});
  cl.initialize(LspClient::initialize_params({d.uri("app")}));
  cl.initialized();

  auto mods = cl.notification("qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["params"]["syncSuccess"], false);
  const std::string text = (*mods)["params"]["text"];
  EXPECT_NE(text.find(said), std::string::npos) << text;
  auto ev = cl.notification("telemetry/event", [](const Json& p) {
    return p.value("event", "") == "log.mod-sync-failed";
  });
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["params"]["data"]["text"], said);
  auto shown = cl.notification("window/showMessage");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["params"]["type"], 1);
  const std::string msg = (*shown)["params"]["message"];
  EXPECT_NE(msg.find(said), std::string::npos) << msg;

  // The module file changes while the tool still fails: reported, but not shown again.
  int edits = 0;
  auto touch_mod = [&] {
    d.write("app/go.mod",
            "module example.com/app\n\ngo 1.19\n// edit " + std::to_string(++edits) + "\n");
    cl.notify("workspace/didChangeWatchedFiles",
              Json({{"changes", Json::array({{{"uri", d.uri("app/go.mod")}, {"type", 2}}})}}));
  };
  touch_mod();
  mods = cl.notification("qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["params"]["syncSuccess"], false);
  // Working again, then failing again: shown a second time.
  fs::remove(d.path("fail"));
  touch_mod();
  mods = cl.notification("qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["params"]["syncSuccess"], true);
  EXPECT_FALSE(cl.notification("window/showMessage", nullptr, std::chrono::milliseconds(300)));
  d.write("fail", "");
  touch_mod();
  EXPECT_TRUE(cl.notification("window/showMessage"));
  EXPECT_TRUE(cl.running());
}

// The warnings (window/showMessage, type 2) the server sent so far.
std::vector<std::string> warnings(const LspClient& cl) {
  std::vector<std::string> out;
  for (const Exchange& x : cl.exchange())
    if (x.from_server && x.msg.value("method", "") == "window/showMessage" &&
        x.msg["params"].value("type", 0) == 2)
      out.push_back(x.msg["params"].value("message", ""));
  return out;
}

void change(LspClient& cl, const std::string& uri, const std::string& text, int version) {
  cl.notify("textDocument/didChange", Json({{"textDocument", {{"uri", uri}, {"version", version}}},
                                            {"contentChanges", Json::array({{{"text", text}}})}}));
}

const char* kMissing = "package main\n\nfunc main() {\n\tmissing()\n}\n";

// A Go file that lies in no module the workspace loads gets nothing of the project: the user is
// told why, once, however many such files are opened and edited, also in an editor that declares
// nothing of the server's own; a file of the workspace's module is told nothing.
TEST(Workspace, AGoFileOutsideTheModulesIsToldWhyOnce) {
  struct Case {
    const char* name;
    bool go_mod;  // ws holds a module
    bool plain;   // the editor declares no method or notification of the server's
    std::vector<std::string> opened;
    std::string told;  // a part of the one warning; empty: none
  };
  TempDir d;
  const Case cases[] = {
      {"no go.mod in the workspace folder",
       false,
       false,
       {"ws/main.go", "ws/cmd/tool.go"},
       "No Go module in " + d.path("ws").string() + ": "},
      {"the same in a plain editor",
       false,
       true,
       {"ws/main.go", "ws/cmd/tool.go"},
       "No Go module in " + d.path("ws").string() + ": "},
      {"a module", true, false, {"ws/main.go", "ws/cmd/tool.go"}, ""},
      {"files outside the workspace's module",
       true,
       false,
       {"elsewhere/a.go", "elsewhere/b.go"},
       " is outside the workspace's Go modules and in no module of its own (no go.mod in " +
           d.path("elsewhere").string() + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(d.path("ws"));
    fs::remove_all(d.path("elsewhere"));
    if (c.go_mod) d.write("ws/go.mod", "module example.com/ws\n\ngo 1.19\n");
    for (const std::string& f : c.opened) d.write(f, kMissing);
    LspClientOptions opts{.config = kChecks};
    if (c.plain) {
      opts.custom_methods = {};
      opts.notifications = {};
    }
    LspClient cl(std::move(opts));
    cl.initialize(LspClient::initialize_params({d.uri("ws")}));
    cl.initialized();
    for (const std::string& f : c.opened) {
      open(cl, d.uri(f), kMissing);
      settle(cl);
      change(cl, d.uri(f), std::string(kMissing) + "\n", 2);
      settle(cl);
    }
    if (c.told.empty()) {
      // The files are checked, and nothing is said.
      EXPECT_TRUE(any_contains(diag_messages(cl, d.uri(c.opened.front())), "Unresolved Reference"));
    } else {
      ASSERT_TRUE(cl.notification("window/showMessage",
                                  [](const Json& p) { return p.value("type", 0) == 2; }));
    }
    // The settling and idle refreshes that follow say nothing more.
    std::this_thread::sleep_for(1500ms);
    settle(cl);
    const std::vector<std::string> said = warnings(cl);
    if (c.told.empty()) {
      EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find(c.told), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("go mod init"), std::string::npos) << said[0];
  }
}

// A go.mod created in the workspace folder ends the warning, whether the editor reports the new
// file or not (it may not watch files): the file is checked. Removed again, the warning comes back
// once and the file's findings are cleared.
TEST(Workspace, AGoModCreatedLaterEndsTheWarning) {
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported ? "reported" : "not reported");
    TempDir d;
    d.write("ws/main.go", kMissing);
    LspClient cl({.config = kChecks});
    cl.initialize(LspClient::initialize_params({d.uri("ws")}));
    cl.initialized();
    const std::string uri = d.uri("ws/main.go");
    open(cl, uri, kMissing);
    auto is_warning = [](const Json& p) { return p.value("type", 0) == 2; };
    ASSERT_TRUE(cl.notification("window/showMessage", is_warning));

    d.write("ws/go.mod", "module example.com/ws\n\ngo 1.19\n");
    if (reported)
      cl.notify("workspace/didChangeWatchedFiles",
                Json({{"changes", Json::array({{{"uri", d.uri("ws/go.mod")}, {"type", 1}}})}}));
    EXPECT_TRUE(any_contains(diag_messages(cl, uri), "4:Unresolved Reference"));
    change(cl, uri, std::string(kMissing) + "\n", 2);
    settle(cl);
    EXPECT_EQ(warnings(cl).size(), 1u);

    fs::remove(d.path("ws/go.mod"));
    cl.notify("workspace/didChangeWatchedFiles",
              Json({{"changes", Json::array({{{"uri", d.uri("ws/go.mod")}, {"type", 3}}})}}));
    ASSERT_TRUE(cl.notification("window/showMessage", is_warning));
    // The findings of its last check go with it.
    EXPECT_TRUE(cl.notification("textDocument/publishDiagnostics", [&](const Json& p) {
      return p.value("uri", "") == uri && p["diagnostics"].empty();
    }));
    std::this_thread::sleep_for(1s);
    settle(cl);
    EXPECT_EQ(warnings(cl).size(), 2u) << ::testing::PrintToString(warnings(cl));
  }
}

TEST(Workspace, UnknownCommandsAreRefusedByName) {
  TempDir d;
  write_app(d, "app");
  LspClient cl;
  cl.initialize(LspClient::initialize_params({d.uri("app")}));
  cl.initialized();
  for (const char* id : {"zorvantic.no.such.command", "Zorvantic.Show.Refs", ""}) {
    Json r =
        cl.call("workspace/executeCommand", Json({{"command", id}, {"arguments", Json::array()}}));
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], -32603) << r.dump();
    EXPECT_EQ(r["error"]["message"], "commands: unexpected command") << r.dump();
    EXPECT_EQ(r["error"]["data"]["command"], id) << r.dump();
  }
  // A known one still runs.
  Json r =
      cl.call("workspace/executeCommand",
              Json({{"command", "zorvantic.analyze.unused.in.ws"}, {"arguments", Json::array()}}));
  EXPECT_TRUE(r.contains("result")) << r.dump();
  // A method the server does not implement: -32601, and the server goes on.
  Json m = cl.call("textDocument/prepareCallHierarchy",
                   Json({{"textDocument", {{"uri", d.uri("app/main.go")}}},
                         {"position", {{"line", 0}, {"character", 0}}}}));
  ASSERT_TRUE(m.contains("error")) << m.dump();
  EXPECT_EQ(m["error"]["code"], -32601);
  EXPECT_EQ(cl.stderr_text().find("isn't registered"), std::string::npos);
  EXPECT_TRUE(cl.running());
}

}  // namespace
}  // namespace workspace_tests
}  // namespace qelvish::test
