// The Go server core against the real binary on small modules in temp folders: the ready report,
// the configuration request, the synchronisation notifications, watched files, open-file checks
// and what the server must shrug off (odd URIs, bad command arguments, a failing `go` tool).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::test {
namespace go_server_tests {
namespace {

namespace fs = std::filesystem;

// A module with one package.
void write_module(const TempDir& d) {
  d.write("go.mod", "module example.com/app\n\ngo 1.21\n");
  d.write("main.go", "package main\n\nfunc main() {\n\tprintln(1)\n}\n");
}

void open(LspClient& cl, const std::string& uri, const std::string& text, int version = 1,
          const std::string& lang = "go") {
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", lang}, {"version", version}, {"text", text}}}}));
}

// Waits until every task queued so far has run on the state thread.
void settle(LspClient& cl) {
  Json r = cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
}

std::function<bool(const Json&)> for_uri(const std::string& uri) {
  return [uri](const Json& p) { return p.value("uri", "") == uri; };
}

std::function<bool(const Json&)> event(const std::string& name) {
  return [name](const Json& p) { return p.value("event", "") == name; };
}

// The params of the next matching notification.
std::optional<Json> note(LspClient& cl, const std::string& method,
                         std::function<bool(const Json&)> match = nullptr,
                         std::chrono::milliseconds timeout = kWait) {
  auto n = cl.notification(method, std::move(match), timeout);
  if (!n) return std::nullopt;
  return n->contains("params") ? (*n)["params"] : Json();
}

// Takes every publication for `uri` until none came for a while (the open-file check and the
// idle refresh after the project took the text both publish).
void drain(LspClient& cl, const std::string& uri) {
  while (cl.notification("textDocument/publishDiagnostics", for_uri(uri), 800ms)) {
  }
}

std::unique_ptr<LspClient> start(const TempDir& d, LspClientOptions opts = {}) {
  auto cl = std::make_unique<LspClient>(std::move(opts));
  cl->initialize(LspClient::initialize_params({d.uri()}));
  cl->initialized();
  return cl;
}

TEST(GoServer, ReadyReportHasExactlyItsThreeMembers) {
  LspClient cl({.env = {{"FULL_LSP", "0"}}});
  cl.initialize();
  cl.initialized();  // the state thread's loop starts here
  auto ev = note(cl, "telemetry/event", event("system.ls.ready"));
  ASSERT_TRUE(ev);
  const Json& data = (*ev)["data"];
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data.size(), 3u);
  EXPECT_TRUE(data["in"].is_number_unsigned());
  EXPECT_EQ(data["fullLsp"], true);  // present, whatever its value
  EXPECT_TRUE(data["ram"].is_number_unsigned() || data["ram"].is_null());
  EXPECT_GT(data["ram"].get<std::uint64_t>(), 0u);
}

TEST(GoServer, AsksForTheZorvanticSectionOnce) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  auto req = cl->wait_server_request("workspace/configuration");
  ASSERT_TRUE(req);
  EXPECT_EQ((*req)["params"], Json::parse(R"({"items":[{"section":"zorvantic"}]})"));
  settle(*cl);
  EXPECT_EQ(cl->server_requests("workspace/configuration").size(), 1u);
  // A config update asks again.
  cl->notify("qelvish/ls-config-updated", Json::object());
  settle(*cl);
  EXPECT_EQ(cl->server_requests("workspace/configuration").size(), 2u);
}

TEST(GoServer, SyncIsBracketedAndModulesAreReported) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  auto first = note(*cl, "qelvish.go/sync-status");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Json({{"inProgress", true}}));
  auto mods = note(*cl, "qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ(mods->size(), 7u);
  EXPECT_EQ((*mods)["hasMods"], true);
  EXPECT_EQ((*mods)["syncSuccess"], true);
  EXPECT_EQ((*mods)["downloadSuccess"], true);
  EXPECT_TRUE((*mods)["downloadMs"].is_null());  // downloads are off by default
  EXPECT_TRUE((*mods)["listMs"].is_number());
  EXPECT_TRUE((*mods)["syncMs"].is_number());
  EXPECT_EQ((*mods)["text"], "");
  auto last = note(*cl, "qelvish.go/sync-status");
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, Json({{"inProgress", false}}));
}

