// A plain editor against the server binary: it declares none of the server's own methods (nor
// its notifications), mostly no workspace/applyEdit and no pulled configuration, the way a bare
// LSP client does. Its settings come through workspace/didChangeConfiguration. On a small module
// with a `.proto` fixture every lens and every code action offered at a few places is run: the
// server sends no request the editor did not declare, navigation arrives as window/showDocument
// (after a window/showMessageRequest when there are several places) or, for an editor that
// declares neither, as Location[] in the command's answer; workspace symbols carry their ranges.
// An editor that takes no code actions as literals gets the commands that run them, each doing
// what its action does. An editor with base-protocol capabilities only gets every feature, the
// move's dialogue through window/showMessageRequest. The dialogues that end in an edit
// (implement interface, move, change signature) are offered only to editors that take edits; a
// pick that was not offered answers -32602, a stale lens a refusal, a failing test run its first
// failure lines. An editor that refuses window/showMessageRequest gets places as answers and
// dialogues refused. A last test opens a file in a package folder made after start-up, of which
// no watched-file event tells.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/lsp_client.hpp"

namespace qelvish::test::plain_client_e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture =
    fs::path(QELVISH_SOURCE_DIR) / "go/lang_server/lenses/tests/testdata/pbfix";

const char* const kShapes =
    "package shapes\n"
    "\n"
    "import \"fmt\"\n"
    "\n"
    "// Shape is anything with an area.\n"
    "type Shape interface {\n"
    "\tArea() int\n"
    "}\n"
    "\n"
    "// Describe prints the area.\n"
    "func Describe(s Shape) string {\n"
    "\treturn fmt.Sprint(s.Area())\n"
    "}\n"
    "\n"
    "func unusedHelper(n int) int { return n }\n";

const char* const kSquare =
    "package shapes\n"
    "\n"
    "// Square is a shape.\n"
    "type Square struct{ Side int }\n"
    "\n"
    "func (s Square) Area() int { return s.Side * s.Side }\n"
    "\n"
    "func (s Square) Double() Square { return Square{s.Side * 2} }\n";

const char* const kShapesTest =
    "package shapes\n"
    "\n"
    "import \"testing\"\n"
    "\n"
    "func TestArea(t *testing.T) {\n"
    "\tif (Square{2}).Area() != 4 {\n"
    "\t\tt.Fatal(\"area\")\n"
    "\t}\n"
    "\t_ = Describe(Square{1})\n"
    "}\n";

// An unused import, which the inspections report once they are on.
const char* const kMain =
    "package main\n"
    "\n"
    "import (\n"
    "\t\"os\"\n"
    "\n"
    "\t\"example.com/pbfix/shapes\"\n"
    ")\n"
    "\n"
    "func main() {\n"
    "\tprintln(shapes.Describe(shapes.Square{Side: 3}))\n"
    "}\n";

class Workspace {
 public:
  Workspace() {
    std::string tmpl = (fs::temp_directory_path() / "qelvish-plain-XXXXXX").string();
    path_ = fs::canonical(mkdtemp(tmpl.data()));
    fs::copy(kFixture, path_, fs::copy_options::recursive);
    write("go.mod", "module example.com/pbfix\n\ngo 1.19\n");
    write("shapes/shapes.go", kShapes);
    write("shapes/square.go", kSquare);
    write("shapes/shapes_test.go", kShapesTest);
    write("main.go", kMain);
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
  std::string uri(const std::string& rel = "") const {
    return "file://" + (rel.empty() ? path_ : path_ / rel).string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The settings a plain editor pushes: every lens, the code-action shortcuts, the inspections.
const Json kSettings = Json::parse(R"({"zorvantic": {
  "unusedImportsEnabled": true, "brokenRefsEnabled": true,
  "codeLens": {"runDebug": true, "refs": true, "impls": true, "methods": true,
               "packImports": true, "showUnused": true, "implIntfc": true,
               "move": {"decl": true}, "change": {"sign": true},
               "proto": {"goto": {"type": true}, "go": {"refs": true, "impls": true}}},
  "codeAction": {"runDebug": true, "navigate": true, "showRefs": true}}})");

// The Go files of the module that the tests open.
const std::vector<std::string> kGoFiles = {"shapes/shapes.go", "shapes/square.go",
                                           "shapes/shapes_test.go", "main.go"};

// The capabilities of a plain editor: documents and code actions as literals (as ALE declares
// them), and the window requests when `window`; an editor that resolves the edits of code
// actions when `resolve`.
Json plain_init(const std::string& root, bool window, bool resolve = false) {
  Json caps = {{"textDocument", {{"synchronization", {{"didSave", true}}}}}};
  caps["textDocument"]["codeAction"] = {
      {"codeActionLiteralSupport", {{"codeActionKind", {{"valueSet", {"quickfix"}}}}}}};
  if (resolve) caps["textDocument"]["codeAction"]["resolveSupport"] = {{"properties", {"edit"}}};
  if (window)
    caps["window"] = {{"showDocument", {{"support", true}}}, {"showMessage", Json::object()}};
  caps["experimental"] = Json::object();  // declares no method of the server's
  return {{"processId", nullptr},
          {"rootUri", nullptr},
          {"capabilities", caps},
          {"workspaceFolders", Json::array({{{"uri", root}, {"name", "ws"}}})}};
}

// What a user does with window/showMessageRequest: in a multiple choice (a "Done" action) one
// entry, then "Done"; "Apply" in the change-signature list; a Go file as the target of a move;
// else the first action. A dialogue that goes on for long is dismissed.
ServerReplyFn pick_like_a_user() {
  auto toggled = std::make_shared<bool>(false);
  auto asked = std::make_shared<int>(0);
  return [toggled, asked](const Json& req) -> Json {
    if (++*asked > 400) return Json{{"result", nullptr}};
    const Json& actions = req["params"]["actions"];
    auto titled = [&](auto pred) -> std::optional<Json> {
      for (const Json& a : actions)
        if (pred(a["title"].get<std::string>())) return a;
      return std::nullopt;
    };
    if (auto done = titled([](const std::string& t) { return t == "Done"; })) {
      if (!*toggled) {
        *toggled = true;
        return Json{{"result", actions[0]}};
      }
      *toggled = false;
      return Json{{"result", *done}};
    }
    if (auto apply = titled([](const std::string& t) { return t.find("Apply") != t.npos; }))
      return Json{{"result", *apply}};
    if (auto file = titled([](const std::string& t) {
          return t.ends_with(".go") && t.find(':') == std::string::npos;
        }))
      return Json{{"result", *file}};
    return Json{{"result", actions.empty() ? Json() : actions[0]}};
  };
}

// A position in a text of one-byte characters: the start of the first `needle`.
struct Pos {
  int line = 0, character = 0;
  Json json() const { return {{"line", line}, {"character", character}}; }
};
Pos pos_of(const std::string& text, const std::string& needle) {
  const std::size_t off = text.find(needle);
  EXPECT_NE(off, std::string::npos) << needle;
  if (off == std::string::npos) return {};
  const std::size_t nl = text.rfind('\n', off);
  return {static_cast<int>(std::count(text.begin(), text.begin() + off, '\n')),
          static_cast<int>(nl == std::string::npos ? off : off - nl - 1)};
}

class PlainClient : public ::testing::Test {
 protected:
  void start(bool window, bool resolve = false) {
    start_with(plain_init(ws.uri(), window, resolve), {});
  }
  // Starts a server for an editor with the initialize params `init` that declares the server's
  // own methods `methods`.
  void start_with(Json init, std::vector<std::string> methods) {
    // A `go` that passes every test, or fails it with what .bin/test.out and .bin/test.err say
    // when a test wrote them, and hands everything else to the real one.
    const std::string real_go = [] {
      FILE* p = popen("command -v go", "r");
      char buf[4096] = {};
      if (p) {
        if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
        pclose(p);
      }
      std::string s = buf;
      while (!s.empty() && s.back() == '\n') s.pop_back();
      return s;
    }();
    ASSERT_FALSE(real_go.empty()) << "no go on PATH";
    ws.write(
        ".bin/go",
        "#!/bin/sh\nif [ \"$1\" = test ]; then\n  d=$(dirname \"$0\")\n"
        "  if [ -f \"$d/test.out\" ]; then cat \"$d/test.out\"; cat \"$d/test.err\" >&2; exit 1; "
        "fi\n  echo \"ok  stub\"; exit 0\nfi\nexec '" +
            real_go + "' \"$@\"\n");
    fs::permissions(ws.path() / ".bin/go", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    cl.reset();
    cl = std::make_unique<LspClient>(LspClientOptions{
        .env = {{"FULL_LSP", "1"},
                {"PATH", (ws.path() / ".bin").string() + ":" + (path ? path : "")}},
        .custom_methods = std::move(methods),
        .notifications = {},
        .replies = {{"window/showMessageRequest", pick_like_a_user()}}});
    cl->initialize(std::move(init));
    cl->initialized();
    cl->notify("workspace/didChangeConfiguration", Json{{"settings", kSettings}});
    settle();
  }
  // Waits until every task queued so far has run on the state thread.
  void settle() {
    Json r = cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
    ASSERT_TRUE(r.contains("result")) << r.dump();
  }
  void open(const std::string& rel, const std::string& lang = "go") {
    cl->notify("textDocument/didOpen", Json({{"textDocument",
                                              {{"uri", ws.uri(rel)},
                                               {"languageId", lang},
                                               {"version", 1},
                                               {"text", ws.read(rel)}}}}));
  }
  Json result(const std::string& method, const Json& params) {
    Json r = cl->call(method, params);
    EXPECT_TRUE(r.contains("result")) << method << ": " << r.dump();
    return r.value("result", Json());
  }
  // The code actions the user asks for at the first `needle` of `rel`, with `diags` in the
  // context; none for a null answer.
  Json actions_at(const std::string& rel, const std::string& needle,
                  const Json& diags = Json::array()) {
    const Pos p = pos_of(ws.read(rel), needle);
    Json list = result("textDocument/codeAction",
                       {{"textDocument", {{"uri", ws.uri(rel)}}},
                        {"range", {{"start", p.json()}, {"end", p.json()}}},
                        {"context", {{"diagnostics", diags}, {"triggerKind", 1}}}});
    return list.is_array() ? list : Json::array();
  }
  // Runs a command as the editor would; the answer is a result or an error the user can read
  // (a refusal, or the capability the editor lacks), never an internal failure.
  Json run(const Json& command, const std::string& what) {
    Json params = {{"command", command["command"]}};
    if (command.contains("arguments")) params["arguments"] = command["arguments"];
    Json r = cl->call("workspace/executeCommand", params, std::chrono::minutes(3));
    if (r.contains("result")) return r["result"];
    const Json& e = r["error"];
    const std::string msg = e.value("message", "");
    EXPECT_TRUE(e.value("code", 0) == -32803 || msg.find("applyEdit") != std::string::npos)
        << what << ": " << r.dump();
    return Json();
  }
  // Runs a command that an editor without workspace/applyEdit cannot take: it is refused
  // (-32803) with a reason that names the capability, which the user is shown.
  void expect_refused_for_want_of_edits(const Json& command, const Json& arguments) {
    Json refused =
        cl->call("workspace/executeCommand", Json{{"command", command}, {"arguments", arguments}});
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["code"], -32803);
    const std::string why = refused["error"]["message"];
    EXPECT_NE(why.find("workspace/applyEdit"), std::string::npos) << why;
    EXPECT_TRUE(cl->notification("window/showMessage",
                                 [&](const Json& p) { return p.value("message", "") == why; }));
  }
  // The requests the server made of the editor, all of which the editor declared, and no
  // notification of the server's own (the editor declared none).
  void expect_only_declared(const std::set<std::string>& declared) {
    for (const Exchange& x : cl->exchange()) {
      if (!x.from_server || !x.msg.contains("method")) continue;
      const std::string method = x.msg["method"];
      if (x.msg.contains("id"))
        EXPECT_TRUE(declared.contains(method)) << x.msg.dump();
      else
        EXPECT_FALSE(method.starts_with("qelvish")) << x.msg.dump();
    }
  }

