// Formatting through the real binary: a module whose file is laid out badly; the edits of
// textDocument/formatting and textDocument/rangeFormatting turn it into the text of Go's own
// formatter (gofmt, run on the same file).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::test::formatting_e2e {
namespace {

namespace fs = std::filesystem;

const std::string kScrambled =
    "package  a\n"
    "\n"
    "import (\n"
    "\"fmt\"\n"
    "   \"os\"\n"
    ")\n"
    "\n"
    "type   T struct {\n"
    "Name string `json:\"name\"` // the name\n"
    "   Age int // years\n"
    "}\n"
    "\n"
    "func  (t *T)Hello(x int,y string)(string,error){\n"
    "if x>0&&y!=\"\"{\n"
    "return fmt.Sprint(x+1, y), nil\n"
    "}\n"
    "  m:=map[string]int{\n"
    "\"a\":1, // one\n"
    "  \"bbb\" :22,\n"
    "}\n"
    "    _=m\n"
    "switch x{\n"
    "case 1:\n"
    "os.Exit( 1 )\n"
    "}\n"
    "return \"\",nil\n"
    "}\n";

// A module in a temp folder, removed at the end.
class Module {
 public:
  explicit Module(const std::string& text) {
    std::string tmpl = (fs::temp_directory_path() / "qelvish-fmt-e2e-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    std::ofstream(dir_ / "go.mod") << "module example.com/a\n\ngo 1.19\n";
    std::ofstream(dir_ / "a.go") << text;
  }
  ~Module() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string uri(const std::string& rel = "") const {
    return "file://" + (rel.empty() ? dir_ : dir_ / rel).string();
  }
  fs::path path(const std::string& rel) const { return dir_ / rel; }

 private:
  fs::path dir_;
};

// gofmt's text of a file.
std::string gofmt(const fs::path& file) {
  std::string out;
  if (FILE* p = ::popen(("gofmt '" + file.string() + "' 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The byte offset of a protocol position in an ASCII text.
std::size_t offset(const std::string& text, const Json& pos) {
  std::size_t at = 0;
  for (int line = pos["line"].get<int>(); line > 0 && at < text.size(); --line)
    at = text.find('\n', at) + 1;
  return at + pos["character"].get<std::size_t>();
}

// The text after the edits of a formatting answer (non-overlapping, applied from the last).
std::string apply_edits(std::string text, const Json& edits) {
  std::vector<Json> sorted(edits.begin(), edits.end());
  std::sort(sorted.begin(), sorted.end(), [&](const Json& a, const Json& b) {
    return offset(text, a["range"]["start"]) > offset(text, b["range"]["start"]);
  });
  for (const Json& e : sorted) {
    const std::size_t s = offset(text, e["range"]["start"]), end = offset(text, e["range"]["end"]);
    text.replace(s, end - s, e["newText"].get<std::string>());
  }
  return text;
}

std::unique_ptr<LspClient> start(const Module& m) {
  auto cl = std::make_unique<LspClient>();
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  // The project is synchronised when this answers.
  EXPECT_TRUE(
      cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}})).contains("result"));
  return cl;
}

Json options() {
  return {{"tabSize", 2}, {"insertSpaces", true}};
}

TEST(Formatting, DocumentComesOutAsGofmtMakesIt) {
  const Module m(kScrambled);
  const std::string want = gofmt(m.path("a.go"));
  ASSERT_FALSE(want.empty()) << "gofmt is missing";
  auto cl = start(m);
  Json r = cl->call("textDocument/formatting",
                    Json({{"textDocument", {{"uri", m.uri("a.go")}}}, {"options", options()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
  ASSERT_TRUE(r["result"].is_array()) << r.dump();
  EXPECT_EQ(apply_edits(kScrambled, r["result"]), want);

  // A file laid out already: no edits. An unknown document: null.
  std::ofstream(m.path("a.go")) << want;
  cl->notify("workspace/didChangeWatchedFiles",
             Json({{"changes", Json::array({{{"uri", m.uri("a.go")}, {"type", 2}}})}}));
  r = cl->call("textDocument/formatting",
               Json({{"textDocument", {{"uri", m.uri("a.go")}}}, {"options", options()}}));
  EXPECT_EQ(r["result"], Json::array()) << r.dump();
  r = cl->call("textDocument/formatting",
               Json({{"textDocument", {{"uri", m.uri("nope.go")}}}, {"options", options()}}));
  EXPECT_EQ(r["result"], nullptr) << r.dump();
}

TEST(Formatting, RangesFormatWholeStatements) {
  const Module m(kScrambled);
  const std::string want = gofmt(m.path("a.go"));
  ASSERT_FALSE(want.empty()) << "gofmt is missing";
  auto cl = start(m);
  const auto range_format = [&](int l0, int c0, int l1, int c1) {
    return cl->call("textDocument/rangeFormatting",
                    Json({{"textDocument", {{"uri", m.uri("a.go")}}},
                          {"range",
                           {{"start", {{"line", l0}, {"character", c0}}},
                            {"end", {{"line", l1}, {"character", c1}}}}},
                          {"options", options()}}));
  };
  // The whole text.
  Json r = range_format(0, 0, 27, 0);
  ASSERT_TRUE(r.contains("result")) << r.dump();
  EXPECT_EQ(apply_edits(kScrambled, r["result"]), want);

  // Exactly `_=m`: that statement alone, its line indented.
  r = range_format(20, 4, 20, 7);
  ASSERT_TRUE(r.contains("result")) << r.dump();
  std::string once = kScrambled;
  once.replace(once.find("    _=m\n"), 8, "\t_ = m\n");
  EXPECT_EQ(apply_edits(kScrambled, r["result"]), once);

  // An end before the start is refused; the server goes on.
  r = range_format(3, 0, 2, 0);
  ASSERT_TRUE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["error"]["code"], -32602);
  EXPECT_TRUE(range_format(0, 0, 0, 0).contains("result"));
}

TEST(Formatting, OpenDocumentsFormatTheirEditorText) {
  const Module m("package a\n");
  auto cl = start(m);
  const std::string text = "package a\n\nvar x=[]int{1,2}\n";
  cl->notify(
      "textDocument/didOpen",
      Json({{"textDocument",
             {{"uri", m.uri("a.go")}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
  Json r = cl->call("textDocument/formatting",
                    Json({{"textDocument", {{"uri", m.uri("a.go")}}}, {"options", options()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
  EXPECT_EQ(apply_edits(text, r["result"]), "package a\n\nvar x = []int{1, 2}\n");
}

// Formatting reads the open document's text and needs nothing of the project: a Go file outside
// every workspace folder is formatted too, a document that is no Go file is not.
TEST(Formatting, OpenDocumentsOutsideTheProjectAreFormatted) {
  const Module m("package a\n");
  const Module other("package b\n");
  auto cl = start(m);
  const std::string text = "package b\n\nfunc f( ){return}\n";
  for (const std::string name : {"b.go", "notes.txt"})
    cl->notify(
        "textDocument/didOpen",
        Json({{"textDocument",
               {{"uri", other.uri(name)}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
  Json r = cl->call("textDocument/formatting",
                    Json({{"textDocument", {{"uri", other.uri("b.go")}}}, {"options", options()}}));
  ASSERT_TRUE(r.contains("result") && r["result"].is_array()) << r.dump();
  EXPECT_EQ(apply_edits(text, r["result"]), "package b\n\nfunc f() { return }\n");
  r = cl->call("textDocument/formatting",
               Json({{"textDocument", {{"uri", other.uri("notes.txt")}}}, {"options", options()}}));
  EXPECT_EQ(r["result"], nullptr) << r.dump();
}

// A file without a final line break: the edit of its last line ends at the end of the text, the
// last position the protocol has, never on a line past it.
TEST(Formatting, LastLineWithoutBreakEndsAtTheEndOfTheText) {
  const std::string text = "package a\n\nvar x=1";
  const Module m(text);
  auto cl = start(m);
  Json r = cl->call("textDocument/formatting",
                    Json({{"textDocument", {{"uri", m.uri("a.go")}}}, {"options", options()}}));
  ASSERT_TRUE(r.contains("result")) << r.dump();
  ASSERT_EQ(r["result"].size(), 1u) << r.dump();
  EXPECT_EQ(r["result"][0]["range"]["end"], Json::parse(R"({"line": 2, "character": 7})"));
  EXPECT_EQ(apply_edits(text, r["result"]), "package a\n\nvar x = 1\n");
}

// The sample server's gate on open-file checks (tests/support/code_cmds_server.cpp): the check of
// held.go waits until the test releases it, and every check lists its file in `checked`.
class CheckGate {
 public:
  fs::path dir() const { return dir_.path(); }
  // Waits (a minute at most) until the gate holds the check of held.go.
  bool holding() const {
    for (int i = 0; i < 6000 && !fs::exists(dir_.path("holding")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(dir_.path("holding"));
  }
  void release() const { std::ofstream(dir_.path("release")) << ""; }
  // The files checked so far, one name a line.
  std::string checked() const {
    std::ifstream in(dir_.path("checked"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  TempDir dir_;
};

void open_doc(LspClient& cl, const std::string& uri, const std::string& text) {
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
}

// Formatting reads the open document's text and waits for no check: while the check of held.go
// is held, held.go and another document format. A document closed while its check waits behind
// the held one is never checked, however the checks then run.
TEST(Formatting, WaitsForNoCheckAndClosedDocumentsAreNotChecked) {
  const Module m("package a\n");
  for (const char* name : {"held.go", "b.go", "c.go"}) std::ofstream(m.path(name)) << "package a\n";
  CheckGate gate;
  LspClientOptions o;
  o.binary = std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls-code-cmds";
  o.env = {{"QELVISH_TEST_CHECK_GATE", gate.dir().string()}};
  LspClient cl(o);
  // Released before the client ends the server, also when the test stops early.
  const struct ReleaseAtEnd {
    const CheckGate& gate;
    ~ReleaseAtEnd() { gate.release(); }
  } release_at_end{gate};
  cl.initialize(LspClient::initialize_params({m.uri()}));
  cl.initialized();
  const std::string scrambled = "package a\n\nvar x=[]int{1,2}\n";
  open_doc(cl, m.uri("held.go"), scrambled);
  ASSERT_TRUE(gate.holding()) << "the check of held.go never started";

  for (const std::string name : {"held.go", "a.go"}) {
    if (name != "held.go") open_doc(cl, m.uri(name), scrambled);
    Json r = cl.call("textDocument/formatting",
                     Json({{"textDocument", {{"uri", m.uri(name)}}}, {"options", options()}}));
    ASSERT_TRUE(r.contains("result") && r["result"].is_array()) << name << ": " << r.dump();
    EXPECT_EQ(apply_edits(scrambled, r["result"]), "package a\n\nvar x = []int{1, 2}\n") << name;
  }

  // b.go is opened with a text of its own, so the settling after it synchronises the project
  // (told by sync-status) before it queues the check; the closing comes after that. The request
  // first synchronises what came before, and its answer follows that sync's notifications.
  auto sync_done = [](const Json& p) { return p.value("inProgress", true) == false; };
  ASSERT_TRUE(
      cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}})).contains("result"));
  while (cl.notification("qelvish.go/sync-status", sync_done, std::chrono::milliseconds(0))) {
  }
  open_doc(cl, m.uri("b.go"), "package a\n\n// b\n");
  ASSERT_TRUE(cl.notification("qelvish.go/sync-status", sync_done));
  cl.notify("textDocument/didClose", Json({{"textDocument", {{"uri", m.uri("b.go")}}}}));
  open_doc(cl, m.uri("c.go"), "package a\n\n// c\n");
  // The gate opens only once the state has taken the closing: this request is answered on the
  // state thread after the notifications before it, and a check released earlier could otherwise
  // start before the closing drops it.
  ASSERT_TRUE(
      cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}})).contains("result"));
  gate.release();
  // The checks run one after the other in the order they were queued: c.go's comes after b.go's.
  bool c_checked = false;
  for (int i = 0; i < 6000 && !c_checked; ++i) {
    c_checked = gate.checked().find("c.go\n") != std::string::npos;
    if (!c_checked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(c_checked) << gate.checked();
  EXPECT_EQ(gate.checked().find("b.go\n"), std::string::npos) << gate.checked();
}

// A document formatted as it opens is checked once the formatting is answered: its check waits
// for the answer, and is neither lost nor left waiting.
TEST(Formatting, ADocumentFormattedAsItOpensIsCheckedAfterTheAnswer) {
  const Module m("package a\n");
  std::ofstream(m.path("b.go")) << "package a\n";
  CheckGate gate;
  LspClientOptions o;
  o.binary = std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls-code-cmds";
  o.env = {{"QELVISH_TEST_CHECK_GATE", gate.dir().string()}};
  LspClient cl(o);
  cl.initialize(LspClient::initialize_params({m.uri()}));
  cl.initialized();
  open_doc(cl, m.uri("b.go"), kScrambled);
  Json r = cl.call("textDocument/formatting",
                   Json({{"textDocument", {{"uri", m.uri("b.go")}}}, {"options", options()}}));
  ASSERT_TRUE(r.contains("result") && r["result"].is_array()) << r.dump();
  bool checked = false;
  for (int i = 0; i < 6000 && !checked; ++i) {
    checked = gate.checked().find("b.go\n") != std::string::npos;
    if (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(checked) << gate.checked();
}

}  // namespace
}  // namespace qelvish::test::formatting_e2e