TEST(GoServer, NoModulesIsReportedAsTelemetry) {
  TempDir d;
  d.write("a.go", "package a\n");
  auto cl = start(d);
  auto mods = note(*cl, "qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["hasMods"], false);
  EXPECT_TRUE(note(*cl, "telemetry/event", event("log.no-mods")));
}

TEST(GoServer, AFailingGoToolIsReportedAndTheServerGoesOn) {
  TempDir d;
  write_module(d);
  TempDir bin;
  bin.write("go", "#!/bin/sh\necho 'go: broken toolchain' >&2\nexit 2\n");
  ::chmod((bin.path() / "go").c_str(), 0755);
  const char* path = std::getenv("PATH");
  auto cl = start(d, {.env = {{"PATH", bin.path().string() + ":" + (path ? path : "")}}});
  auto mods = note(*cl, "qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["syncSuccess"], false);
  const std::string text = (*mods)["text"];
  EXPECT_EQ(text.rfind("Output of '", 0), 0u) << text;
  EXPECT_NE(text.find("go: broken toolchain"), std::string::npos) << text;
  auto ev = note(*cl, "telemetry/event", event("log.mod-sync-failed"));
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["data"],
            Json({{"download", true}, {"sync", false}, {"text", "go: broken toolchain"}}));
  auto shown = note(*cl, "window/showMessage");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["type"], 1);
  EXPECT_NE((*shown)["message"].get<std::string>().find("go: broken toolchain"), std::string::npos);
  settle(*cl);
  EXPECT_TRUE(cl->running());
}

// While the first load of the workspace runs (here a package of 30,000 functions makes it long),
// a request that reads only an open document's text is answered at once; one that needs the
// project waits for it, off the state thread, and answers from the loaded project; an edit made
// meanwhile is checked against the loaded project.
TEST(GoServer, RequestsDuringTheFirstLoadWaitOnlyForWhatTheyNeed) {
  TempDir d;
  d.write("go.mod", "module example.com/app\n\ngo 1.19\n");
  const std::string a =
      "package main\n\nfunc helper() int { return 1 }\n\nfunc main() {\n\tprintln(helper())\n}\n";
  const std::string b = "package main\n\nfunc g() {\n\thelper()\n}\n";
  d.write("a.go", a);
  d.write("b.go", b);
  std::string gen = "package gen\n\n";
  for (int i = 0; i < 30000; ++i)
    gen += "func F" + std::to_string(i) + "() int { return " + std::to_string(i) + " }\n";
  d.write("gen/gen.go", gen);
  auto cl = start(d, {.env = {{"FULL_LSP", "1"}}, .config = {{"brokenRefsEnabled", true}}});
  ASSERT_TRUE(note(*cl, "qelvish.go/mods-synced"));
  const std::string a_uri = d.uri("a.go"), b_uri = d.uri("b.go");
  open(*cl, a_uri, a);
  open(*cl, b_uri, b);
  // `helper` in main's body.
  const Json at = {{"line", 5}, {"character", 9}};
  const int64_t def = cl->request("textDocument/definition",
                                  Json({{"textDocument", {{"uri", a_uri}}}, {"position", at}}));
  const int64_t sel =
      cl->request("textDocument/selectionRange",
                  Json({{"textDocument", {{"uri", a_uri}}}, {"positions", Json::array({at})}}));
  cl->notify(
      "textDocument/didChange",
      Json({{"textDocument", {{"uri", b_uri}, {"version", 2}}},
            {"contentChanges",
             Json::array(
                 {{{"text", "package main\n\nfunc g() {\n\thelper()\n\tmissing()\n}\n"}}})}}));

  std::optional<Json> r = cl->response(sel);
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)["result"].is_array()) << r->dump();
  ASSERT_TRUE(note(*cl, "qelvish.go/sync-status",
                   [](const Json& p) { return !p.value("inProgress", true); }));
  // The selection range came before the end of the load.
  std::optional<std::chrono::steady_clock::time_point> answered, loaded;
  for (const Exchange& e : cl->exchange()) {
    if (!e.from_server) continue;
    if (e.msg.value("id", Json()) == Json(sel)) answered = e.at;
    if (!loaded && e.msg.value("method", "") == "qelvish.go/sync-status" &&
        !e.msg["params"].value("inProgress", true))
      loaded = e.at;
  }
  ASSERT_TRUE(answered && loaded);
  EXPECT_LT(*answered, *loaded) << "the selection range waited for the load";

  r = cl->response(def);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->contains("result")) << r->dump();
  const Json loc = (*r)["result"].is_array() ? (*r)["result"][0] : (*r)["result"];
  EXPECT_EQ(loc.value("uri", ""), a_uri) << r->dump();
  EXPECT_EQ(loc["range"]["start"]["line"], 2) << r->dump();

  auto pub = note(*cl, "textDocument/publishDiagnostics", [&](const Json& p) {
    return p.value("uri", "") == b_uri && p.value("version", 0) == 2;
  });
  ASSERT_TRUE(pub);
  ASSERT_EQ((*pub)["diagnostics"].size(), 1u) << pub->dump();
  EXPECT_EQ((*pub)["diagnostics"][0]["message"], "Unresolved Reference") << pub->dump();
  EXPECT_EQ((*pub)["diagnostics"][0]["range"]["start"]["line"], 4) << pub->dump();
}