  Workspace ws;
  std::unique_ptr<LspClient> cl;
};

TEST_F(PlainClient, EveryLensAndActionThroughTheStandardProtocol) {
  start(true);
  const std::vector<std::pair<std::string, std::string>> docs = {{"shapes/shapes.go", "go"},
                                                                 {"shapes/square.go", "go"},
                                                                 {"shapes/shapes_test.go", "go"},
                                                                 {"main.go", "go"},
                                                                 {"api/greeter.proto", "proto"}};
  for (const auto& [rel, lang] : docs) open(rel, lang);
  settle();

  // The pushed settings switched the inspections on.
  auto unused = cl->notification("textDocument/publishDiagnostics", [&](const Json& p) {
    if (p.value("uri", "") != ws.uri("main.go")) return false;
    for (const Json& d : p.value("diagnostics", Json::array()))
      if (d.value("message", "").find("Unused import") != std::string::npos) return true;
    return false;
  });
  EXPECT_TRUE(unused) << "no unused-import diagnostic after didChangeConfiguration";

  // Every lens of every document is run.
  std::set<std::string> lens_commands;
  std::size_t shown_before = cl->server_requests("window/showDocument").size();
  for (const auto& [rel, lang] : docs) {
    Json lenses = result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri(rel)}}}});
    if (!lenses.is_array()) continue;
    for (const Json& l : lenses) {
      ASSERT_TRUE(l.contains("command")) << l.dump();
      lens_commands.insert(l["command"]["command"].get<std::string>());
      run(l["command"], rel + ": " + l["command"]["title"].get<std::string>());
    }
  }
  for (const char* kind :
       {"zorvantic.show.refs", "zorvantic.show.impls", "zorvantic.show.ty.methods",
        "zorvantic.show.pack.imports", "zorvantic.nav.to.ext.tgt", "zorvantic.go.test",
        "zorvantic.analyze.unused.in.file"})
    EXPECT_TRUE(lens_commands.contains(kind)) << kind;
  // The editor takes no edits: no dialogue that ends in one.
  EXPECT_FALSE(lens_commands.contains("zorvantic.change.sign"));
  // Navigation reached the editor as documents to show.
  EXPECT_GT(cl->server_requests("window/showDocument").size(), shown_before);
  // The test ran in the server, and the user read how it went.
  auto ran = cl->notification("window/showMessage", [](const Json& p) {
    return p.value("message", "").starts_with("TestArea: ok");
  });
  EXPECT_TRUE(ran);

  // Every code action offered at a few places: an edit in the action (the editor takes no edit
  // request) or a command that runs.
  struct At {
    std::string rel, needle;
  };
  const At places[] = {{"shapes/shapes.go", "Shape interface"},
                       {"shapes/shapes.go", "Describe(s"},
                       {"shapes/shapes.go", "fmt.Sprint"},
                       {"shapes/square.go", "Square struct"},
                       {"shapes/square.go", "Area() int"},
                       {"shapes/shapes_test.go", "TestArea"},
                       {"main.go", "\"os\""}};
  std::size_t actions = 0, edits = 0;
  for (const At& at : places) {
    const Pos p = pos_of(ws.read(at.rel), at.needle);
    Json range = {{"start", p.json()}, {"end", p.json()}};
    Json list = result("textDocument/codeAction",
                       {{"textDocument", {{"uri", ws.uri(at.rel)}}},
                        {"range", range},
                        {"context", {{"diagnostics", Json::array()}, {"triggerKind", 1}}}});
    if (!list.is_array()) continue;
    for (const Json& a : list) {
      ++actions;
      if (a.contains("edit")) {
        ++edits;
        EXPECT_FALSE(a.contains("command")) << a.dump();
        continue;
      }
      ASSERT_TRUE(a.contains("command")) << a.dump();
      // The command carries its action's title, which an editor may list.
      EXPECT_EQ(a["command"]["title"], a["title"]) << a.dump();
      run(a["command"], at.rel + ": " + a["title"].get<std::string>());
    }
  }
  EXPECT_GT(actions, 10u);
  EXPECT_GT(edits, 0u);

  // Workspace symbols come with their ranges.
  Json syms = result("workspace/symbol", {{"query", "Square"}});
  ASSERT_TRUE(syms.is_array() && !syms.empty()) << syms.dump();
  for (const Json& s : syms) EXPECT_TRUE(s["location"].contains("range")) << s.dump();

  expect_only_declared({"window/showDocument", "window/showMessageRequest"});
  EXPECT_TRUE(cl->running());
}

