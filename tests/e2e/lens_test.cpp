// Code lenses, inlay hints and the navigation commands through the server binary: each lens kind
// under its setting (and gone when the setting is switched off), the hints, and every command a
// lens carries run through workspace/executeCommand, with the requests the server then makes of
// the editor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "go/lang_server/lenses/tests/lens_fixture.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::lens_e2e {
namespace {

std::map<std::string, std::string> files() {
  std::map<std::string, std::string> out = {{"go.mod", "module example.com/m\n\ngo 1.19\n"}};
  for (const auto& [rel, text] : go_ls::testing::lens_fixture_files())
    if (!rel.starts_with("std/")) out[rel] = text;
  return out;
}

const Json kAllLenses = Json::parse(R"({
  "codeLens": {"runDebug": true, "debugTableTest": true, "refs": true, "impls": true,
               "methods": true, "packImports": true, "showUnused": true},
  "useRefsView": true})");

class LensE2e : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }
  // The server with every lens setting on, in the full-LSP mode or not, for an editor that
  // declares window.workDoneProgress or not; with `path`, the server's PATH.
  void start(bool full_lsp, bool progress = false, std::optional<std::string> path = {}) {
    cl.reset();
    m = std::make_unique<Module>(files());
    std::map<std::string, std::optional<std::string>> env = {{"FULL_LSP", std::nullopt}};
    if (full_lsp) env["FULL_LSP"] = "1";
    if (path) env["PATH"] = *path;
    cl = std::make_unique<LspClient>(LspClientOptions{.env = env, .config = kAllLenses});
    Json params = LspClient::initialize_params({m->uri()});
    if (progress) params["capabilities"]["window"]["workDoneProgress"] = true;
    cl->initialize(params);
    cl->initialized();
    Json r = cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
    ASSERT_TRUE(r.contains("result")) << r.dump();
  }
  Json result(const std::string& method, const Json& params) {
    Json r = cl->call(method, params);
    EXPECT_TRUE(r.contains("result")) << method << ": " << r.dump();
    return r.value("result", Json());
  }
  Json lenses(const std::string& rel) {
    return result("textDocument/codeLens", {{"textDocument", {{"uri", m->uri(rel)}}}});
  }
  // Switches the settings: the server asks for them again.
  void configure(const Json& config) {
    cl->set_config(config);
    const std::size_t asked = cl->server_requests("workspace/configuration").size();
    cl->notify("qelvish/ls-config-updated", Json::object());
    for (int i = 0; i < 600 && cl->server_requests("workspace/configuration").size() == asked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The request after it sees the new settings (the state thread runs in order).
    result("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  }
  // The lens whose title and command match.
  Json lens(const Json& all, const std::string& title, const std::string& command) {
    for (const Json& l : all)
      if (l["command"]["title"] == title && l["command"]["command"] == command) return l;
    ADD_FAILURE() << "no lens " << title << " " << command << " in " << all.dump();
    return Json();
  }
  // Runs a lens's command; its answer must be null.
  void run(const Json& l) {
    Json params = {{"command", l["command"]["command"]}};
    if (l["command"].contains("arguments")) params["arguments"] = l["command"]["arguments"];
    Json r = cl->call("workspace/executeCommand", params);
    EXPECT_TRUE(r.contains("result") && r["result"].is_null()) << params.dump() << " " << r.dump();
  }

  std::unique_ptr<Module> m;
  std::unique_ptr<LspClient> cl;
};

TEST_F(LensE2e, EveryLensKindUnderItsSetting) {
  std::set<std::string> kinds;
  for (const char* rel : {"a/a.go", "a/a_test.go", "cmd/main.go"})
    for (const Json& l : lenses(rel)) kinds.insert(l["command"]["command"].get<std::string>());
  EXPECT_EQ(kinds, (std::set<std::string>{
                       "zorvantic.run.main", "zorvantic.debug.tableTest", "zorvantic.show.refs",
                       "zorvantic.show.impls", "zorvantic.show.method.intfcs",
                       "zorvantic.show.ty.intfcs", "zorvantic.show.ty.methods",
                       "zorvantic.show.pack.imports", "zorvantic.analyze.unused.in.path",
                       "zorvantic.analyze.unused.in.file", "zorvantic.analyze.unused.in.ws"}));
  const Json a = lenses("a/a.go");
  lens(a, "2 impls", "zorvantic.show.impls");
  lens(a, "impls 2 interfaces", "zorvantic.show.ty.intfcs");
  lens(a, "2 methods", "zorvantic.show.ty.methods");
  lens(a, "1 import", "zorvantic.show.pack.imports");
  lens(a, "2 refs", "zorvantic.show.refs");
  // The workspace lens carries no arguments at all.
  EXPECT_FALSE(
      lens(a, "analyze unused (workspace)", "zorvantic.analyze.unused.in.ws")["command"].contains(
          "arguments"));

  // Everything off: an empty list, not null.
  configure(Json::object());
  for (const char* rel : {"a/a.go", "cmd/main.go"}) {
    const Json none = lenses(rel);
    ASSERT_TRUE(none.is_array()) << none.dump();
    EXPECT_TRUE(none.empty()) << none.dump();
  }
  // Only the implementation lenses.
  configure(Json::parse(R"({"codeLens": {"impls": true}})"));
  for (const Json& l : lenses("a/a.go")) {
    const std::string c = l["command"]["command"];
    EXPECT_TRUE(c == "zorvantic.show.impls" || c == "zorvantic.show.method.intfcs" ||
                c == "zorvantic.show.ty.intfcs")
        << c;
  }
}

TEST_F(LensE2e, FullLspModeRunsTestsAndDebugsNothing) {
  start(true);
  const Json test = lenses("a/a_test.go");
  for (const Json& l : test) EXPECT_NE(l["command"]["command"], "zorvantic.debug.tableTest");
  // The editor does not declare that it runs tests: the server runs them.
  const Json run = lens(test, "➤ run", "zorvantic.go.test");
  EXPECT_EQ(run["command"]["arguments"], Json::array({"run", "example.com/m/a", "TestArea"}));
  EXPECT_EQ(run["range"]["start"], m->pos("a/a_test.go", "func TestArea"));
  std::vector<std::string> main_titles;
  for (const Json& l : lenses("cmd/main.go"))
    if (l["command"]["command"] == "zorvantic.run.main")
      main_titles.push_back(l["command"]["title"]);
  EXPECT_EQ(main_titles, std::vector<std::string>{"➤ run"});
}

// The server's run of a test says what came of it: "ok" only when a test ran and passed; a
// warning that no test ran when `go test` passed without running one (no test of that name, or
// no test file at all); "FAIL" with the first lines of a failing test or of the build errors.
TEST_F(LensE2e, TestRunSaysWhetherATestRan) {
  // A `go` first on PATH whose `go test` prints test.out, writes test.err on standard error and
  // exits with test.code (files beside it); it hands everything else to the real one.
  TempDir stub;
  const std::string bin = stub.path().string();
  stub.write("go", "#!/bin/sh\nif [ \"$1\" = test ]; then\n  cat '" + bin + "/test.out'; cat '" +
                       bin + "/test.err' >&2; exit $(cat '" + bin + "/test.code')\nfi\nexec '" +
                       test_support::command_output("command -v go | tr -d '\\n'") + "' \"$@\"\n");
  std::filesystem::permissions(stub.path("go"), std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  start(true, false, bin + ":" + (path ? path : ""));
  const Json run_lens = lens(lenses("a/a_test.go"), "\u27a4 run", "zorvantic.go.test");
  struct Row {
    const char* what;
    std::string out, err;
    int code;
    std::string message;  // its start, for a run that passed
    int type;
  };
  const Row rows[] = {
      {"a test ran and passed", "ok  \texample.com/m/a\t0.004s\n", "", 0, "TestArea: ok (", 3},
      {"no test of that name",
       "testing: warning: no tests to run\nPASS\nok  \texample.com/m/a\t0.002s [no tests to run]\n",
       "", 0, "TestArea: no test ran: go test found no test TestArea in example.com/m/a", 2},
      {"no test file", "?   \texample.com/m/a\t[no test files]\n", "", 0,
       "TestArea: no test ran: example.com/m/a has no test files", 2},
      {"the test failed",
       "--- FAIL: TestArea (0.00s)\n    a_test.go:14: area\nFAIL\nexit status 1\n"
       "FAIL\texample.com/m/a\t0.003s\n",
       "", 1, "TestArea: FAIL\n--- FAIL: TestArea (0.00s)\n    a_test.go:14: area", 1},
      {"the build failed", "FAIL\texample.com/m/a [build failed]\n",
       "# example.com/m/a [example.com/m/a.test]\n./a_test.go:14:5: undefined: Squar\n", 2,
       "TestArea: FAIL\n# example.com/m/a [example.com/m/a.test]\n./a_test.go:14:5: undefined: "
       "Squar",
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    stub.write("test.out", r.out);
    stub.write("test.err", r.err);
    stub.write("test.code", std::to_string(r.code));
    run(run_lens);
    auto shown = cl->notification("window/showMessage", [](const Json& p) {
      return p.value("message", "").starts_with("TestArea: ");
    });
    ASSERT_TRUE(shown);
    const std::string message = (*shown)["params"]["message"];
    if (r.message.ends_with("("))
      EXPECT_TRUE(message.starts_with(r.message)) << message;
    else
      EXPECT_EQ(message, r.message);
    EXPECT_EQ((*shown)["params"]["type"], r.type);
  }
}

// A lens with one place goes there (qelvish/navigate), whatever list the editor has for several
// (both declared here, as the Neovim and Emacs set-ups do).
TEST_F(LensE2e, OnlyPlaceIsGoneTo) {
  struct Row {
    const char* what;
    const char* config;
    const char* title;
    const char* command;
    const char* list;  // what several places would have been shown in
    bool to_named;     // the one reference of Named: its embedding in ReadNamer
  };
  const Row rows[] = {
      {"one reference, the location list", R"({"codeLens": {"refs": true}})", "1 ref",
       "zorvantic.show.refs", "qelvish/show-locations", true},
      {"one reference, the references view", R"({"codeLens": {"refs": true}, "useRefsView": true})",
       "1 ref", "zorvantic.show.refs", "qelvish.go/show-refs-view", true},
      {"one importer, the references view",
       R"({"codeLens": {"packImports": true}, "useRefsView": true})", "1 import",
       "zorvantic.show.pack.imports", "qelvish.go/show-refs-view", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    configure(Json::parse(r.config));
    Json l;
    for (const Json& x : lenses("a/a.go"))
      if (x["command"]["title"] == r.title && x["command"]["command"] == r.command &&
          (!r.to_named || x["range"]["start"] == m->pos("a/a.go", "Named interface")))
        l = x;
    ASSERT_TRUE(l.is_object()) << "no lens " << r.title;
    const std::size_t lists = cl->server_requests(r.list).size();
    const std::size_t navs = cl->server_requests("qelvish/navigate").size();
    run(l);
    auto nav = cl->server_requests("qelvish/navigate");
    ASSERT_EQ(nav.size(), navs + 1);
    if (r.to_named) {
      const Json& p = nav.back()["params"];
      EXPECT_EQ(p["url"], m->uri("a/shapes.go"));
      EXPECT_EQ(p["range"]["start"], m->pos("a/shapes.go", "\tNamed", 0, 1));
    }
    EXPECT_EQ(cl->server_requests(r.list).size(), lists);
  }
}

TEST_F(LensE2e, InlayHintsReplaceTheReferenceLenses) {
  configure(Json::parse(R"({"codeLens": {"refs": true}, "inlay": {"refs": true}})"));
  for (const Json& l : lenses("a/a.go")) EXPECT_NE(l["command"]["command"], "zorvantic.show.refs");
  auto hints = [&](int from, int to) {
    return result("textDocument/inlayHint", {{"textDocument", {{"uri", m->uri("a/a.go")}}},
                                             {"range",
                                              {{"start", {{"line", from}, {"character", 0}}},
                                               {"end", {{"line", to}, {"character", 0}}}}}});
  };
  const Json all = hints(0, 200);
  ASSERT_TRUE(all.is_array());
  const Json count_pos = m->pos("a/a.go", "var Count");
  bool seen = false;
  for (const Json& h : all) {
    if (h["position"]["line"] != count_pos["line"]) continue;
    seen = true;
    EXPECT_EQ(h["position"]["character"], std::string("var Count = 1").size());
    EXPECT_EQ(h["label"][0]["value"], "| 2 refs");
    EXPECT_EQ(h["label"][0]["command"]["command"], "zorvantic.show.refs");
    EXPECT_EQ(h["paddingLeft"], true);
    EXPECT_EQ(h["paddingRight"], false);
  }
  EXPECT_TRUE(seen) << all.dump();
  // A range past the document: an empty list.
  const Json outside = hints(400, 500);
  ASSERT_TRUE(outside.is_array()) << outside.dump();
  EXPECT_TRUE(outside.empty());
  // Hints off: an empty list.
  configure(Json::object());
  const Json off = hints(0, 200);
  ASSERT_TRUE(off.is_array()) << off.dump();
  EXPECT_TRUE(off.empty());
}

TEST_F(LensE2e, EachCommandShowsWhatItFinds) {
  const Json a = lenses("a/a.go");
  struct Case {
    const char* what;
    Json lens;
    std::string request;  // what the server asks of the editor
    std::string event;
  };
  const std::vector<Case> cases = {
      {"references", lens(a, "2 refs", "zorvantic.show.refs"), "qelvish.go/show-refs-view",
       "feature.lens.refs"},
      {"references of a declaration nobody uses", lens(a, "no refs", "zorvantic.show.refs"),
       "qelvish/navigate", "feature.lens.refs"},
      {"implementations", lens(a, "2 impls", "zorvantic.show.impls"), "qelvish.go/show-refs-view",
       "feature.lens.intfc-impls"},
      {"interfaces of a method", lens(a, "impls 2 intfc methods", "zorvantic.show.method.intfcs"),
       "qelvish.go/show-refs-view", "feature.lens.method-intfcs"},
      {"interfaces of a type", lens(a, "impls 2 interfaces", "zorvantic.show.ty.intfcs"),
       "qelvish.go/show-refs-view", "feature.lens.intfcs"},
      {"methods of a type", lens(a, "2 methods", "zorvantic.show.ty.methods"),
       "qelvish.go/show-refs-view", "feature.lens.methods"},
      {"the one importer of a package", lens(a, "1 import", "zorvantic.show.pack.imports"),
       "qelvish/navigate", "feature.lens.pack.imports"},
      {"unused in the path", lens(a, "analyze unused (path)", "zorvantic.analyze.unused.in.path"),
       "qelvish.go/show-refs-view", "feature.unused.path"},
      {"unused in the file", lens(a, "analyze unused (file)", "zorvantic.analyze.unused.in.file"),
       "qelvish.go/show-refs-view", "feature.unused.file"},
      {"unused in the workspace",
       lens(a, "analyze unused (workspace)", "zorvantic.analyze.unused.in.ws"),
       "qelvish.go/show-refs-view", "feature.unused.workspace"},
  };
  for (const Case& c : cases) {
    const std::size_t before = cl->server_requests(c.request).size();
    run(c.lens);
    auto reqs = cl->server_requests(c.request);
    ASSERT_EQ(reqs.size(), before + 1) << c.what;
    const Json& p = reqs.back()["params"];
    if (c.request == "qelvish.go/show-refs-view") {
      EXPECT_TRUE(p["data"]["packs"].is_array()) << c.what;
      EXPECT_TRUE(p["data"]["header"].is_object()) << c.what;
    } else {
      EXPECT_TRUE(p["url"].is_string() && p["range"].is_object()) << c.what;
    }
    auto ev = cl->notification("telemetry/event",
                               [&](const Json& p) { return p.value("event", "") == c.event; });
    EXPECT_TRUE(ev) << c.what;
  }
  // The location list, when the view is off: the references of "2 refs", each in the lines of
  // its own file, and not the declaration.
  configure(Json::parse(R"({"codeLens": {"refs": true}})"));
  const Json refs = lenses("a/a.go");
  Json describe;
  for (const Json& l : refs)
    if (l["range"]["start"] == m->pos("a/a.go", "func Describe")) describe = l;
  ASSERT_FALSE(describe.is_null()) << refs.dump();
  run(describe);
  auto shown = cl->server_requests("qelvish/show-locations");
  ASSERT_FALSE(shown.empty());
  std::vector<std::string> got;
  for (const Json& l : shown.back()["params"]["locations"]) got.push_back(m->where(l));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(describe["command"]["title"], "2 refs");
  std::vector<std::string> want = {m->where("b/b.go", "Describe(a.Square"),
                                   m->where("b/b.go", "Describe(&a")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// The unused analyses show their work to an editor that declared window.workDoneProgress: a
// token made with window/workDoneProgress/create, then begin, rising percentages and end on it.
// A cancel of the token ends the command with a cancelled answer and shows nothing. An editor that
// declared nothing gets no progress at all.
TEST_F(LensE2e, UnusedAnalysesReportProgressAndCancel) {
  auto progress_of = [&](const std::string& token) {
    std::vector<Json> values;
    for (const Exchange& e : cl->exchange())
      if (e.from_server && e.msg.value("method", "") == "$/progress" &&
          e.msg["params"]["token"] == token)
        values.push_back(e.msg["params"]["value"]);
    return values;
  };
  auto count_progress = [&] {
    std::size_t n = 0;
    for (const Exchange& e : cl->exchange())
      if (e.from_server && e.msg.value("method", "") == "$/progress") ++n;
    return n;
  };
  // Without the capability.
  const Json a = lenses("a/a.go");
  run(lens(a, "analyze unused (workspace)", "zorvantic.analyze.unused.in.ws"));
  EXPECT_TRUE(cl->server_requests("window/workDoneProgress/create").empty());
  EXPECT_EQ(count_progress(), 0u);

  start(false, true);
  const Json b = lenses("a/a.go");
  const std::vector<std::string> titles = {"analyze unused (workspace)", "analyze unused (path)",
                                           "analyze unused (file)"};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    const Json l =
        lens(b, title,
             "zorvantic.analyze.unused.in." + std::string(title == titles[0]   ? "ws"
                                                          : title == titles[1] ? "path"
                                                                               : "file"));
    const std::size_t made = cl->server_requests("window/workDoneProgress/create").size();
    run(l);
    const auto creates = cl->server_requests("window/workDoneProgress/create");
    ASSERT_EQ(creates.size(), made + 1);
    const std::string token = creates.back()["params"]["token"];
    const std::vector<Json> values = progress_of(token);
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values.front()["kind"], "begin");
    EXPECT_EQ(values.front()["cancellable"], true);
    EXPECT_EQ(values.back()["kind"], "end");
    int last = 0;
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
      EXPECT_EQ(values[i]["kind"], "report");
      EXPECT_GT(values[i]["percentage"].get<int>(), last);
      last = values[i]["percentage"];
    }
    EXPECT_EQ(last, 100);
  }

  // The editor cancels the work as soon as its token is made.
  cl->set_reply("window/workDoneProgress/create", [&](const Json& req) {
    cl->notify("window/workDoneProgress/cancel", Json{{"token", req["params"]["token"]}});
    return Json{{"result", nullptr}};
  });
  const std::size_t views = cl->server_requests("qelvish.go/show-refs-view").size();
  const Json r =
      cl->call("workspace/executeCommand", Json{{"command", "zorvantic.analyze.unused.in.ws"}});
  ASSERT_TRUE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["error"]["code"], -32800);
  EXPECT_EQ(r["error"]["message"], "unused: the analysis was cancelled");
  const std::string token =
      cl->server_requests("window/workDoneProgress/create").back()["params"]["token"];
  const std::vector<Json> values = progress_of(token);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), Json({{"kind", "end"}, {"message", "Cancelled"}}));
  EXPECT_EQ(cl->server_requests("qelvish.go/show-refs-view").size(), views);
  // A cancellation is routine: no warning, no error in the log.
  for (const std::string& line : cl->log_lines_with("cancelled")) {
    EXPECT_EQ(line.find(" warning "), std::string::npos) << line;
    EXPECT_EQ(line.find(" error "), std::string::npos) << line;
  }
}

TEST_F(LensE2e, CommandArguments) {
  const Json target = Json::parse(
      R"({"type": "Func", "pid": {"path": "example.com/m/a", "kind": "Prod"}, "name": "helper"})");
  struct Case {
    const char* what;
    std::string command;
    Json args;
    int code;           // 0: a null answer
    bool told = false;  // a null answer that a message explains
  };
  const std::vector<Case> cases = {
      {"language missing", "zorvantic.show.refs", Json::array({m->uri("a/a.go"), target}), -32602},
      {"unknown language", "zorvantic.show.refs", Json::array({m->uri("a/a.go"), target, "Rust"}),
       -32602},
      {"no target", "zorvantic.show.ty.methods", Json::array({m->uri("a/a.go"), 3}), -32602},
      {"not a URL", "zorvantic.analyze.unused.in.file", Json::array({"::"}), -32602},
      {"a document nobody knows", "zorvantic.show.refs",
       Json::array({"file:///nowhere/x.go", target, "Go"}), 0, true},
      {"the navigation command takes Proto only", "zorvantic.nav.to.ext.tgt",
       Json::array({target, "Go"}), -32602},
      {"a stale navigation target", "zorvantic.nav.to.ext.tgt",
       Json::array({Json::parse(R"({"type": "Func", "pid": {"path": "example.com/m/a",
                                     "kind": "Prod"}, "name": "gone"})"),
                    "Proto"}),
       0, true},
      {"extra arguments are ignored", "zorvantic.analyze.unused.in.ws", Json::array({1, 2}), 0},
  };
  for (const Case& c : cases) {
    Json r =
        cl->call("workspace/executeCommand", Json{{"command", c.command}, {"arguments", c.args}});
    if (c.code == 0) {
      EXPECT_TRUE(r.contains("result") && r["result"].is_null()) << c.what << ": " << r.dump();
      // A command that finds nothing to do says so: none ends in silence.
      if (c.told) {
        EXPECT_TRUE(cl->notification("window/showMessage", [](const Json& p) {
          return p.value("type", 0) == 2;
        })) << c.what;
      }
    } else {
      ASSERT_TRUE(r.contains("error")) << c.what << ": " << r.dump();
      EXPECT_EQ(r["error"]["code"], c.code) << c.what;
    }
  }
  EXPECT_TRUE(cl->running());
}

}  // namespace
}  // namespace qelvish::test::lens_e2e