TEST(GoServer, OpenGoFilesArePublishedAndClosedOnesCleared) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  const std::string uri = d.uri("main.go");
  open(*cl, uri, "package main\n\nfunc main() {\n\tprintln(1)\n}\n", 4);
  auto pub = note(*cl, "textDocument/publishDiagnostics", for_uri(uri));
  ASSERT_TRUE(pub);
  EXPECT_EQ((*pub)["diagnostics"], Json::array());
  EXPECT_EQ((*pub)["version"], 4);

  drain(*cl, uri);
  cl->notify("textDocument/didClose", Json({{"textDocument", {{"uri", uri}}}}));
  auto cleared = note(*cl, "textDocument/publishDiagnostics", for_uri(uri));
  ASSERT_TRUE(cleared);
  EXPECT_EQ((*cleared)["diagnostics"], Json::array());
  EXPECT_FALSE(cleared->contains("version"));
  // A closed file never gets diagnostics again, also not from checks still running.
  std::this_thread::sleep_for(600ms);
  settle(*cl);
  EXPECT_FALSE(note(*cl, "textDocument/publishDiagnostics", for_uri(uri), 300ms));
}

TEST(GoServer, NoDiagnosticsForModFilesProtoFilesAndStdFiles) {
  TempDir d;
  write_module(d);
  d.write("api.proto", "syntax = \"proto3\";\n");
  auto cl = start(d);
  ASSERT_TRUE(note(*cl, "qelvish.go/mods-synced"));
  const std::string goroot_file =
      "file://" + fs::path(std::getenv("GOROOT") ? std::getenv("GOROOT") : "/usr/lib/go")
                      .append("src/strings/strings.go")
                      .string();
  open(*cl, d.uri("go.mod"), "module example.com/app\n\ngo 1.21\n", 1, "go.mod");
  open(*cl, d.uri("api.proto"), "syntax = \"proto3\";\n", 1, "proto");
  open(*cl, goroot_file, "package strings\n", 1);
  // The one Go file of the module is checked; the others never are.
  const std::string main_uri = d.uri("main.go");
  open(*cl, main_uri, "package main\n\nfunc main() {}\n", 1);
  ASSERT_TRUE(note(*cl, "textDocument/publishDiagnostics", for_uri(main_uri)));
  std::this_thread::sleep_for(600ms);
  settle(*cl);
  for (const std::string& u : {d.uri("go.mod"), d.uri("api.proto"), goroot_file})
    EXPECT_FALSE(note(*cl, "textDocument/publishDiagnostics", for_uri(u), 100ms)) << u;
  // Nor is anything said of them: the standard library is a module the workspace loads.
  EXPECT_FALSE(note(*cl, "window/showMessage", nullptr, 100ms));
}

TEST(GoServer, SettingsChangeRepublishes) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  const std::string uri = d.uri("main.go");
  open(*cl, uri,
       "package main\n\nfunc main() {\n\tx := 1\n\t{\n\t\tx := 2\n\t\t_ = x\n\t}\n\t_ = x\n}\n", 1);
  auto first = note(*cl, "textDocument/publishDiagnostics", for_uri(uri));
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["diagnostics"], Json::array());
  drain(*cl, uri);
  // Same settings: nothing new.
  cl->notify("qelvish/ls-config-updated", Json::object());
  EXPECT_FALSE(note(*cl, "textDocument/publishDiagnostics", for_uri(uri), 700ms));
  // A flag switched on: the open file is checked again (its new finding published) and the
  // views refreshed.
  cl->set_config({{"shadowInspectionEnabled", true}});
  cl->notify("qelvish/ls-config-updated", Json::object());
  auto again = note(*cl, "textDocument/publishDiagnostics", for_uri(uri));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["diagnostics"].size(), 1u) << again->dump();
  EXPECT_TRUE(cl->wait_server_request("workspace/codeLens/refresh"));
}