// The text after protocol text edits that do not overlap (positions in bytes: ASCII text).
std::string apply_edits(std::string text, std::vector<Json> edits) {
  auto offset = [&](const Json& pos) {
    std::size_t at = 0;
    for (int line = pos["line"]; line > 0; --line) at = text.find('\n', at) + 1;
    return at + pos["character"].get<std::size_t>();
  };
  std::sort(edits.begin(), edits.end(), [&](const Json& a, const Json& b) {
    return offset(a["range"]["start"]) > offset(b["range"]["start"]);
  });
  for (const Json& e : edits) {
    const std::size_t from = offset(e["range"]["start"]), to = offset(e["range"]["end"]);
    text.replace(from, to - from, e["newText"].get<std::string>());
  }
  return text;
}

// The text after a {changes} workspace edit of one document.
std::string apply_changes(std::string text, const Json& edit, const std::string& uri) {
  const Json& edits = edit["changes"][uri];
  return apply_edits(std::move(text),
                     edits.is_array() ? std::vector<Json>(edits) : std::vector<Json>{});
}

// The texts of the files a {changes} workspace edit touches once it is applied, by URI.
std::map<std::string, std::string> texts_after(const Workspace& ws, const Json& edit) {
  std::map<std::string, std::string> out;
  const Json changes = edit.value("changes", Json::object());
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const std::string rel = it.key().substr(ws.uri().size() + 1);
    out[it.key()] = apply_changes(ws.read(rel), edit, it.key());
  }
  return out;
}

// An editor that takes no code actions as literals (no codeActionLiteralSupport) gets Command[]:
// exactly the commands of the actions that an editor taking literals and edits is offered (those
// shown disabled left out). Run, a command whose action carries an edit for an editor without
// workspace/applyEdit sends that edit through workspace/applyEdit, and the texts come out as that
// edit makes them; the others (navigation, references, the test run, the dialogues) run as their
// actions do. An editor that takes no edit request either is told why when it runs one (-32803),
// and nothing is sent.
TEST_F(PlainClient, CodeActionsAsCommandsForAnEditorWithoutLiterals) {
  struct At {
    std::string rel, needle;
    bool diags;  // with the file's published diagnostics in the context
  };
  const At places[] = {{"shapes/shapes.go", "Shape interface", false},
                       {"shapes/shapes.go", "Describe(s", false},
                       {"shapes/shapes.go", "fmt.Sprint", false},
                       {"shapes/square.go", "Square struct", false},
                       {"shapes/square.go", "s.Side * 2", false},
                       {"shapes/shapes_test.go", "TestArea", false},
                       {"main.go", "\"os\"", true}};
  // A session for the capabilities, with the files open and main.go's diagnostics in; every
  // list of choices is dismissed, so that no dialogue goes on.
  Json main_diags;
  auto session = [&](const Json& caps) {
    Json init = plain_init(ws.uri(), true);
    init["capabilities"] = caps;
    start_with(init, {});
    cl->set_reply("window/showMessageRequest", reply_result(nullptr));
    for (const std::string& rel : kGoFiles) open(rel);
    auto published = cl->notification("textDocument/publishDiagnostics", [&](const Json& p) {
      return p.value("uri", "") == ws.uri("main.go") &&
             !p.value("diagnostics", Json::array()).empty();
    });
    ASSERT_TRUE(published);
    main_diags = (*published)["params"]["diagnostics"];
  };
  auto enabled_at = [&](const At& at) {
    Json kept = Json::array();
    for (const Json& a : actions_at(at.rel, at.needle, at.diags ? main_diags : Json::array()))
      if (!a.contains("disabled")) kept.push_back(a);
    return kept;
  };
  const std::set<std::string> dialogues = {"zorvantic.impl.intfc", "zorvantic.move.decl",
                                           "zorvantic.change.sign"};

  // Literals for an editor that takes edits: each action's command.
  Json literal_caps = plain_init(ws.uri(), true)["capabilities"];
  literal_caps["workspace"] = {{"applyEdit", true}};
  session(literal_caps);
  std::vector<Json> offered;
  for (const At& at : places) offered.push_back(enabled_at(at));
  // Literals for an editor that takes no edit request (as ALE): the edits in the actions, and
  // no dialogue.
  literal_caps.erase("workspace");
  session(literal_caps);
  std::vector<Json> with_edits;
  for (const At& at : places) with_edits.push_back(enabled_at(at));

  Json no_literals = literal_caps;
  no_literals["textDocument"].erase("codeAction");
  no_literals["workspace"] = {{"applyEdit", true}};
  session(no_literals);
  std::size_t commands = 0, applied = 0;
  for (std::size_t i = 0; i < std::size(places); ++i) {
    SCOPED_TRACE(places[i].rel + " at " + places[i].needle);
    const Json list = enabled_at(places[i]);
    ASSERT_EQ(list.size(), offered[i].size()) << list.dump();
    std::size_t inline_at = 0;  // the action of with_edits[i] that matches
    for (std::size_t k = 0; k < list.size(); ++k) {
      const Json& c = list[k];
      SCOPED_TRACE(c.dump());
      ++commands;
      // A Command, the one the literal carried, and nothing of an action's.
      ASSERT_TRUE(c["command"].is_string());
      EXPECT_EQ(c, offered[i][k]["command"]);
      for (const char* member : {"edit", "kind", "data", "diagnostics", "isPreferred"})
        EXPECT_FALSE(c.contains(member)) << member;
      if (dialogues.contains(c["command"].get<std::string>())) {
        run(c, c["title"].get<std::string>());
        continue;
      }
      ASSERT_LT(inline_at, with_edits[i].size());
      const Json& lit = with_edits[i][inline_at++];
      EXPECT_EQ(lit["title"], c["title"]);
      if (!lit.contains("edit")) {
        run(c, c["title"].get<std::string>());
        continue;
      }
      const std::size_t before = cl->server_requests("workspace/applyEdit").size();
      Json r = cl->call("workspace/executeCommand",
                        Json{{"command", c["command"]}, {"arguments", c["arguments"]}});
      EXPECT_TRUE(r.contains("result") && r["result"].is_null()) << r.dump();
      const std::vector<Json> sent = cl->server_requests("workspace/applyEdit");
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(texts_after(ws, sent.back()["params"]["edit"]), texts_after(ws, lit["edit"]));
      ++applied;
    }
    EXPECT_EQ(inline_at, with_edits[i].size());
  }
  EXPECT_GT(commands, 15u);
  EXPECT_GT(applied, 5u);

  // Neither literals nor workspace/applyEdit: the commands still come, an edit is refused with
  // the reason, and the places of "Show refs" are the command's answer.
  session(Json::object());
  Json fix, refs;
  for (const At& at : places)
    for (const Json& c : enabled_at(at)) {
      ASSERT_TRUE(c["command"].is_string()) << c.dump();
      const std::string title = c["title"];
      if (title.starts_with("Remove unused import")) fix = c;
      if (title == "Show refs" && at.needle == "Describe(s") refs = c;
    }
  ASSERT_TRUE(fix.is_object() && refs.is_object());
  expect_refused_for_want_of_edits(fix["command"], fix["arguments"]);
  Json places_of_refs = run(refs, "Show refs");
  ASSERT_TRUE(places_of_refs.is_array()) << places_of_refs.dump();
  EXPECT_FALSE(places_of_refs.empty());
  EXPECT_TRUE(cl->server_requests("workspace/applyEdit").empty());
  expect_only_declared({"window/showMessageRequest"});
}

