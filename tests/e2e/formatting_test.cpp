// Formatting through the real binary: a module whose file is laid out badly; the edits of
// textDocument/formatting and textDocument/rangeFormatting turn it into the text of Go's own
// formatter (gofmt, run on the same file).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/lsp_client.hpp"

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

}  // namespace
}  // namespace qelvish::test::formatting_e2e
