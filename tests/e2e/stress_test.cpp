// The server binary under inputs that used to hurt it: an edit storm (its publications must
// follow the texts in order), a long selector chain of undefined names (linear cost), and syntax
// nested as deep as the parser accepts, asked about by every request kind (no stack overflows,
// answers included).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::test::stress_e2e {
namespace {

// A temp folder with a one-package module.
class Module : public TempDir {
 public:
  explicit Module(const std::map<std::string, std::string>& files) {
    write("go.mod", "module example.com/s\n\ngo 1.19\n");
    for (const auto& [rel, text] : files) write(rel, text);
  }
};

std::unique_ptr<LspClient> start(const Module& m, Json config = Json::object()) {
  auto cl =
      std::make_unique<LspClient>(LspClientOptions{.env = {{"FULL_LSP", "1"}}, .config = config});
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  // Answered once the state thread has taken the folder and synchronised the project.
  Json r = cl->call("workspace/willRenameFiles", Json({{"files", Json::array()}}),
                    std::chrono::minutes(2));
  EXPECT_TRUE(r.contains("result")) << r.dump();
  return cl;
}

void open(LspClient& cl, const std::string& uri, const std::string& text, int version = 1) {
  cl.notify("textDocument/didOpen",
            Json({{"textDocument",
                   {{"uri", uri}, {"languageId", "go"}, {"version", version}, {"text", text}}}}));
}

// Every publication for `uri` seen so far, in order of arrival.
std::vector<Json> publications(const LspClient& cl, const std::string& uri) {
  std::vector<Json> out;
  for (const Exchange& e : cl.exchange())
    if (e.from_server && e.msg.value("method", "") == "textDocument/publishDiagnostics" &&
        e.msg["params"].value("uri", "") == uri)
      out.push_back(e.msg["params"]);
  return out;
}

// The text of version `v` of the storm: its one undefined name, `missing<v>`, stands on a line
// of its own that moves with the version, so that a publication shows which text it was
// computed on.
std::string storm_text(int v) {
  std::string s = "package main\n\nfunc main() {\n";
  for (int i = 0; i < v % 7; ++i) s += "\tprintln(" + std::to_string(i) + ")\n";
  s += "\t_ = missing" + std::to_string(v) + "\n}\n";
  return s;
}
int storm_line(int v) {
  return 3 + v % 7;
}

TEST(Stress, EditStormPublicationsFollowTheTexts) {
  Module m(std::map<std::string, std::string>{{"main.go", storm_text(1)}});
  auto cl = start(m, {{"brokenRefsEnabled", true}});
  const std::string uri = m.uri("main.go");
  open(*cl, uri, storm_text(1), 1);
  constexpr int kLast = 80;
  // Whole-text changes without waiting, some in bursts; versions only go up.
  for (int v = 2; v <= kLast; ++v) {
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", uri}, {"version", v}}},
                     {"contentChanges", Json::array({{{"text", storm_text(v)}}})}}));
    if (v % 9 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_TRUE(cl->notification(
      "textDocument/publishDiagnostics",
      [&](const Json& p) { return p.value("uri", "") == uri && p.value("version", 0) == kLast; },
      std::chrono::minutes(2)))
      << "no publication for the last text";
  // Later publications, if any, would come from the idle refresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const std::vector<Json> pubs = publications(*cl, uri);
  ASSERT_FALSE(pubs.empty());
  int last = 0;
  std::set<int> seen;
  for (const Json& p : pubs) {
    ASSERT_TRUE(p.contains("version")) << p.dump();
    const int v = p["version"].get<int>();
    EXPECT_GE(v, last) << "a publication went back from version " << last << " to " << v;
    EXPECT_TRUE(seen.insert(v).second) << "version " << v << " was published twice";
    last = v;
    // The list is the one of that version's text.
    ASSERT_EQ(p["diagnostics"].size(), 1u) << p.dump();
    EXPECT_EQ(p["diagnostics"][0]["range"]["start"]["line"], storm_line(v)) << p.dump();
  }
  EXPECT_EQ(last, kLast);
}

// `var v = a.a.a.….b` with `n` links.
std::string chain_text(int n) {
  std::string s = "package main\n\nvar v = ";
  for (int i = 0; i < n; ++i) s += "a.";
  return s + "b\n\nfunc main() { _ = v }\n";
}