// An editor that resolves edits and sends its diagnostics back without their data (keeping
// range, code and message): the quick fix of the server's own diagnostic is offered, its edit
// comes from codeAction/resolve, and a resolve after the document changed is refused.
TEST_F(PlainClient, QuickFixResolvedForADiagnosticSentBackWithoutData) {
  start(true, true);
  open("main.go");
  auto published = cl->notification("textDocument/publishDiagnostics", [&](const Json& p) {
    if (p.value("uri", "") != ws.uri("main.go")) return false;
    for (const Json& d : p.value("diagnostics", Json::array()))
      if (d.value("message", "").starts_with("Unused import")) return true;
    return false;
  });
  ASSERT_TRUE(published);
  Json unused;
  for (const Json& d : (*published)["params"]["diagnostics"])
    if (d.value("message", "").starts_with("Unused import")) unused = d;
  EXPECT_EQ(unused.value("code", ""), "unused.import") << unused.dump();
  const Json bare = {
      {"range", unused["range"]}, {"code", unused["code"]}, {"message", unused["message"]}};
  Json list =
      result("textDocument/codeAction", {{"textDocument", {{"uri", ws.uri("main.go")}}},
                                         {"range", unused["range"]},
                                         {"context", {{"diagnostics", Json::array({bare})}}}});
  Json fix;
  for (const Json& a : list)
    if (a.value("title", "").starts_with("Remove unused import")) fix = a;
  ASSERT_TRUE(fix.is_object()) << list.dump();
  // The list carries what resolve needs, and neither the edit nor a command.
  for (const Json& a : list) {
    EXPECT_FALSE(a.contains("edit")) << a.dump();
    EXPECT_FALSE(a.contains("command")) << a.dump();
    EXPECT_TRUE(a.contains("data")) << a.dump();
  }
  Json resolved = result("codeAction/resolve", fix);
  ASSERT_TRUE(resolved.contains("edit")) << resolved.dump();
  EXPECT_FALSE(resolved.contains("command")) << resolved.dump();
  const std::string after = apply_changes(ws.read("main.go"), resolved["edit"], ws.uri("main.go"));
  EXPECT_EQ(after.find("\"os\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"example.com/pbfix/shapes\""), std::string::npos) << after;
  // A shortcut edits nothing: resolve answers the command that shows the places.
  const Pos describe = pos_of(ws.read("main.go"), "Describe(shapes");
  Json nav_list = result("textDocument/codeAction",
                         {{"textDocument", {{"uri", ws.uri("main.go")}}},
                          {"range", {{"start", describe.json()}, {"end", describe.json()}}},
                          {"context", {{"diagnostics", Json::array()}}}});
  Json show_refs;
  for (const Json& a : nav_list)
    if (a.value("title", "") == "Show refs") show_refs = a;
  ASSERT_TRUE(show_refs.is_object()) << nav_list.dump();
  EXPECT_FALSE(show_refs.contains("command")) << show_refs.dump();
  Json nav = result("codeAction/resolve", show_refs);
  EXPECT_FALSE(nav.contains("edit")) << nav.dump();
  ASSERT_TRUE(nav.contains("command")) << nav.dump();
  const std::size_t asked = cl->server_requests("window/showMessageRequest").size() +
                            cl->server_requests("window/showDocument").size();
  run(nav["command"], "Show refs");
  EXPECT_GT(cl->server_requests("window/showMessageRequest").size() +
                cl->server_requests("window/showDocument").size(),
            asked);
  // The document moves on: the actions are refused, nothing is computed from the old text.
  cl->notify("textDocument/didChange",
             Json({{"textDocument", {{"uri", ws.uri("main.go")}, {"version", 2}}},
                   {"contentChanges", Json::array({{{"text", ws.read("main.go") + "\n"}}})}}));
  Json stale = cl->call("codeAction/resolve", fix);
  ASSERT_TRUE(stale.contains("error")) << stale.dump();
  EXPECT_EQ(stale["error"]["code"], -32801);
  EXPECT_NE(stale["error"]["message"].get<std::string>().find("ask for the code actions again"),
            std::string::npos)
      << stale.dump();
  Json stale_nav = cl->call("codeAction/resolve", show_refs);
  ASSERT_TRUE(stale_nav.contains("error")) << stale_nav.dump();
  EXPECT_EQ(stale_nav["error"]["code"], -32801);
  // An action that is not the server's comes back as it was.
  EXPECT_EQ(result("codeAction/resolve", Json({{"title", "elsewhere"}})),
            Json({{"title", "elsewhere"}}));
  expect_only_declared({"window/showDocument", "window/showMessageRequest"});
}

// `go vet` and `gofmt -l` over package folders of the workspace: "" when both pass, else what
// they said.
std::string vet_and_gofmt(const fs::path& root, const std::string& dirs) {
  const std::string cmd =
      "cd '" + root.string() + "' && go vet " + dirs + " 2>&1 && gofmt -l " + dirs + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return status == 0 ? out : "failed: " + out;
}

// A window/showMessageRequest answered like the user: each answer is the first action whose
// title contains the next text of `wants`; every question is recorded.
ServerReplyFn pick_in_order(std::vector<std::string> wants,
                            std::shared_ptr<std::vector<std::string>> asked) {
  auto next = std::make_shared<std::size_t>(0);
  return [wants = std::move(wants), asked, next](const Json& req) -> Json {
    const Json& p = req["params"];
    std::string titles;
    for (const Json& a : p["actions"]) titles += " | " + a["title"].get<std::string>();
    asked->push_back(p.value("message", "") + titles);
    if (*next < wants.size())
      for (const Json& a : p["actions"])
        if (a["title"].get<std::string>().find(wants[*next]) != std::string::npos) {
          ++*next;
          return Json{{"result", a}};
        }
    return Json{{"result", nullptr}};
  };
}

