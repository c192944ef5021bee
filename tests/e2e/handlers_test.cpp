// The request handlers against the real binary on one small module per group: definition,
// references, completion, workspace symbols, signature help, inline values, selection ranges,
// file renames, and the answers to requests the server cannot place.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"
#include "tests/support/typist.hpp"

namespace qelvish::test::handlers_e2e {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<LspClient> start(const Module& m) {
  // Full mode, and the settings that switch on inline values and the rename edits.
  auto cl = std::make_unique<LspClient>(LspClientOptions{
      .env = {{"FULL_LSP", "1"}},
      .config = Json::parse(R"({"updateImportsOnRename": true, "updateRefsOnMove": true,
                                "debug": {"inlineValuesEnabled": true}})")});
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  // The state thread has taken the folder and synchronised the project when this answers.
  Json r = cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  EXPECT_TRUE(r.contains("result")) << r.dump();
  return cl;
}

// The result of a request that must succeed.
Json result(LspClient& cl, const std::string& method, const Json& params) {
  Json r = cl.call(method, params);
  EXPECT_TRUE(r.contains("result")) << method << ": " << r.dump();
  return r.value("result", Json());
}

// Locations of a definition or references answer, sorted.
std::vector<std::string> wheres(const Module& m, const Json& r) {
  std::vector<std::string> out;
  if (r.is_object()) out.push_back(m.where(r));
  if (r.is_array())
    for (const auto& l : r) out.push_back(m.where(l));
  std::sort(out.begin(), out.end());
  return out;
}

// ---- Navigation ----

const std::map<std::string, std::string> kNavFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.21\n"},
    {"a/a.go",
     "package a\n\ntype Base struct{ ID int }\n\nfunc (b *Base) Hello(x int, rest ...string) "
     "string "
     "{ return \"\" }\n\ntype T struct {\n\tBase\n\tName string\n}\n\nfunc New(name string) *T "
     "{ return &T{Name: name} }\n"},
    {"a/b.go",
     "package a\n\nfunc Use() int {\n\tt := New(\"x\")\n\tt.Hello(1, \"a\", \"b\")\n\tn := "
     "helper(2)\nloop:\n\tfor i := 0; i < n; i++ {\n\t\tif i > 1 {\n\t\t\tbreak loop\n\t\t}\n\t}\n"
     "\treturn t.ID + n\n}\n\nfunc Gen[E any](v E) E { return v }\n"},
    {"a/c.go", "package a\n\nfunc helper(k int) int { return k * 2 }\n"},
    {"a/d.go",
     "package a\n\nfunc Bits() int {\n\ta := []struct{ bit int }{{bit: 1}}\n\treturn a[0].bit\n}"
     "\n\ntype Pointer[T any] struct{ v *T }\n\nfunc (x *Pointer[U]) Load() *U { return x.v }\n"},
    {"a/a_test.go",
     "package a\n\nimport \"testing\"\n\nfunc TestX(t *testing.T) { _, _ = New(\"y\"), "
     "helper(3) }\n"},
    {"a/ext_test.go", "package a_test\n\nimport \"example.com/m/a\"\n\nvar _ = a.New(\"z\")\n"},
    {"main.go",
     "package main\n\nimport \"example.com/m/a\"\n\nfunc main() {\n\tt := a.T{Name: \"n\"}\n\t_ = "
     "t\n\ta.Use()\n}\n"},
};

TEST(Handlers, DefinitionAndReferences) {
  Module m(kNavFiles);
  auto cl = start(m);

  struct Def {
    const char* what;
    std::string file, needle;
    int nth;
    std::string expect;
  };
  const Def defs[] = {
      {"local", "a/b.go", "t.Hello", 0, m.where("a/b.go", "t :=")},
      {"parameter", "a/c.go", "k * 2", 0, m.where("a/c.go", "k int")},
      {"other file", "a/b.go", "helper(2)", 0, m.where("a/c.go", "helper")},
      {"imported", "main.go", "Use()", 0, m.where("a/b.go", "Use")},
      {"embedded method", "a/b.go", "Hello", 0, m.where("a/a.go", "Hello")},
      {"embedded field", "a/b.go", "ID + n", 0, m.where("a/a.go", "ID")},
      {"literal field", "main.go", "Name:", 0, m.where("a/a.go", "Name string")},
      {"label", "a/b.go", "loop\n", 0, m.where("a/b.go", "loop:")},
      {"type parameter", "a/b.go", "E {", 0, m.where("a/b.go", "E any")},
      {"field of an unnamed struct type", "a/d.go", "bit\n", 0, m.where("a/d.go", "bit int")},
      {"key of an unnamed struct type", "a/d.go", "bit: 1", 0, m.where("a/d.go", "bit int")},
      {"receiver type parameter", "a/d.go", "U]", 0, m.where("a/d.go", "U]")},
      {"use of a receiver type parameter", "a/d.go", "U {", 0, m.where("a/d.go", "U]")},
  };
  for (const auto& d : defs) {
    Json r = result(*cl, "textDocument/definition", m.doc_pos(d.file, d.needle, d.nth));
    EXPECT_EQ(wheres(m, r), std::vector<std::string>{d.expect}) << d.what << ": " << r.dump();
  }

  struct Refs {
    const char* what;
    std::string file, needle;
    bool decl;
    std::vector<std::string> expect;
  };
  const Refs refs[] = {
      {"in the declaring file",
       "a/b.go",
       "n :=",
       true,
       {m.where("a/b.go", "n :="), m.where("a/b.go", "n;"), m.where("a/b.go", "n\n}")}},
      {"across the packages of one path",
       "a/c.go",
       "helper",
       true,
       {m.where("a/b.go", "helper"), m.where("a/c.go", "helper"),
        m.where("a/a_test.go", "helper")}},
      // Without includeDeclaration the declaration is left out.
      {"across the packages of one path, references only",
       "a/c.go",
       "helper",
       false,
       {m.where("a/b.go", "helper"), m.where("a/a_test.go", "helper")}},
      {"globally, with test packages, references only",
       "a/a.go",
       "New",
       false,
       {m.where("a/a_test.go", "New"), m.where("a/b.go", "New"), m.where("a/ext_test.go", "New")}},
  };
  for (const auto& r : refs) {
    Json p = m.doc_pos(r.file, r.needle);
    p["context"] = {{"includeDeclaration", r.decl}};
    Json got = result(*cl, "textDocument/references", p);
    std::vector<std::string> want = r.expect;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(wheres(m, got), want) << r.what << ": " << got.dump();
  }
  EXPECT_TRUE(cl->running());
}

// ---- Editing help ----

const std::map<std::string, std::string> kEditFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.21\n"},
    {"p/p.go",
     "package p\n\ntype Point struct {\n\tX, Y int\n}\n\nfunc (p Point) Norm() int { return p.X "
     "}\n\nfunc Sum(base int, xs ...int) int {\n\tfor _, x := range xs {\n\t\tbase += x\n\t}\n"
     "\treturn base\n}\n\nfunc Use() int {\n\tpt := Point{X: 1}\n\tlocal := pt.Norm()\n\treturn "
     "Sum(local, 1, 2, 3)\n}\n"},
};