TEST(Stress, SelectorChainOfAThousandUndefinedLinks) {
  Module m(std::map<std::string, std::string>{{"main.go", "package main\n\nfunc main() {}\n"}});
  auto cl = start(m, {{"brokenRefsEnabled", true}});
  const std::string uri = m.uri("main.go");
  // A chain the resolver walks whole, then one deeper than it walks.
  int version = 1;
  for (int links : {300, 1000}) {
    ++version;
    const std::string text = chain_text(links);
    if (version == 2)
      open(*cl, uri, text, version);
    else
      cl->notify("textDocument/didChange",
                 Json({{"textDocument", {{"uri", uri}, {"version", version}}},
                       {"contentChanges", Json::array({{{"text", text}}})}}));
    // Definition of the first link, then of the last member: answered, and nothing is found.
    for (int ch : {8, 8 + 2 * links}) {
      Json r = cl->call(
          "textDocument/definition",
          Json({{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", ch}}}}),
          std::chrono::minutes(1));
      ASSERT_TRUE(r.contains("result")) << r.dump().substr(0, 300);
      EXPECT_TRUE(r["result"].is_null()) << r.dump().substr(0, 300);
    }
    auto pub = cl->notification(
        "textDocument/publishDiagnostics",
        [&](const Json& p) {
          return p.value("uri", "") == uri && p.value("version", 0) == version;
        },
        std::chrono::minutes(1));
    ASSERT_TRUE(pub) << links;
    const Json& diags = (*pub)["params"]["diagnostics"];
    for (const Json& d : diags) {
      EXPECT_EQ(d["message"], "Unresolved Reference") << d.dump();
      EXPECT_EQ(d["range"]["start"]["line"], 2) << d.dump();
    }
    // Where the resolver reaches, the undefined name is reported once, where it is: the members
    // selected from it have no type to be judged by. Deeper, nothing is judged.
    if (links == 300) {
      ASSERT_EQ(diags.size(), 1u) << pub->dump().substr(0, 500);
      EXPECT_EQ(diags[0]["range"]["start"]["character"], 8);
    }
  }
  EXPECT_TRUE(cl->running());
}

// Syntax as deep as the parser takes it: a chain of binary operators (built in a loop, so as deep
// as the line is long) and parentheses nested past the parser's own bound. Every request kind
// at a place deep inside gets an answer, and the server stays up.
TEST(Stress, EveryRequestAnswersAtTheDeepestSyntax) {
  // The client copies answers with the JSON library's recursive copy: a thread of its own.
  run_on_big_stack([&] {
    constexpr int kOperators = 20000;
    constexpr int kParens = 1500;
    std::string ops = "var v = ";
    for (int i = 0; i < kOperators; ++i) ops += "x+ ";
    ops += "x\n";
    const std::string parens =
        "var w = " + std::string(kParens, '(') + "x" + std::string(kParens, ')') + "\n";
    const std::string text = "package main\n\nvar x = 1\n\n" + ops + parens + "\nfunc main() {}\n";
    Module m(std::map<std::string, std::string>{{"main.go", text}});
    auto cl = start(m, {{"brokenRefsEnabled", true}, {"debug", {{"inlineValuesEnabled", true}}}});
    const std::string uri = m.uri("main.go");
    open(*cl, uri, text, 1);
    const Json doc = {{"uri", uri}};
    // Deep in the operator chain (its first operand is the deepest leaf) and at the innermost
    // parenthesis.
    const Json deep_ops = {{"line", 4}, {"character", 8}};
    const Json deep_parens = {{"line", 5}, {"character", 8 + kParens}};
    const Json sel =
        cl->call("textDocument/selectionRange",
                 Json({{"textDocument", doc}, {"positions", Json::array({deep_ops, deep_parens})}}),
                 std::chrono::minutes(2));
    ASSERT_TRUE(sel.contains("result") && sel["result"].is_array()) << sel.dump().substr(0, 300);
    ASSERT_EQ(sel["result"].size(), 2u);
    // Both chains are deeper than editors decode: each is cut to the server's 256 levels, its
    // innermost and outermost halves.
    EXPECT_EQ(selection_depth(sel["result"][0]), 256u);
    EXPECT_EQ(selection_depth(sel["result"][1]), 256u);

    const Json range = {{"start", deep_ops}, {"end", {{"line", 6}, {"character", 0}}}};
    const std::vector<std::pair<std::string, Json>> requests = {
        {"textDocument/definition", {{"textDocument", doc}, {"position", deep_ops}}},
        {"textDocument/references",
         {{"textDocument", doc},
          {"position", deep_parens},
          {"context", {{"includeDeclaration", true}}}}},
        {"textDocument/completion", {{"textDocument", doc}, {"position", deep_parens}}},
        {"textDocument/signatureHelp", {{"textDocument", doc}, {"position", deep_parens}}},
        {"textDocument/inlineValue",
         {{"textDocument", doc},
          {"range", range},
          {"context", {{"frameId", 1}, {"stoppedLocation", range}}}}},
        {"textDocument/inlayHint", {{"textDocument", doc}, {"range", range}}},
        {"textDocument/codeAction",
         {{"textDocument", doc}, {"range", range}, {"context", {{"diagnostics", Json::array()}}}}},
        {"textDocument/formatting",
         {{"textDocument", doc}, {"options", {{"tabSize", 4}, {"insertSpaces", false}}}}},
        {"textDocument/codeLens", {{"textDocument", doc}}},
        {"workspace/symbol", {{"query", "v"}}},
    };
    for (const auto& [method, params] : requests) {
      Json r = cl->call(method, params, std::chrono::minutes(2));
      EXPECT_TRUE(r.contains("result")) << method << ": " << r.dump().substr(0, 300);
    }
    EXPECT_TRUE(cl->notification(
        "textDocument/publishDiagnostics", [&](const Json& p) { return p.value("uri", "") == uri; },
        std::chrono::minutes(2)));
    EXPECT_TRUE(cl->running()) << cl->stderr_text().substr(0, 2000);
  });
}

}  // namespace
}  // namespace qelvish::test::stress_e2e