// An editor that declares base-protocol capabilities only (workspace/applyEdit, nothing of the
// server's own, `window.showMessage` and `window.showDocument` as null, as lsp-mode sends them)
// gets every feature: diagnostics, completion, a postfix template with its edits, a quick fix
// applied through workspace/applyEdit, the refs lens's places (as many as it counts) in the
// command's answer, and a move whose dialogue runs in window/showMessageRequest. The code stays
// `go vet` and `gofmt` clean after each edit, and no notification of the server's own comes.
TEST_F(PlainClient, EveryItemThroughTheBaseProtocol) {
  ws.write("calc/calc.go",
           "package calc\n\n// Double doubles.\nfunc Double(n int) int { return n * 2 }\n\n"
           "// Triple calls Double.\nfunc Triple(n int) int { return Double(n) + n }\n");
  ws.write("lib/lib.go", "package lib\n\n// Name is the library's name.\nconst Name = \"lib\"\n");
  ws.write("post/post.go",
           "package post\n\nimport \"errors\"\n\n// Check returns nil whatever happens.\n"
           "func Check() error {\n\terr := errors.New(\"boom\")\n\terr.\n\treturn nil\n}\n");
  const std::string dirs = ". ./shapes ./calc ./lib ./post";
  Json init = plain_init(ws.uri(), false);
  init["capabilities"]["workspace"] = {{"applyEdit", true}};
  init["capabilities"]["window"] = {{"showMessage", nullptr}, {"showDocument", nullptr}};
  start_with(init, {});
  cl->notify("workspace/didChangeConfiguration",
             Json{{"settings",
                   {{"zorvantic",
                     {{"unusedImportsEnabled", true},
                      {"brokenRefsEnabled", true},
                      {"postfixCompletionEnabled", true},
                      {"codeLens", {{"refs", true}, {"move", {{"decl", true}}}}}}}}}});
  for (const char* rel : {"main.go", "shapes/shapes.go", "post/post.go", "calc/calc.go"}) open(rel);
  settle();

  // Diagnostics.
  Json unused;
  EXPECT_TRUE(cl->notification("textDocument/publishDiagnostics", [&](const Json& p) {
    if (p.value("uri", "") != ws.uri("main.go")) return false;
    for (const Json& d : p.value("diagnostics", Json::array()))
      if (d.value("message", "").starts_with("Unused import")) unused = d;
    return unused.is_object();
  }));

  // Completion after `fmt.`.
  Pos dot = pos_of(ws.read("shapes/shapes.go"), "Sprint(");
  Json items =
      result("textDocument/completion",
             {{"textDocument", {{"uri", ws.uri("shapes/shapes.go")}}}, {"position", dot.json()}});
  if (items.is_object()) items = items["items"];
  bool sprint = false;
  for (const Json& i : items) sprint |= i["label"] == "Sprint";
  EXPECT_TRUE(sprint) << items.dump();

  // A postfix template: its edits, as the item carries them, make the nil test.
  const std::string post = ws.read("post/post.go");
  Pos after_dot = pos_of(post, "err.\n");
  after_dot.character += 4;
  Json templates =
      result("textDocument/completion",
             {{"textDocument", {{"uri", ws.uri("post/post.go")}}}, {"position", after_dot.json()}});
  if (templates.is_object()) templates = templates["items"];
  Json ifnil;
  for (const Json& i : templates)
    if (i["label"] == "ifnil") ifnil = i;
  ASSERT_TRUE(ifnil.is_object()) << templates.dump();
  EXPECT_FALSE(ifnil.contains("command")) << ifnil.dump();
  std::vector<Json> edits = ifnil.value("additionalTextEdits", Json::array());
  ASSERT_TRUE(ifnil.contains("textEdit")) << ifnil.dump();
  edits.push_back(ifnil["textEdit"]);
  const std::string posted = apply_edits(post, edits);
  EXPECT_NE(posted.find("if err == nil {"), std::string::npos) << posted;
  EXPECT_EQ(posted.find("err."), std::string::npos) << posted;
  ws.write("post/post.go", posted);

  // The quick fix of the unused import: its command, whose edit comes as workspace/applyEdit.
  Json fix;
  for (const Json& a :
       result("textDocument/codeAction", {{"textDocument", {{"uri", ws.uri("main.go")}}},
                                          {"range", unused["range"]},
                                          {"context", {{"diagnostics", Json::array({unused})}}}}))
    if (a.value("title", "").starts_with("Remove unused import")) fix = a;
  ASSERT_TRUE(fix.is_object() && fix.contains("command")) << fix.dump();
  run(fix["command"], "Remove unused import");
  auto applied = cl->server_requests("workspace/applyEdit");
  ASSERT_EQ(applied.size(), 1u);
  ws.write("main.go",
           apply_changes(ws.read("main.go"), applied[0]["params"]["edit"], ws.uri("main.go")));
  EXPECT_EQ(ws.read("main.go").find("\"os\""), std::string::npos);
  EXPECT_EQ(vet_and_gofmt(ws.path(), dirs), "");

  // The command of the lens `command` over Double.
  auto lens_over_double = [&](const std::string& command) {
    for (const Json& l :
         result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri("calc/calc.go")}}}}))
      if (l["command"]["command"] == command && l["command"]["arguments"][1]["name"] == "Double")
        return l["command"];
    return Json();
  };

  // The refs lens: its places are the command's answer, as many as it counts.
  const Json refs = lens_over_double("zorvantic.show.refs");
  ASSERT_TRUE(refs.is_object());
  EXPECT_EQ(refs["title"], "1 ref");
  Json places = run(refs, "refs");
  ASSERT_TRUE(places.is_array()) << places.dump();
  ASSERT_EQ(places.size(), 1u) << places.dump();
  EXPECT_EQ(places[0]["uri"], ws.uri("calc/calc.go"));
  EXPECT_EQ(places[0]["range"]["start"], pos_of(ws.read("calc/calc.go"), "Double(n) +").json());

  // Move Double into package lib: the dialogue's lists in window/showMessageRequest, the edit
  // through workspace/applyEdit.
  auto asked = std::make_shared<std::vector<std::string>>();
  cl->set_reply("window/showMessageRequest",
                pick_in_order({"item to move", "Done", "example.com/pbfix/calc (",
                               "example.com/pbfix/lib", "lib.go"},
                              asked));
  const Json move = lens_over_double("zorvantic.move.decl");
  ASSERT_TRUE(move.is_object());
  EXPECT_EQ(run(move, "move"), Json()) << testing::PrintToString(*asked);
  applied = cl->server_requests("workspace/applyEdit");
  ASSERT_EQ(applied.size(), 2u) << testing::PrintToString(*asked);
  const Json& moved = applied[1]["params"]["edit"];
  for (const char* rel : {"calc/calc.go", "lib/lib.go"})
    ws.write(rel, apply_changes(ws.read(rel), moved, ws.uri(rel)));
  EXPECT_NE(ws.read("lib/lib.go").find("func Double(n int) int"), std::string::npos);
  EXPECT_NE(ws.read("calc/calc.go").find("lib.Double(n)"), std::string::npos);
  EXPECT_EQ(vet_and_gofmt(ws.path(), dirs), "");

  expect_only_declared({"window/showMessageRequest", "workspace/applyEdit"});
  EXPECT_TRUE(cl->running());
}

// An editor that can be sent nowhere gets the places in the command's answer, and no request.
TEST_F(PlainClient, WithoutWindowRequestsNavigationAnswersLocations) {
  start(false);
  open("shapes/shapes.go");
  open("api/greeter.proto", "proto");
  settle();
  auto find_lens = [&](const std::string& rel, auto pred) -> Json {
    Json lenses = result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri(rel)}}}});
    for (const Json& l : lenses)
      if (pred(l["command"]["title"].get<std::string>())) return l["command"];
    ADD_FAILURE() << rel << ": no such lens in " << lenses.dump();
    return Json();
  };
  // Describe is called twice: the two calls, as many places as the lens counts.
  Json refs = find_lens("shapes/shapes.go", [](const std::string& t) { return t == "2 refs"; });
  Json places = run(refs, "refs");
  ASSERT_TRUE(places.is_array()) << places.dump();
  EXPECT_EQ(places.size(), 2u);
  for (const Json& p : places) EXPECT_TRUE(p.contains("uri") && p.contains("range")) << p.dump();
  // A `.proto` message to its Go type: one place.
  Json go_ty = find_lens("api/greeter.proto", [](const std::string& t) { return t == "go ty"; });
  Json one = run(go_ty, "go ty");
  ASSERT_TRUE(one.is_array()) << one.dump();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NE(one[0]["uri"].get<std::string>().find("greeter.pb.go"), std::string::npos);
  expect_only_declared({});
}

// The dialogues that end in an edit (implement interface, move, change signature) are offered, as
// lenses and as code actions, exactly to the editors that take edits: workspace/applyEdit or the
// extension's edit request. Every editor can be shown their lists (window/showMessageRequest is
// base protocol), whatever it says of `window.showMessage`. The other commands are offered to
// every editor, and the test lens is the server's own run, which runs for each of them.
TEST_F(PlainClient, EditDialoguesOfferedWhereTheEditCanBeTaken) {
  const std::set<std::string> chooser_cmds = {"zorvantic.impl.intfc", "zorvantic.move.decl",
                                              "zorvantic.change.sign"};
  struct Row {
    const char* name;
    Json caps;  // merged into the plain capabilities
    std::vector<std::string> methods;
    bool edits;
  };
  const Row rows[] = {
      {"workspace/applyEdit, window.showMessage null",
       {{"workspace", {{"applyEdit", true}}}, {"window", {{"showMessage", nullptr}}}},
       {},
       true},
      {"the extension's edit request and chooser",
       Json::object(),
       {"qelvish.go/apply-editor-based-change", "qelvish/show-chooser", "qelvish/new-chooser",
        "qelvish/close-chooser", "qelvish/show-input"},
       true},
      {"window/showMessageRequest declared, no edits",
       {{"window", {{"showMessage", Json::object()}, {"showDocument", {{"support", true}}}}}},
       {},
       false},
      {"nothing", Json::object(), {}, false},
  };
  const std::vector<std::string> files = {"shapes/shapes.go", "shapes/square.go",
                                          "shapes/shapes_test.go"};
  struct At {
    std::string rel, needle;
  };
  const At places[] = {{"shapes/shapes.go", "Describe(s"}, {"shapes/square.go", "Square struct"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Json init = plain_init(ws.uri(), false);
    init["capabilities"].merge_patch(r.caps);
    start_with(init, r.methods);
    for (const std::string& rel : files) open(rel);
    settle();

    std::set<std::string> lens_cmds;
    Json test_lens;
    for (const std::string& rel : files)
      for (const Json& l :
           result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri(rel)}}}})) {
        const std::string cmd = l["command"]["command"];
        lens_cmds.insert(cmd);
        if (cmd == "zorvantic.go.test") test_lens = l["command"];
      }
    std::set<std::string> action_cmds, action_titles;
    for (const At& at : places) {
      const Pos p = pos_of(ws.read(at.rel), at.needle);
      for (const Json& a :
           result("textDocument/codeAction", {{"textDocument", {{"uri", ws.uri(at.rel)}}},
                                              {"range", {{"start", p.json()}, {"end", p.json()}}},
                                              {"context", {{"diagnostics", Json::array()}}}})) {
        action_titles.insert(a["title"].get<std::string>());
        if (a.contains("command")) action_cmds.insert(a["command"]["command"].get<std::string>());
      }
    }
    for (const std::string& c : chooser_cmds) {
      EXPECT_EQ(lens_cmds.contains(c), r.edits) << "lens " << c;
      // The extension runs a shortcut's operation itself: its action carries no lens command.
      if (r.methods.empty()) {
        EXPECT_EQ(action_cmds.contains(c), r.edits) << "action " << c;
      }
    }
    for (const char* t : {"Move...", "Change signature...", "Implement interface"})
      EXPECT_EQ(action_titles.contains(t), r.edits) << t;
    // Run anyway (a lens kept from an earlier session), a dialogue is refused before it asks
    // anything, and the user reads why.
    if (!r.edits) {
      const std::size_t asked = cl->server_requests("window/showMessageRequest").size();
      const Json target = {{"type", "Func"},
                           {"pid", {{"path", "example.com/pbfix/shapes"}, {"kind", "Prod"}}},
                           {"name", "Describe"}};
      expect_refused_for_want_of_edits("zorvantic.change.sign",
                                       {ws.uri("shapes/shapes.go"), target});
      EXPECT_EQ(cl->server_requests("window/showMessageRequest").size(), asked);
    }
    EXPECT_TRUE(lens_cmds.contains("zorvantic.show.refs"));
    EXPECT_TRUE(action_titles.contains("Show refs"));
    // Nobody declared that it runs tests itself: the lens is the server's run, and it runs.
    EXPECT_FALSE(lens_cmds.contains("zorvantic.run.test"));
    ASSERT_TRUE(test_lens.is_object());
    Json ran = cl->call("workspace/executeCommand", Json{{"command", test_lens["command"]},
                                                         {"arguments", test_lens["arguments"]}});
    EXPECT_TRUE(ran.contains("result")) << ran.dump();
    EXPECT_TRUE(cl->notification("window/showMessage", [](const Json& p) {
      return p.value("message", "").starts_with("TestArea: ok");
    }));
  }
}