// The sync-status notifications the server sent so far: true for a start, false for an end.
std::vector<bool> sync_statuses(const LspClient& cl) {
  std::vector<bool> out;
  for (const Exchange& x : cl.exchange())
    if (x.from_server && x.msg.value("method", "") == "qelvish.go/sync-status")
      out.push_back(x.msg["params"].value("inProgress", false));
  return out;
}

// A settings change alone is one synchronisation that the editor sees: one sync-status pair
// around the rebuild of the checker set, and nothing more while nothing else is pending.
TEST(GoServer, ASettingsChangeIsOneBracketedSynchronisation) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  ASSERT_TRUE(note(*cl, "qelvish.go/sync-status",
                   [](const Json& p) { return !p.value("inProgress", true); }));
  settle(*cl);
  std::this_thread::sleep_for(500ms);
  const std::vector<bool> before = sync_statuses(*cl);
  ASSERT_EQ(before, (std::vector<bool>{true, false}));

  cl->set_config({{"shadowInspectionEnabled", true}});
  cl->notify("workspace/didChangeConfiguration", Json({{"settings", nullptr}}));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (sync_statuses(*cl).size() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(1s);
  settle(*cl);
  EXPECT_EQ(sync_statuses(*cl), (std::vector<bool>{true, false, true, false}));
}

TEST(GoServer, WatchedFileEventsOfOddUrisAreIgnored) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  d.write("util/util.go", "package util\n\nfunc F() {}\n");
  cl->notify("workspace/didChangeWatchedFiles",
             Json({{"changes", Json::array({{{"uri", "untitled:Untitled-1"}, {"type", 1}},
                                            {{"uri", "file:///no/such/file.go#frag"}, {"type", 2}},
                                            {{"uri", "::not a uri"}, {"type", 3}},
                                            {{"uri", d.uri("util/util.go")}, {"type", 1}}})}}));
  settle(*cl);
  // The package added on disk is part of the project: its file gets checked when opened.
  open(*cl, d.uri("util/util.go"), "package util\n\nfunc F() {}\n", 1);
  EXPECT_TRUE(note(*cl, "textDocument/publishDiagnostics", for_uri(d.uri("util/util.go"))));
}

TEST(GoServer, BadCodeCommandArgumentsGetAnErrorAnswer) {
  TempDir d;
  write_module(d);
  auto cl = start(d);
  Json arg = {{"id", "extract.var"}, {"title", "t"},     {"url", d.uri("main.go")},
              {"check_ver", false},  {"range_start", 0}, {"range_end", 0},
              {"postfix", false}};  // no `data`: it reads as null
  Json r = cl->call("workspace/executeCommand",
                    Json({{"command", "zorvantic.execute-code-cmd"}, {"arguments", {arg}}}));
  ASSERT_TRUE(r.contains("error")) << r.dump();
  // The command itself refuses a null argument; no member is missing.
  EXPECT_EQ(r["error"]["code"], -32602);
  EXPECT_EQ(r["error"]["message"].get<std::string>().find("missing field"), std::string::npos);
  // Malformed diagnostics sent back in a code-action request: an answer, no crash.
  Json ca = cl->call(
      "textDocument/codeAction",
      Json::parse(R"({"textDocument":{"uri":")" + d.uri("main.go") +
                  R"("},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},
                  "context":{"diagnostics":[{"range":{"start":{"line":0,"character":0},
                  "end":{"line":0,"character":1}},"source":"zorvantic","message":"m",
                  "data":[{"bad":1},"x"]}]}})"));
  EXPECT_TRUE(ca.contains("result") || ca.contains("error")) << ca.dump();
  settle(*cl);
  EXPECT_TRUE(cl->running());
}