// An editor that resolves workspace symbols gets them without a range; resolving adds it.
TEST(Handlers, WorkspaceSymbolsResolvedByTheEditor) {
  Module m(kEditFiles);
  auto cl = std::make_unique<LspClient>(LspClientOptions{.env = {{"FULL_LSP", "1"}}});
  Json init = LspClient::initialize_params({m.uri()});
  init["capabilities"]["workspace"]["symbol"] = {
      {"resolveSupport", {{"properties", {"location.range"}}}}};
  cl->initialize(init);
  cl->initialized();
  cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
  const std::string p = "p/p.go";
  Json syms = result(*cl, "workspace/symbol", Json({{"query", "Poi"}}));
  ASSERT_EQ(syms.size(), 1u) << syms.dump();
  EXPECT_FALSE(syms[0]["location"].contains("range"));
  Json resolved = result(*cl, "workspaceSymbol/resolve", syms[0]);
  EXPECT_EQ(resolved["location"]["uri"], m.uri(p));
  EXPECT_EQ(m.where(resolved["location"]), m.where(p, "Point"));
}

TEST(Handlers, CompletionSymbolsSignatureInlineValuesSelection) {
  Module m(kEditFiles);
  auto cl = start(m);
  const std::string p = "p/p.go";

  // label -> "kind detail" of each item.
  auto items = [](const Json& r) {
    std::map<std::string, std::string> out;
    const Json& list = r.is_object() ? r["items"] : r;
    for (const auto& i : list)
      out[i["label"]] = std::to_string(i["kind"].get<int>()) + " " + i.value("detail", "");
    return out;
  };
  using Items = std::map<std::string, std::string>;
  // Members of a value of a named struct type: its method and its fields.
  EXPECT_EQ(items(result(*cl, "textDocument/completion", m.doc_pos(p, "Norm()", 1))),
            (Items{{"Norm", "2 func() int"}, {"X", "5 int"}, {"Y", "5 int"}}));
  // Keys of a struct composite literal.
  EXPECT_EQ(items(result(*cl, "textDocument/completion", m.doc_pos(p, "X: 1"))),
            (Items{{"X", "5 int"}, {"Y", "5 int"}}));
  // Names in scope with their types: locals, package-level names, builtins; not the locals of
  // other functions.
  Items scope = items(result(*cl, "textDocument/completion", m.doc_pos(p, "local, 1")));
  for (const auto& [label, want] : Items{{"local", "6 int"},
                                         {"pt", "6 Point"},
                                         {"Sum", "3 func(int, ...int) int"},
                                         {"Use", "3 func() int"},
                                         {"Point", "7 struct{...}"},
                                         {"len", "3 "},
                                         {"int", "7 int"},
                                         {"nil", "6 untyped nil"}})
    EXPECT_EQ(scope[label], want) << label;
  EXPECT_FALSE(scope.contains("base"));
  EXPECT_FALSE(scope.contains("x"));

  // An editor that does not resolve workspace symbols gets each with its full location.
  Json syms = result(*cl, "workspace/symbol", Json({{"query", "Poi"}}));
  ASSERT_EQ(syms.size(), 1u) << syms.dump();
  EXPECT_EQ(syms[0]["name"], "Point");
  EXPECT_EQ(syms[0]["kind"], 5);
  EXPECT_EQ(syms[0]["location"]["uri"], m.uri(p));
  EXPECT_EQ(m.where(syms[0]["location"]), m.where(p, "Point"));
  // Fields, methods and functions too: a function's range is its whole declaration.
  for (const auto& [name, at] : std::map<std::string, std::string>{
           {"X", "X, Y"}, {"Norm", "func (p Point) Norm"}, {"Sum", "func Sum"}}) {
    Json s = result(*cl, "workspace/symbol", Json({{"query", name}}));
    ASSERT_FALSE(s.empty()) << name;
    EXPECT_EQ(m.where(s[0]["location"]), m.where(p, at)) << name;
  }

  // The active parameter: past the variadic parameter it stays on it.
  struct Sign {
    const char* at;
    int active;
  };
  for (const auto& c : {Sign{"local, 1", 0}, Sign{"1, 2", 1}, Sign{"2, 3", 1}, Sign{"3)", 1}}) {
    Json r = result(*cl, "textDocument/signatureHelp", m.doc_pos(p, c.at));
    EXPECT_EQ(r["activeParameter"], c.active) << c.at << ": " << r.dump();
    EXPECT_EQ(r["signatures"][0]["label"], "(base int, xs ...int) int");
    EXPECT_EQ(r["signatures"][0]["parameters"],
              Json::parse(R"([{"label":[1,9]},{"label":[11,20]}])"));
  }

  // Inline values: parameters, declared and assigned names; `pt` (a struct of two fields) is
  // left out.
  Json iv =
      result(*cl, "textDocument/inlineValue",
             Json({{"textDocument", {{"uri", m.uri(p)}}},
                   {"range",
                    {{"start", {{"line", 0}, {"character", 0}}},
                     {"end", {{"line", 20}, {"character", 0}}}}},
                   {"context",
                    {{"frameId", 1},
                     {"stoppedLocation",
                      {{"start", m.pos(p, "Sum(local")}, {"end", m.pos(p, "Sum(local")}}}}}}));
  std::vector<std::string> vals;
  for (const auto& v : iv)
    vals.push_back(v.value("variableName", v.value("expression", "?")) + "@" +
                   m.where(Json({{"uri", ""}, {"range", v["range"]}})));
  EXPECT_EQ(vals, (std::vector<std::string>{"base@:8:9", "xs@:8:19", "x@:9:8", "base@:10:2",
                                            "local@:17:1"}))
      << iv.dump();

  // Selection ranges: the empty range at the position, the token, then every enclosing node.
  Json sel = result(*cl, "textDocument/selectionRange",
                    Json({{"textDocument", {{"uri", m.uri(p)}}},
                          {"positions", Json::array({m.pos(p, "Norm()", 1, 1)})}}));
  ASSERT_EQ(sel.size(), 1u);
  std::vector<std::string> chain;
  for (const Json* r = &sel[0]; r; r = r->contains("parent") ? &(*r)["parent"] : nullptr) {
    const Json& g = (*r)["range"];
    chain.push_back(std::to_string(g["start"]["line"].get<int>()) + ":" +
                    std::to_string(g["start"]["character"].get<int>()) + "-" +
                    std::to_string(g["end"]["line"].get<int>()) + ":" +
                    std::to_string(g["end"]["character"].get<int>()));
  }
  EXPECT_EQ(chain,
            (std::vector<std::string>{"17:14-17:14", "17:13-17:17", "17:10-17:17", "17:10-17:19",
                                      "17:1-17:19", "15:15-19:1", "15:0-19:1", "0:0-20:0"}));
}