// An editor that takes edits and shows documents but answers window/showMessageRequest with
// -32601 (as Vim completion clients do), and declares no chooser of the server's: a list of
// places comes back as the command's answer, a dialogue ends in a refusal that says why (and the
// user reads it), whichever of them meets the refusal first; from then on the dialogues are
// neither offered nor run, and nothing is asked again.
TEST_F(PlainClient, RefusedListsEndInPlacesOrInAMessage) {
  const std::set<std::string> dialogues = {"zorvantic.impl.intfc", "zorvantic.move.decl",
                                           "zorvantic.change.sign"};
  struct Row {
    const char* what;
    std::string rel;      // the document of the lens or code action
    std::string command;  // the lens's command; empty for the code action at `needle`
    std::string needle;   // the lens's title, or where the code action titled `action` is
    std::string action;
    int places;  // the places answered; -1 for a dialogue
  };
  const Row rows[] = {
      {"the references lens", "shapes/shapes.go", "zorvantic.show.refs", "2 refs", "", 2},
      {"a navigation code action", "shapes/shapes.go", "", "Shape interface",
       "Show implementations", 1},
      {"implement interface", "shapes/square.go", "zorvantic.impl.intfc", "", "", -1},
      {"move", "shapes/shapes.go", "zorvantic.move.decl", "", "", -1},
      {"change signature", "shapes/shapes.go", "zorvantic.change.sign", "", "", -1},
  };
  const std::vector<std::string> files = {"shapes/shapes.go", "shapes/square.go",
                                          "shapes/shapes_test.go", "main.go"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Json init = plain_init(ws.uri(), true);
    init["capabilities"]["workspace"] = {{"applyEdit", true}};
    start_with(init, {});
    cl->set_reply("window/showMessageRequest", reply_error(-32601, "Method not found"));
    for (const std::string& rel : files) open(rel);
    settle();
    auto lenses = [&](const std::string& rel) {
      return result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri(rel)}}}});
    };
    auto actions = [&](const std::string& rel, const std::string& needle) {
      const Pos p = pos_of(ws.read(rel), needle);
      return result("textDocument/codeAction", {{"textDocument", {{"uri", ws.uri(rel)}}},
                                                {"range", {{"start", p.json()}, {"end", p.json()}}},
                                                {"context", {{"diagnostics", Json::array()}}}});
    };
    auto execute = [&](const Json& command) {
      return cl->call("workspace/executeCommand",
                      Json{{"command", command["command"]}, {"arguments", command["arguments"]}},
                      std::chrono::minutes(3));
    };
    Json command;
    if (r.command.empty()) {
      for (const Json& a : actions(r.rel, r.needle))
        if (a["title"] == r.action) command = a["command"];
    } else {
      for (const Json& l : lenses(r.rel))
        if (l["command"]["command"] == r.command &&
            (r.needle.empty() || l["command"]["title"] == r.needle))
          command = l["command"];
    }
    ASSERT_TRUE(command.is_object()) << "nothing to run";
    const Json answer = execute(command);
    if (r.places >= 0) {
      ASSERT_TRUE(answer.contains("result")) << answer.dump();
      const Json& places = answer["result"];
      ASSERT_TRUE(places.is_array()) << places.dump();
      EXPECT_EQ(places.size(), std::size_t(r.places)) << places.dump();
      for (const Json& p : places) EXPECT_TRUE(p.contains("uri") && p.contains("range"));
    } else {
      ASSERT_TRUE(answer.contains("error")) << answer.dump();
      EXPECT_EQ(answer["error"]["code"], -32803);
      const std::string why = answer["error"]["message"];
      EXPECT_NE(why.find("window/showMessageRequest"), std::string::npos) << why;
      EXPECT_TRUE(cl->notification("window/showMessage", [&](const Json& p) {
        return p.value("message", "") == why;
      })) << why;
      EXPECT_TRUE(cl->server_requests("workspace/applyEdit").empty());
    }
    // Asked once, and never again.
    EXPECT_EQ(cl->server_requests("window/showMessageRequest").size(), 1u);
    std::set<std::string> offered;
    for (const std::string& rel : files)
      for (const Json& l : lenses(rel)) offered.insert(l["command"]["command"].get<std::string>());
    for (const auto& [rel, needle] : std::vector<std::pair<std::string, std::string>>{
             {"shapes/shapes.go", "Describe(s"}, {"shapes/square.go", "Square struct"}})
      for (const Json& a : actions(rel, needle)) {
        offered.insert(a["title"].get<std::string>());
        if (a.contains("command")) offered.insert(a["command"]["command"].get<std::string>());
      }
    for (const std::string& d : dialogues) EXPECT_FALSE(offered.contains(d)) << d;
    for (const char* t : {"Move...", "Change signature...", "Implement interface"})
      EXPECT_FALSE(offered.contains(t)) << t;
    EXPECT_TRUE(offered.contains("zorvantic.show.refs"));
    // A dialogue run anyway is refused before it asks anything, saying why.
    const Json target = {{"type", "Func"},
                         {"pid", {{"path", "example.com/pbfix/shapes"}, {"kind", "Prod"}}},
                         {"name", "Describe"}};
    Json refused = execute(Json{{"command", "zorvantic.change.sign"},
                                {"arguments", {ws.uri("shapes/shapes.go"), target}}});
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["code"], -32803);
    EXPECT_NE(refused["error"]["message"].get<std::string>().find("window/showMessageRequest"),
              std::string::npos);
    // The references still come back as places, without a question.
    Json refs;
    for (const Json& l : lenses("shapes/shapes.go"))
      if (l["command"]["title"] == "2 refs") refs = l["command"];
    ASSERT_TRUE(refs.is_object());
    const Json places = execute(refs);
    EXPECT_TRUE(places.contains("result") && places["result"].is_array() &&
                places["result"].size() == 2u)
        << places.dump();
    EXPECT_EQ(cl->server_requests("window/showMessageRequest").size(), 1u);
  }
}