// The diagnostics of `uri` published with `version`, waiting past earlier publications.
std::optional<Json> published(LspClient& cl, const std::string& uri, int version,
                              std::function<bool(const Json&)> also = nullptr) {
  return note(cl, "textDocument/publishDiagnostics", [&](const Json& p) {
    return p.value("uri", "") == uri && p.value("version", -1) == version && (!also || also(p));
  });
}

TEST(GoServer, InspectionsOverTheWireFollowTheSettings) {
  TempDir d;
  write_module(d);
  auto cl = start(d, {.config = {{"unusedImportsEnabled", true}}});
  const std::string uri = d.uri("main.go");
  open(*cl, uri, "package main\n\nimport \"fmt\"\n\nfunc main() {}\n", 3);
  auto pub = published(*cl, uri, 3, [](const Json& p) { return !p["diagnostics"].empty(); });
  ASSERT_TRUE(pub);
  ASSERT_EQ((*pub)["diagnostics"].size(), 1u) << pub->dump();
  const Json& diag = (*pub)["diagnostics"][0];
  EXPECT_EQ(diag["message"], "Unused import");
  EXPECT_EQ(diag["severity"], 1);
  EXPECT_EQ(diag["source"], "zorvantic");
  EXPECT_EQ(diag["range"], Json::parse(R"({"start":{"line":2,"character":7},
                                           "end":{"line":2,"character":12}})"));
  ASSERT_TRUE(diag["data"].is_array() && diag["data"].size() == 3u) << diag.dump();
  EXPECT_EQ(diag["data"][0]["id"], "unused.import");
  EXPECT_EQ(diag["data"][1], 3);
  EXPECT_TRUE(diag["data"][2].is_number_unsigned());

  // Switched off: the file is published again without it.
  cl->set_config(Json::object());
  cl->notify("qelvish/ls-config-updated", Json::object());
  EXPECT_TRUE(published(*cl, uri, 3, [](const Json& p) { return p["diagnostics"].empty(); }));

  // The diagnostic sent back while the document is unchanged, and after the editor moved on: an
  // answer each time, the server stays up.
  for (int version : {3, 4}) {
    if (version == 4)
      cl->notify("textDocument/didChange",
                 Json({{"textDocument", {{"uri", uri}, {"version", 4}}},
                       {"contentChanges", Json::array({{{"text", "package main\n"}}})}}));
    Json ca = cl->call("textDocument/codeAction",
                       Json({{"textDocument", {{"uri", uri}}},
                             {"range", diag["range"]},
                             {"context", {{"diagnostics", Json::array({diag})}}}}));
    EXPECT_TRUE(ca.contains("result")) << ca.dump();
  }
  EXPECT_TRUE(cl->running());
}

TEST(GoServer, APackageAddedOnDiskClearsTheMissingPackage) {
  TempDir d;
  write_module(d);
  d.write("main.go",
          "package main\n\nimport \"example.com/app/util\"\n\nfunc main() { util.F() }\n");
  auto cl = start(d, {.env = {{"FULL_LSP", "1"}}, .config = {{"go", {{"checks", true}}}}});
  const std::string uri = d.uri("main.go");
  open(*cl, uri, "package main\n\nimport \"example.com/app/util\"\n\nfunc main() { util.F() }\n",
       1);
  const std::string missing = "Can't find a package with 'example.com/app/util' path";
  auto has_missing = [missing](const Json& p) {
    for (const Json& x : p["diagnostics"])
      if (x.value("message", "") == missing) return true;
    return false;
  };
  auto pub = published(*cl, uri, 1, has_missing);
  ASSERT_TRUE(pub);
  d.write("util/util.go", "package util\n\nfunc F() {}\n");
  cl->notify("workspace/didChangeWatchedFiles",
             Json({{"changes", Json::array({{{"uri", d.uri("util")}, {"type", 1}},
                                            {{"uri", d.uri("util/util.go")}, {"type", 1}}})}}));
  EXPECT_TRUE(published(*cl, uri, 1, [&](const Json& p) { return !has_missing(p); }));
}