// ---- Typing ----

const std::map<std::string, std::string> kTypingFiles = {
    {"go.mod", "module example.com/t\n\ngo 1.21\n"},
    {"p/p.go",
     "package p\n\nimport \"fmt\"\n\ntype E1 struct{ A int }\n\ntype T struct {\n\tE1\n\tC "
     "int\n}\n\nfunc Scale(a, b int) int { return a * b }\n\nfunc Use(x int) int {\n\t\n\treturn "
     "x\n}\n\nvar _ = fmt.Sprint\n"},
};

// Signature help and completion asked after every key of a line typed at the end of a function
// body, as editors ask while the user types: the signature stays up from "(" to ")", white space
// and line breaks included; a name declared on the line is offered once its line has ended;
// the keys of a struct literal are the struct's own fields not given yet.
TEST(Handlers, AnswersWhileTyping) {
  Module m(kTypingFiles);
  auto cl = start(m);
  const std::string p = "p/p.go";
  const std::string text = kTypingFiles.at(p);
  const int body_line = 15;  // the empty line of Use's body
  Typist t{*cl, m.uri(p), 1, body_line, 1};
  cl->notify(
      "textDocument/didOpen",
      Json({{"textDocument",
             {{"uri", t.uri}, {"languageId", "go"}, {"version", t.version}, {"text", text}}}}));
  // Back to the text the document was opened with, the cursor on the body's empty line.
  auto reset = [&] {
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", t.uri}, {"version", ++t.version}}},
                     {"contentChanges", Json::array({{{"text", text}}})}}));
    t.line = body_line;
    t.ch = 1;
  };

  struct Sign {
    std::string typed, label;
    std::string want;  // per key: '-' null, '*' no active parameter, else the active one
  };
  for (const Sign& r : std::vector<Sign>{
           {"_ = Scale(1, 2)", "(a, b int) int", "---------00111*"},
           {"fmt.Println(\"a\", x)", "(a ...any) (n int, err error)", "-----------00000000"},
           {"_ = Scale(\n\t\t1,\n\t\t2,\n\t)", "(a, b int) int", "---------0000011111****"},
       }) {
    ASSERT_EQ(r.typed.size(), r.want.size()) << r.typed;
    reset();
    for (std::size_t k = 0; k < r.typed.size(); ++k) {
      t.key(r.typed[k]);
      Json got = result(*cl, "textDocument/signatureHelp", t.here());
      const std::string at = r.typed.substr(0, k + 1);
      if (r.want[k] == '-') {
        EXPECT_TRUE(got.is_null()) << at << ": " << got.dump();
        continue;
      }
      if (!got.is_object()) {
        ADD_FAILURE() << at << ": " << got.dump();
        continue;
      }
      EXPECT_EQ(got["signatures"][0]["label"], r.label) << at;
      const Json active = r.want[k] == '*' ? Json() : Json(r.want[k] - '0');
      EXPECT_EQ(got.value("activeParameter", Json()), active) << at << ": " << got.dump();
    }
  }

  // label -> kind of each completion item.
  auto kinds = [&] {
    std::map<std::string, int> out;
    Json r = result(*cl, "textDocument/completion", t.here());
    const Json& list = r.is_object() ? r["items"] : r;
    for (const auto& i : list) out[i["label"]] = i["kind"].get<int>();
    return out;
  };
  reset();
  const std::string decl = "zebra := 1\n\t";
  for (std::size_t k = 0; k < decl.size(); ++k) {
    t.key(decl[k]);
    auto got = kinds();
    const bool offered = got.contains("zebra") && got["zebra"] == 6;
    EXPECT_EQ(offered, k >= decl.find('\n')) << decl.substr(0, k + 1);
  }

  reset();
  const std::string lit = "_ = T{C: 1, }";
  for (std::size_t k = 0; k + 1 < lit.size(); ++k) {
    t.key(lit[k]);
    auto got = kinds();
    const std::string at = lit.substr(0, k + 1);
    EXPECT_FALSE(got.contains("A")) << at;  // promoted through E1: no key of T
    if (at == "_ = T{") {
      EXPECT_EQ(got, (std::map<std::string, int>{{"E1", 5}, {"C", 5}})) << at;
    }
    if (at == "_ = T{C: 1," || at == "_ = T{C: 1, ") {
      EXPECT_EQ(got, (std::map<std::string, int>{{"E1", 5}})) << at;
    }
  }
  EXPECT_TRUE(cl->running());
}