// The server's test run that fails shows the first lines of the failure: the failed test's
// report (not the output before it, nor the summary after it), a panic's first lines (not the
// end of its goroutine dump), or the build errors that `go test` writes on standard error.
TEST_F(PlainClient, FailingTestShowsTheFirstLinesOfTheFailure) {
  start(false);
  std::string dump;
  for (int i = 0; i < 120; ++i)
    dump += "testing.tRunner(0xc000007860, 0x5a8f10)\n\t/usr/lib/go/src/testing/testing.go:1446\n";
  struct Row {
    const char* name;
    std::string out, err;
    std::string shown;  // the message's text after "TestArea: FAIL\n"
  };
  const Row rows[] = {
      {"an assertion",
       "noise before the test\n--- FAIL: TestArea (0.00s)\n    shapes_test.go:7: area = 5, "
       "want 4\nFAIL\nexit status 1\nFAIL\texample.com/pbfix/shapes\t0.003s\n",
       "", "--- FAIL: TestArea (0.00s)\n    shapes_test.go:7: area = 5, want 4"},
      {"a panic",
       "--- FAIL: TestArea (0.00s)\npanic: boom [recovered]\n\tpanic: boom\n\ngoroutine 7 "
       "[running]:\n" +
           dump + "FAIL\texample.com/pbfix/shapes\t0.010s\n",
       "",
       "--- FAIL: TestArea (0.00s)\npanic: boom [recovered]\n\tpanic: boom\n\ngoroutine 7 "
       "[running]:\ntesting.tRunner(0xc000007860, 0x5a8f10)\n\t/usr/lib/go/src/testing/"
       "testing.go:1446\ntesting.tRunner(0xc000007860, 0x5a8f10)\n\t/usr/lib/go/src/testing/"
       "testing.go:1446\ntesting.tRunner(0xc000007860, 0x5a8f10)\n\t/usr/lib/go/src/testing/"
       "testing.go:1446\ntesting.tRunner(0xc000007860, 0x5a8f10)\n\u2026"},
      {"a build failure", "FAIL\texample.com/pbfix/shapes [build failed]\n",
       "# example.com/pbfix/shapes [example.com/pbfix/shapes.test]\n./shapes_test.go:6:5: "
       "undefined: Squar\n",
       "# example.com/pbfix/shapes [example.com/pbfix/shapes.test]\n./shapes_test.go:6:5: "
       "undefined: Squar"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ws.write(".bin/test.out", r.out);
    ws.write(".bin/test.err", r.err);
    Json ran = cl->call("workspace/executeCommand",
                        Json{{"command", "zorvantic.go.test"},
                             {"arguments", {"run", "example.com/pbfix/shapes", "TestArea"}}});
    EXPECT_TRUE(ran.contains("result")) << ran.dump();
    auto shown = cl->notification("window/showMessage", [](const Json& p) {
      return p.value("message", "").starts_with("TestArea: ");
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["params"]["message"], "TestArea: FAIL\n" + r.shown);
    EXPECT_EQ((*shown)["params"]["type"], 1);
  }
}

// The server logged `text`, each time at `level` ("warning", "info") and never as an error.
void expect_logged_at(const LspClient& cl, const std::string& text, const std::string& level) {
  const std::vector<std::string> lines = cl.log_lines_with(text);
  EXPECT_FALSE(lines.empty()) << text;
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" " + level + " "), std::string::npos) << line;
    EXPECT_EQ(line.find(" error "), std::string::npos) << line;
  }
}

// A window/showMessageRequest answered with a title that was not offered is the editor's fault:
// the command answers -32602 with that text, logged as a warning, and nothing happens. Both lists
// are checked: a chooser's (the signature dialogue) and the list of places (references).
TEST_F(PlainClient, APickThatWasNotOfferedIsInvalidParams) {
  // The signature dialogue is offered to an editor that takes its edit.
  Json init = plain_init(ws.uri(), true);
  init["capabilities"]["workspace"] = {{"applyEdit", true}};
  start_with(init, {});
  cl->set_reply("window/showMessageRequest", reply_result(Json{{"title", "Nothing like it"}}));
  open("shapes/shapes.go");
  settle();
  Json sign, refs;
  for (const Json& l :
       result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri("shapes/shapes.go")}}}})) {
    const Json& c = l["command"];
    if (c["title"] == "signature..." && c["arguments"][1]["name"] == "Describe") sign = c;
    if (c["title"] == "2 refs") refs = c;
  }
  for (const Json& cmd : {sign, refs}) {
    ASSERT_TRUE(cmd.is_object());
    SCOPED_TRACE(cmd["title"].get<std::string>());
    Json r = cl->call("workspace/executeCommand",
                      Json{{"command", cmd["command"]}, {"arguments", cmd["arguments"]}});
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], -32602);
    EXPECT_NE(r["error"]["message"].get<std::string>().find("not offered"), std::string::npos);
  }
  EXPECT_EQ(cl->server_requests("window/showMessageRequest").size(), 2u);
  EXPECT_TRUE(cl->server_requests("window/showDocument").empty());
  expect_logged_at(*cl, "not offered", "warning");
}

// A lens command whose target no longer fits the code is refused as the user's information:
// -32803 with the reason, shown with window/showMessage and logged at info, never as an error.
TEST_F(PlainClient, StaleImplementationsLensIsRefused) {
  start(true);
  open("shapes/shapes.go");
  settle();
  Json impls;
  for (const Json& l :
       result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri("shapes/shapes.go")}}}}))
    if (l["command"]["command"] == "zorvantic.show.impls" &&
        l["command"]["arguments"][1]["name"] == "Shape")
      impls = l["command"];
  ASSERT_TRUE(impls.is_object());
  struct Row {
    const char* what;
    std::function<void(Json& target)> edit;
    std::string reason;
  };
  const Row rows[] = {
      {"an interface that is gone", [](Json& t) { t["name"] = "Gone"; },
       "show_impls: no impl data"},
      {"a package that is gone", [](Json& t) { t["pid"]["path"] = "example.com/pbfix/gone"; },
       "show_locations: can't find the target"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Json args = impls["arguments"];
    r.edit(args[1]);
    Json got = cl->call("workspace/executeCommand",
                        Json{{"command", impls["command"]}, {"arguments", args}});
    ASSERT_TRUE(got.contains("error")) << got.dump();
    EXPECT_EQ(got["error"]["code"], -32803);
    const std::string msg = got["error"]["message"];
    EXPECT_TRUE(msg.starts_with(r.reason)) << msg;
    EXPECT_TRUE(cl->notification("window/showMessage",
                                 [&](const Json& p) { return p.value("message", "") == msg; }));
    expect_logged_at(*cl, r.reason, "info");
  }
}

// A package folder made after start-up, of which no watched-file event tells: the file opened
// there is part of the workspace at once.
TEST_F(PlainClient, FileInANewFolderIsPartOfTheWorkspaceAtOnce) {
  start(true);
  const std::string rel = "fresh/fresh.go";
  const std::string text =
      "package fresh\n\nimport \"example.com/pbfix/shapes\"\n\nfunc Area() int {\n"
      "return shapes.Square{Side: 2}.Area() + missing\n}\n";
  ws.write(rel, text);
  open(rel);
  settle();
  auto diags = cl->notification("textDocument/publishDiagnostics", [&](const Json& p) {
    return p.value("uri", "") == ws.uri(rel) && !p.value("diagnostics", Json::array()).empty();
  });
  ASSERT_TRUE(diags) << "no diagnostics for a file in a new folder";
  // The definition reaches the other package.
  Json def = result("textDocument/definition", {{"textDocument", {{"uri", ws.uri(rel)}}},
                                                {"position", pos_of(text, "Square{").json()}});
  ASSERT_FALSE(def.is_null()) << "no definition";
  const Json& loc = def.is_array() ? def[0] : def;
  EXPECT_EQ(loc.value("uri", loc.value("targetUri", "")), ws.uri("shapes/square.go"));
  // Formatting indents the return statement.
  Json fmt =
      result("textDocument/formatting", {{"textDocument", {{"uri", ws.uri(rel)}}},
                                         {"options", {{"tabSize", 4}, {"insertSpaces", false}}}});
  ASSERT_TRUE(fmt.is_array()) << fmt.dump();
  EXPECT_FALSE(fmt.empty());
}