TEST(GoServer, AnotherFirstFolderSynchronisesTheModulesAgain) {
  TempDir a, b;
  write_module(a);
  b.write("go.mod", "module example.com/other\n\ngo 1.21\n");
  b.write("x.go", "package other\n");
  auto cl = start(a);
  ASSERT_TRUE(note(*cl, "qelvish.go/mods-synced"));
  cl->notify("workspace/didChangeWorkspaceFolders",
             Json({{"event",
                    {{"added", Json::array({{{"uri", b.uri()}, {"name", "b"}}})},
                     {"removed", Json::array({{{"uri", a.uri()}, {"name", "a"}}})}}}}));
  auto mods = note(*cl, "qelvish.go/mods-synced");
  ASSERT_TRUE(mods);
  EXPECT_EQ((*mods)["hasMods"], true);
  // Only the new folder's file is part of the project now.
  open(*cl, b.uri("x.go"), "package other\n", 1);
  EXPECT_TRUE(note(*cl, "textDocument/publishDiagnostics", for_uri(b.uri("x.go"))));
  open(*cl, a.uri("main.go"), "package main\n", 1);
  settle(*cl);
  EXPECT_FALSE(note(*cl, "textDocument/publishDiagnostics", for_uri(a.uri("main.go")), 500ms));
}

// The module's go line decides the predeclared names whatever order documents come in: a file
// opened after another file of its package was closed (and the package's trees were dropped)
// still checks as Go 1.19, where min and max do not exist.
TEST(GoServer, TheGoLineHoldsAfterAnotherFileOfThePackageWasClosed) {
  TempDir d;
  d.write("go.mod", "module example.com/app\n\ngo 1.19\n");
  const std::string a = "package main\n\nfunc main() {}\n";
  const std::string q =
      "package main\n\nfunc f() int {\n\tvar min int\n\t_ = min\n\treturn max(1, 2)\n}\n";
  d.write("a.go", a);
  d.write("q.go", q);
  auto cl = start(d, {.env = {{"FULL_LSP", "1"}},
                      .config = {{"shadowInspectionEnabled", true}, {"brokenRefsEnabled", true}}});
  ASSERT_TRUE(note(*cl, "qelvish.go/mods-synced"));
  open(*cl, d.uri("a.go"), a, 1);
  ASSERT_TRUE(published(*cl, d.uri("a.go"), 1));
  drain(*cl, d.uri("a.go"));
  cl->notify("textDocument/didClose", Json({{"textDocument", {{"uri", d.uri("a.go")}}}}));
  ASSERT_TRUE(note(*cl, "textDocument/publishDiagnostics", for_uri(d.uri("a.go"))));
  open(*cl, d.uri("q.go"), q, 1);
  // The last publication for q.go, once the checks have settled.
  std::optional<Json> last = published(*cl, d.uri("q.go"), 1);
  ASSERT_TRUE(last);
  while (auto more = note(*cl, "textDocument/publishDiagnostics", for_uri(d.uri("q.go")), 800ms))
    last = more;
  std::vector<std::string> got;
  for (const Json& x : (*last)["diagnostics"])
    got.push_back(std::to_string(x["range"]["start"]["line"].get<int>()) + ": " +
                  x.value("message", ""));
  EXPECT_EQ(got, std::vector<std::string>{"5: Unresolved Reference"}) << last->dump();
}