// ---- File renames and requests the server cannot place ----

const std::map<std::string, std::string> kRenameFiles = {
    {"go.mod", "module example.com/r\n\ngo 1.21\n"},
    {"a/a.go", "package a\n\nconst A = 1\n"},
    {"a/sub/s.go", "package sub\n\nconst S = 2\n"},
    {"x/x.go", "package x\n\nconst X = 3\n\nconst A = 4\n"},
    {"main.go",
     "package main\n\nimport (\n\t\"example.com/r/a\"\n\t\"example.com/r/a/sub\"\n)\n\nfunc main() "
     "{ println(a.A, sub.S) }\n"},
};

TEST(Handlers, FileRenamesAndUnplaceableRequests) {
  Module m(kRenameFiles);
  auto cl = start(m);
  // An open document's edit carries its editor version.
  cl->notify("textDocument/didOpen", Json({{"textDocument",
                                            {{"uri", m.uri("main.go")},
                                             {"languageId", "go"},
                                             {"version", 5},
                                             {"text", kRenameFiles.at("main.go")}}}}));
  // A folder move rewrites the import specs of the moved packages, nested ones included.
  Json folder = result(
      *cl, "workspace/willRenameFiles",
      Json({{"files", Json::array({{{"oldUri", m.uri("a")}, {"newUri", m.uri("lib/b")}}})}}));
  EXPECT_EQ(
      folder,
      Json({{"documentChanges",
             Json::array(
                 {{{"textDocument", {{"uri", m.uri("main.go")}, {"version", 5}}},
                   {"edits", Json::array({{{"newText",
                                            "\t\"example.com/r/lib/b\"\n"
                                            "\t\"example.com/r/lib/b/sub\"\n"},
                                           {"range",
                                            {{"start", {{"line", 3}, {"character", 0}}},
                                             {"end", {{"line", 5}, {"character", 0}}}}}}})}}})}}))
      << folder.dump();
  // A Go file moved into another package's folder: it joins that package, and main names its
  // constant through it (main is open: its edit carries the version).
  Json moved = result(
      *cl, "workspace/willRenameFiles",
      Json({{"files",
             Json::array({{{"oldUri", m.uri("a/sub/s.go")}, {"newUri", m.uri("x/s.go")}}})}}));
  std::map<std::string, std::pair<Json, std::string>> moved_edits;
  for (const Json& dc : moved.value("documentChanges", Json::array())) {
    auto& e = moved_edits[dc["textDocument"]["uri"].get<std::string>()];
    e.first = dc["textDocument"]["version"];
    for (const Json& te : dc["edits"]) e.second += te["newText"].get<std::string>();
  }
  ASSERT_EQ(moved_edits.size(), 2u) << moved.dump();
  EXPECT_EQ(moved_edits[m.uri("a/sub/s.go")],
            (std::pair<Json, std::string>{Json(), "package x\n"}));
  EXPECT_EQ(moved_edits[m.uri("main.go")].first, Json(5));
  EXPECT_NE(moved_edits[m.uri("main.go")].second.find("x.S"), std::string::npos) << moved.dump();
  // A move that would not compile (x declares A too) is refused: null, and the user is told.
  EXPECT_EQ(
      result(*cl, "workspace/willRenameFiles",
             Json({{"files",
                    Json::array({{{"oldUri", m.uri("x/x.go")}, {"newUri", m.uri("a/x.go")}}})}})),
      Json());
  bool told = false;
  for (const Exchange& e : cl->exchange())
    if (e.from_server && e.msg.value("method", "") == "window/showMessage")
      told = told || e.msg["params"]["message"].get<std::string>().find("A is already declared") !=
                         std::string::npos;
  EXPECT_TRUE(told);
  // A Go file renamed inside its folder stays in its package: nothing to edit.
  EXPECT_EQ(
      result(*cl, "workspace/willRenameFiles",
             Json({{"files",
                    Json::array({{{"oldUri", m.uri("x/x.go")}, {"newUri", m.uri("x/y.go")}}})}})),
      Json());

  // Positions past the end, unknown documents and other schemes answer null or nothing.
  const Json past = Json({{"line", 999}, {"character", 0}});
  const Json in_main = m.pos("main.go", "a.A", 0, 2);
  struct Place {
    const char* what;
    std::string uri;
    Json pos;
  };
  const Place places[] = {
      {"past the end", m.uri("main.go"), past},
      {"past the line end", m.uri("main.go"), Json({{"line", 3}, {"character", 400}})},
      {"unknown document", m.uri("nowhere.go"), in_main},
      {"other scheme", "untitled:Untitled-1", in_main},
      {"odd uri", "file://%zz/\x01", in_main},
  };
  auto empty = [](const Json& r) { return r.is_null() || (r.is_array() && r.empty()); };
  for (const auto& pl : places) {
    const Json doc = {{"uri", pl.uri}};
    const Json tdp = {{"textDocument", doc}, {"position", pl.pos}};
    Json refs = tdp;
    refs["context"] = {{"includeDeclaration", true}};
    const Json range = {{"start", pl.pos}, {"end", pl.pos}};
    const std::pair<const char*, Json> reqs[] = {
        {"textDocument/definition", tdp},
        {"textDocument/references", refs},
        {"textDocument/completion", tdp},
        {"textDocument/signatureHelp", tdp},
        {"textDocument/selectionRange",
         Json({{"textDocument", doc}, {"positions", Json::array({pl.pos})}})},
        {"textDocument/inlineValue",
         Json({{"textDocument", doc},
               {"range", range},
               {"context", {{"frameId", 1}, {"stoppedLocation", range}}}})},
    };
    for (const auto& [method, params] : reqs) {
      Json r = cl->call(method, params);
      ASSERT_TRUE(r.contains("result") || r.contains("error")) << r.dump();
      if (r.contains("result")) {
        EXPECT_TRUE(empty(r["result"])) << pl.what << " " << method << r.dump();
      }
    }
  }
  // A symbol to resolve whose data does not read back, and a definition on a keyword.
  Json bad = cl->call("workspaceSymbol/resolve", Json({{"name", "X"},
                                                       {"kind", 5},
                                                       {"location", {{"uri", m.uri("main.go")}}},
                                                       {"data", {{"garbage", 1}}}}));
  EXPECT_TRUE(bad.contains("result") || bad.contains("error")) << bad.dump();
  EXPECT_EQ(result(*cl, "textDocument/definition", m.doc_pos("main.go", "func main")), Json());
  // A rename of URIs the server cannot place answers null.
  EXPECT_EQ(
      result(*cl, "workspace/willRenameFiles",
             Json({{"files", Json::array({{{"oldUri", "untitled:a"}, {"newUri", "untitled:b"}},
                                          {{"oldUri", "file://%zz"}, {"newUri", "::"}}})}})),
      Json());
  // Still serving.
  EXPECT_EQ(wheres(m, result(*cl, "textDocument/definition", m.doc_pos("main.go", "a.A", 0, 2))),
            std::vector<std::string>{m.where("a/a.go", "A")});
  EXPECT_TRUE(cl->running());
}

}  // namespace
}  // namespace qelvish::test::handlers_e2e