// The value as an editor that holds false, 0, "" and empty lists and objects as nothing sends it
// back: each such member or element null, or each such member left out (`left_out`).
Json as_held(const Json& v, bool left_out) {
  auto nothing = [](const Json& x) {
    if (x.is_boolean()) return !x.get<bool>();
    if (x.is_number()) return x == 0;
    if (x.is_string()) return x.get_ref<const std::string&>().empty();
    return x.is_null() || ((x.is_array() || x.is_object()) && x.empty());
  };
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!nothing(it.value()))
        out[it.key()] = as_held(it.value(), left_out);
      else if (!left_out)
        out[it.key()] = nullptr;
    }
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const Json& e : v) out.push_back(nothing(e) ? Json(nullptr) : as_held(e, left_out));
    return out;
  }
  return v;
}

// Every record the server gives out comes back as the editor holds it, and does what it did as
// written: each lens's and code action's command runs with the same answer and the same requests
// to the editor (edits, places, choices), and each action's data resolves to the same action.
TEST_F(PlainClient, RecordsSentBackAsTheEditorHoldsThemDoWhatTheyDid) {
  const std::vector<std::string>& files = kGoFiles;
  struct At {
    std::string rel, needle;
  };
  const At places[] = {{"shapes/shapes.go", "Shape interface"},
                       {"shapes/shapes.go", "Describe(s"},
                       {"shapes/shapes.go", "fmt.Sprint"},
                       {"shapes/square.go", "Square struct"},
                       {"shapes/square.go", "Area() int"},
                       {"shapes/square.go", "s.Side * 2"},
                       {"main.go", "\"os\""},
                       {"main.go", "package main"}};
  auto code_actions = [&](const At& at) { return actions_at(at.rel, at.needle); };
  // An editor that takes edits and shows documents and lists of choices, where the user
  // dismisses every list, so that a run is the same each time and no dialogue goes on.
  Json init = plain_init(ws.uri(), true);
  init["capabilities"]["workspace"] = {{"applyEdit", true}};
  start_with(init, {});
  cl->set_reply("window/showMessageRequest", reply_result(nullptr));
  for (const std::string& rel : files) open(rel);
  settle();

  // What a command did: its answer and the requests it made of the editor.
  const std::vector<std::string> asked = {"workspace/applyEdit", "window/showDocument",
                                          "window/showMessageRequest"};
  auto outcome = [&](const Json& command) {
    std::map<std::string, std::size_t> before;
    for (const std::string& m : asked) before[m] = cl->server_requests(m).size();
    Json params = {{"command", command["command"]},
                   {"arguments", command.value("arguments", Json::array())}};
    Json r = cl->call("workspace/executeCommand", params, std::chrono::minutes(3));
    settle();
    Json out = {{"answer", r.contains("result") ? r["result"] : r["error"]}};
    for (const std::string& m : asked) {
      const std::vector<Json> all = cl->server_requests(m);
      for (std::size_t i = before[m]; i < all.size(); ++i) out[m].push_back(all[i]["params"]);
    }
    return out;
  };
  // One command of each kind (a code action's by its code command).
  std::map<std::string, Json> commands;
  auto add = [&](const Json& c) {
    std::string kind = c["command"];
    const Json args = c.value("arguments", Json::array());
    if (!args.empty() && args[0].is_object()) kind += " " + args[0].value("id", "");
    commands.emplace(kind, c);
  };
  for (const std::string& rel : files)
    for (const Json& l :
         result("textDocument/codeLens", {{"textDocument", {{"uri", ws.uri(rel)}}}}))
      add(l["command"]);
  for (const At& at : places)
    for (const Json& a : code_actions(at))
      if (a.contains("command")) add(a["command"]);
  std::size_t with_nothing = 0;
  for (const auto& [kind, c] : commands) {
    SCOPED_TRACE(c.dump());
    const Json written = outcome(c);
    for (bool left_out : {false, true}) {
      Json held = c;
      held["arguments"] = as_held(c.value("arguments", Json::array()), left_out);
      if (held != c) ++with_nothing;
      EXPECT_EQ(outcome(held), written) << (left_out ? "left out" : "null");
    }
  }
  // Records with nothing in them were sent: a method target's `ptr`, a range's 0, `postfix`.
  EXPECT_GT(with_nothing, 10u);

  // An editor that resolves the edits of code actions: each action's data as the editor holds
  // it resolves to the same action.
  start_with(plain_init(ws.uri(), true, true), {});
  for (const std::string& rel : files) open(rel);
  settle();
  std::size_t resolved = 0;
  for (const At& at : places)
    for (const Json& a : code_actions(at)) {
      if (!a.contains("data")) continue;
      SCOPED_TRACE(a.dump());
      // The edit, or the command's name for an action that edits nothing (its arguments carry
      // the data as it came).
      auto resolve = [&](const Json& action) {
        const Json r = result("codeAction/resolve", action);
        return Json{{"edit", r.value("edit", Json())},
                    {"command", r.contains("command") ? r["command"]["command"] : Json()}};
      };
      const Json written = resolve(a);
      EXPECT_FALSE(written["edit"].is_null() && written["command"].is_null());
      for (bool left_out : {false, true}) {
        Json held = a;
        held["data"] = as_held(a["data"], left_out);
        EXPECT_EQ(resolve(held), written) << (left_out ? "left out" : "null");
      }
      ++resolved;
    }
  EXPECT_GT(resolved, 5u);
}

// Postfix items for a plain editor (no snippets, no commands of the server's run): each carries
// a one-line `textEdit` over the name typed after the dot and the receiver's rewrite in
// `additionalTextEdits`; the edits, applied as the protocol says, give formatted Go.
TEST_F(PlainClient, PostfixItemsAreOneLineEditsOverTheTypedName) {
  start(true);
  Json settings = kSettings;
  settings["zorvantic"]["postfixCompletionEnabled"] = true;
  cl->notify("workspace/didChangeConfiguration", Json{{"settings", settings}});
  const std::string rel = "shapes/post.go";
  const std::string text =
      "package shapes\n\nimport \"errors\"\n\nfunc check() error {\n"
      "\terr := errors.New(\"x\")\n\terr.ifn\n\treturn nil\n}\n";
  ws.write(rel, text);
  open(rel);
  settle();
  const Pos dot = pos_of(text, "err.ifn");
  Json list = result("textDocument/completion",
                     {{"textDocument", {{"uri", ws.uri(rel)}}},
                      {"position", {{"line", dot.line}, {"character", dot.character + 7}}}});
  const Json items = list.is_object() ? list.value("items", Json::array()) : list;
  Json ifnnil;
  std::size_t postfix = 0;
  for (const Json& it : items) {
    if (!it.contains("additionalTextEdits")) continue;
    ++postfix;
    EXPECT_FALSE(it.contains("command")) << it.dump();
    EXPECT_EQ(it.value("insertTextFormat", 1), 1) << it.dump();
    const Json& e = it["textEdit"];
    EXPECT_EQ(e["range"]["start"], Json({{"line", dot.line}, {"character", dot.character + 4}}))
        << it.dump();
    EXPECT_EQ(e["range"]["end"], Json({{"line", dot.line}, {"character", dot.character + 7}}))
        << it.dump();
    EXPECT_EQ(e["newText"].get<std::string>().find('\n'), std::string::npos) << it.dump();
    if (it["label"] == "ifnnil") ifnnil = it;
  }
  EXPECT_GE(postfix, 2u) << items.dump();  // ifnil and ifnnil at least
  ASSERT_TRUE(ifnnil.is_object()) << items.dump();
  Json edits = ifnnil["additionalTextEdits"];
  edits.push_back(ifnnil["textEdit"]);
  const std::string after =
      apply_changes(text, Json{{"changes", {{ws.uri(rel), edits}}}}, ws.uri(rel));
  EXPECT_EQ(after,
            "package shapes\n\nimport \"errors\"\n\nfunc check() error {\n"
            "\terr := errors.New(\"x\")\n\tif err != nil {\n\t}\n\treturn nil\n}\n");
  expect_only_declared({"window/showDocument", "window/showMessageRequest"});
}

}  // namespace
}  // namespace qelvish::test::plain_client_e2e