// Typing inside a function body leaves every declaration as it was: the other open files of the
// package are not checked again (their findings cannot change), the edited one is. A change of a
// declaration checks them all again, and what it breaks in another file is published there.
TEST(GoServer, BodyEditsCheckOnlyTheEditedFile) {
  TempDir d;
  d.write("go.mod", "module example.com/app\n\ngo 1.19\n");
  const std::string a = "package main\n\nfunc main() {\n\tv := 1\n\tprintln(v)\n}\n\nfunc F() {}\n";
  const std::string b = "package main\n\nfunc g() {\n\tF()\n}\n";
  d.write("a.go", a);
  d.write("b.go", b);
  auto cl = start(d, {.env = {{"FULL_LSP", "1"},
                              {"ZORVANTIC_LOG", "info,qelvish_go_ls::server=debug"},
                              {"ZORVANTIC_LOG_FILE", std::nullopt}},
                      .config = {{"brokenRefsEnabled", true}}});
  ASSERT_TRUE(note(*cl, "qelvish.go/mods-synced"));
  const std::string a_uri = d.uri("a.go"), b_uri = d.uri("b.go");
  open(*cl, a_uri, a);
  open(*cl, b_uri, b);
  drain(*cl, a_uri);
  drain(*cl, b_uri);
  // The checks started since the last call, per file name; debug lines are written out with the
  // next line of level info or above, which a change of a document that is not open makes.
  std::size_t seen = 0;
  auto checks_since = [&](const std::string& name) {
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", d.uri("none.go")}, {"version", 1}}},
                     {"contentChanges", Json::array({{{"text", ""}}})}}));
    settle(*cl);
    std::this_thread::sleep_for(300ms);  // past the idle refresh
    settle(*cl);
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", d.uri("none.go")}, {"version", 1}}},
                     {"contentChanges", Json::array({{{"text", ""}}})}}));
    settle(*cl);
    const std::string text = cl->stderr_text();
    std::size_t n = 0;
    const std::string key = "checking: " + d.uri(name);
    for (std::size_t at = text.find(key, seen); at != std::string::npos;
         at = text.find(key, at + 1))
      ++n;
    return n;
  };
  // A check that must come may come late on a loaded machine: ask again until it shows.
  auto eventually_checks = [&](const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    std::size_t n = checks_since(name);
    while (n == 0 && std::chrono::steady_clock::now() < until) n = checks_since(name);
    return n;
  };
  (void)checks_since("a.go");
  seen = cl->stderr_text().size();
  auto change = [&](int version, const Json& edit) {
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", a_uri}, {"version", version}}},
                     {"contentChanges", Json::array({edit})}}));
  };
  // Checks run below the requests' priority: on a busy machine one may start well after the
  // change, so the counts are taken once the check published.
  const Json at = {{"line", 4}, {"character", 0}};
  change(2, {{"range", {{"start", at}, {"end", at}}}, {"text", "\t_ = v\n"}});
  EXPECT_TRUE(note(*cl, "textDocument/publishDiagnostics", [&](const Json& p) {
    return p.value("uri", "") == a_uri && p.value("version", 0) == 2;
  }));
  EXPECT_GE(eventually_checks("a.go"), 1u);
  EXPECT_EQ(checks_since("b.go"), 0u);
  // F renamed: b.go's call breaks.
  seen = cl->stderr_text().size();
  const Json f_at = {{"line", 8}, {"character", 5}}, f_end = {{"line", 8}, {"character", 6}};
  change(3, {{"range", {{"start", f_at}, {"end", f_end}}}, {"text", "G"}});
  EXPECT_TRUE(note(*cl, "textDocument/publishDiagnostics", [&](const Json& n) {
    return n.value("uri", "") == b_uri && !n.value("diagnostics", Json::array()).empty();
  }));
  EXPECT_GE(eventually_checks("b.go"), 1u);
}

// Files made in the editor as Neovim makes them: opened where the disk has no file yet, typed,
// written and saved, with no watched-file event at any point. The new file belongs to its
// package from the opening, with the editor's text: its own diagnostics, definition and
// completion, and its declarations seen from the package's other files. A new folder is a
// package of the module at once, and its importers find it. A file closed unsaved leaves again.
TEST(GoServer, FilesMadeInTheEditorJoinTheirPackages) {
  TempDir d;
  d.write("go.mod", "module example.com/small\n\ngo 1.21\n");
  const std::string play =
      "package play\n\nimport \"example.com/small/newpkg\"\n\ntype Point struct{ X, Y int }\n\n"
      "func Use() int { return Extra() + Gone() + newpkg.N() }\n";
  d.write("play/play.go", play);
  auto cl = start(d, {.env = {{"FULL_LSP", "1"}},
                      .config = {{"brokenRefsEnabled", true}, {"go", {{"checks", true}}}}});
  ASSERT_TRUE(note(*cl, "qelvish.go/mods-synced"));
  // The messages of a publication, as "line: message".
  auto messages = [](const Json& p) {
    std::vector<std::string> out;
    for (const Json& x : p["diagnostics"])
      out.push_back(std::to_string(x["range"]["start"]["line"].get<int>()) + ": " +
                    x.value("message", ""));
    std::sort(out.begin(), out.end());
    return out;
  };
  // Waits for a publication of `uri` whose messages are `want` (sorted); the last ones seen
  // when none comes.
  auto wait_messages = [&](const std::string& uri, const std::vector<std::string>& want) {
    std::vector<std::string> last = {"<nothing published>"};
    while (auto p = note(*cl, "textDocument/publishDiagnostics", for_uri(uri), 20s)) {
      last = messages(*p);
      if (last == want) break;
    }
    return last;
  };
  auto definition = [&](const std::string& uri, int line, int character) {
    Json r = cl->call("textDocument/definition",
                      Json({{"textDocument", {{"uri", uri}}},
                            {"position", {{"line", line}, {"character", character}}}}));
    const Json& res = r["result"];
    const Json& loc = res.is_array() && !res.empty() ? res[0] : res;
    if (!loc.is_object()) return std::string("<none>");
    const std::string u = loc.value("uri", loc.value("targetUri", ""));
    const Json& range = loc.contains("range") ? loc["range"] : loc["targetSelectionRange"];
    return u.substr(d.uri().size() + 1) + ":" + std::to_string(range["start"]["line"].get<int>());
  };
  auto type = [&](const std::string& uri, int version, const std::string& text) {
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", uri}, {"version", version}}},
                     {"contentChanges", Json::array({{{"text", text}}})}}));
  };
  auto save = [&](const std::string& rel, const std::string& text) {
    d.write(rel, text);
    cl->notify("textDocument/didSave", Json({{"textDocument", {{"uri", d.uri(rel)}}}}));
  };
  const std::string play_uri = d.uri("play/play.go");
  open(*cl, play_uri, play);
  const std::string unresolved = "6: Unresolved Reference";
  const std::string no_newpkg = "2: Can't find a package with 'example.com/small/newpkg' path";
  // Extra, Gone and the package newpkg are unknown.
  EXPECT_EQ(wait_messages(play_uri, {no_newpkg, unresolved, unresolved, unresolved}),
            (std::vector<std::string>{no_newpkg, unresolved, unresolved, unresolved}));

  // A new file of the package: opened empty, then typed.
  const std::string extra_uri = d.uri("play/extra.go");
  const std::string extra =
      "package play\n\nfunc Extra() int {\n\tp := Point{}\n\treturn p.X + undefinedY\n}\n";
  open(*cl, extra_uri, "", 1);
  type(extra_uri, 2, extra);
  EXPECT_EQ(wait_messages(extra_uri, {"4: Unresolved Reference"}),
            std::vector<std::string>{"4: Unresolved Reference"});
  EXPECT_EQ(wait_messages(play_uri, {no_newpkg, unresolved, unresolved}),
            (std::vector<std::string>{no_newpkg, unresolved, unresolved}));
  for (bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved" : "not saved yet");
    if (saved) save("play/extra.go", extra);
    EXPECT_EQ(definition(extra_uri, 3, 7), "play/play.go:4");
    EXPECT_EQ(definition(play_uri, 6, 26), "play/extra.go:2");
    Json items = cl->call("textDocument/completion",
                          Json({{"textDocument", {{"uri", extra_uri}}},
                                {"position", {{"line", 4}, {"character", 10}}}}))["result"];
    if (items.is_object()) items = items["items"];
    std::set<std::string> labels;
    for (const Json& i : items) labels.insert(i.value("label", ""));
    EXPECT_TRUE(labels.contains("X") && labels.contains("Y")) << items.dump();
  }

  // A new folder: a package of the module from the opening of its first file.
  const std::string n_uri = d.uri("newpkg/n.go");
  const std::string n = "package newpkg\n\nfunc N() int { return 1 }\n";
  open(*cl, n_uri, "", 1);
  type(n_uri, 2, n);
  EXPECT_EQ(wait_messages(play_uri, {unresolved}), std::vector<std::string>{unresolved});
  save("newpkg/n.go", n);
  EXPECT_EQ(definition(play_uri, 6, 50), "newpkg/n.go:2");

  // A file closed before it was ever saved leaves its package again.
  const std::string gone_uri = d.uri("play/gone.go");
  open(*cl, gone_uri, "package play\n\nfunc Gone() int { return 0 }\n", 1);
  EXPECT_EQ(wait_messages(play_uri, {}), std::vector<std::string>{});
  cl->notify("textDocument/didClose", Json({{"textDocument", {{"uri", gone_uri}}}}));
  EXPECT_EQ(wait_messages(play_uri, {unresolved}), std::vector<std::string>{unresolved});
  EXPECT_EQ(definition(play_uri, 6, 35), "<none>");
  EXPECT_FALSE(fs::exists(d.path() / "play/gone.go"));
}

}  // namespace
}  // namespace go_server_tests
}  // namespace qelvish::test
