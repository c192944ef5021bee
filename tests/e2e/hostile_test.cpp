// The server binary against hostile workspaces and input: module replacements that name the
// file-system root or a folder around the workspace, a workspace folder of "/", a first folder
// on another host, a 100 MB frame that is not JSON, and selection ranges over syntax as deep as
// the parser takes it. The server stays up and answers, mirrors nothing outside the module
// roots, tells the user what it left out, and writes no log line longer than 1,000 characters.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/go_corpus.hpp"
#include "tests/support/huge_module.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/proc_status.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::test::hostile_e2e {
namespace {

namespace fs = std::filesystem;

// Every line the server logged.
std::vector<std::string> log_lines(const LspClient& cl) {
  std::vector<std::string> out;
  std::istringstream in(cl.stderr_text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t count_lines(const std::vector<std::string>& lines, const std::string& part) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The most folders the mirror held after a watch point was added ("the mirror holds N folders",
// logged at debug).
std::size_t mirrored_folders(const std::vector<std::string>& lines) {
  std::size_t most = 0;
  const std::string key = "the mirror holds ";
  for (const std::string& l : lines)
    if (auto at = l.find(key); at != std::string::npos)
      most = std::max<std::size_t>(most, std::stoull(l.substr(at + key.size())));
  return most;
}

// The folders of the standard library's module (GOROOT/src), which every module workspace
// mirrors, with its own root.
std::size_t std_folders() {
  static const std::size_t n = [] {
    std::size_t count = 1;
    std::error_code ec;
    const std::string src = test_support::goroot_src();
    if (src.empty()) return count;
    fs::recursive_directory_iterator it(src, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code dec;
      if (it->is_directory(dec) && !it->is_symlink(dec)) ++count;
    }
    return count;
  }();
  return n;
}

// What holds for the server after any hostile start: alive, no failure of its own, no line past
// 1,000 characters, no walk of the file-system root.
void expect_unharmed(LspClient& cl, const std::vector<std::string>& lines) {
  EXPECT_TRUE(cl.running());
  for (const std::string& l : lines) EXPECT_LE(l.size(), 1000u) << l.substr(0, 200);
  EXPECT_EQ(count_lines(lines, "leads back into the mirror"), 0u);
  EXPECT_EQ(count_lines(lines, "abandoned"), 0u);
  EXPECT_EQ(count_lines(lines, "Too many panics"), 0u);
  EXPECT_FALSE(cl.notification(
      "telemetry/event", [](const Json& p) { return p.value("event", "") == "error.panic"; }, 0ms));
}

// "../" as many times as the folder lies below "/".
std::string up_to_root(const fs::path& folder) {
  std::string out;
  for (const auto& part : folder.relative_path()) {
    if (part.empty()) continue;
    out += out.empty() ? ".." : "/..";
  }
  return out;
}

struct Workspace {
  std::string name;
  // Writes the workspace into the temp folder; returns the workspace folders to open.
  std::function<std::vector<std::string>(const TempDir&)> make;
  // A module is left out, and the user is told so, once, in a message that says this.
  bool refused = false;
  std::string says;
};

// A module that requires example.com/up from `target`; a.go imports it when `imported`.
std::vector<std::string> module_replacing(const TempDir& d, const std::string& target,
                                          bool imported = false) {
  d.write("go.mod",
          "module example.com/bad\n\ngo 1.19\n\nrequire example.com/up v0.0.0\n\nreplace "
          "example.com/up => " +
              target + "\n");
  d.write("a.go", std::string("package bad\n\n") +
                      (imported ? "import _ \"example.com/up\"\n\n" : "") +
                      "func F() int { return 1 }\n");
  return {d.uri()};
}

TEST(Hostile, WorkspacesThatNameTheWholeDisk) {
  const std::vector<Workspace> cases = {
      {"replace to /", [](const TempDir& d) { return module_replacing(d, "/"); }, true,
       "root of the file system"},
      {"replace to ../.. that is /",
       [](const TempDir& d) { return module_replacing(d, up_to_root(d.path())); }, true,
       "root of the file system"},
      {"replace to the folder around the workspace",
       [](const TempDir& d) { return module_replacing(d, "../"); }, true, "holds the workspace"},
      // Folders without a go.mod, which the go command refuses: its words are shown.
      {"replace to /etc", [](const TempDir& d) { return module_replacing(d, "/etc"); }, true,
       "reading /etc/go.mod"},
      {"replace to /usr, imported",
       [](const TempDir& d) { return module_replacing(d, "/usr", true); }, true,
       "reading /usr/go.mod"},
      {"workspace folder /", [](const TempDir&) { return std::vector<std::string>{"file:///"}; }},
      {"first folder on another host",
       [](const TempDir& d) {
         d.write("go.mod", "module example.com/ok\n\ngo 1.19\n");
         return std::vector<std::string>{"file://otherhost/src/app", d.uri()};
       }},
  };
  for (const Workspace& w : cases) {
    SCOPED_TRACE(w.name);
    TempDir d;
    const std::vector<std::string> folders = w.make(d);
    LspClient cl({.env = {{"ZORVANTIC_LOG", "info,qelvish_fs=debug"}}});
    cl.initialize(LspClient::initialize_params(folders));
    cl.initialized();
    // The module workspaces have modules; "/" and a folder on another host have none.
    auto mods = cl.notification("qelvish.go/mods-synced");
    ASSERT_TRUE(mods);
    EXPECT_EQ((*mods)["params"]["hasMods"], w.refused);
    // Answered once the state thread has taken the folders and synchronised the project.
    Json r = cl.call("workspace/willRenameFiles", Json({{"files", Json::array()}}));
    EXPECT_TRUE(r.contains("result")) << r.dump();
    Json sym = cl.call("workspace/symbol", Json({{"query", "F"}}));
    EXPECT_TRUE(sym.contains("result")) << sym.dump().substr(0, 300);

    auto shown = cl.notification(
        "window/showMessage",
        [](const Json& p) {
          return p.value("message", "").find("is not loaded") != std::string::npos;
        },
        w.refused ? kWait : 0ms);
    EXPECT_EQ(shown.has_value(), w.refused);
    if (shown) {
      EXPECT_EQ((*shown)["params"]["type"], 2);
      const std::string text = (*shown)["params"]["message"].get<std::string>();
      EXPECT_NE(text.find("example.com/up"), std::string::npos) << text;
      EXPECT_NE(text.find(w.says), std::string::npos) << text;
    }
    std::size_t told = 0;
    for (const Exchange& e : cl.exchange())
      if (e.from_server && e.msg.value("method", "") == "window/showMessage" &&
          e.msg["params"].value("message", "").find("is not loaded") != std::string::npos)
        ++told;
    EXPECT_EQ(told, w.refused ? 1u : 0u);
    const std::vector<std::string> lines = log_lines(cl);
    expect_unharmed(cl, lines);
    // The mirror holds the standard library and the workspace, nothing around them.
    EXPECT_LE(mirrored_folders(lines), std_folders() + 10);
    if (folders[0] == "file:///") {
      EXPECT_EQ(mirrored_folders(lines), 0u);
    }
  }
}

// Frames of 64 to 100 MB whose bodies are no message: answered as a parse error (or an invalid
// request) that quotes at most a few hundred bytes, logged likewise, and read past without being
// held where their first bytes already tell, so the server's memory stays where it was. A body
// that could still be a message until its last byte (an unterminated string inside an object)
// has to be held; it is refused without being parsed.
TEST(Hostile, HugeMalformedFramesAreReadPast) {
  struct Frame {
    std::string name;
    std::string head;  // then 'a' up to the size, then the tail
    std::string tail;
    std::size_t mib;
    int code;
    bool held;
  };
  const std::string params = R"({"jsonrpc":"2.0","method":"m","params":")";
  const std::vector<Frame> cases = {
      {"an unterminated string", "\"", "", 100, -32700, false},
      {"a control byte early in a message", params + "\x01", "\"}", 64, -32700, false},
      {"a string, no object", "\"", "\"", 64, -32600, false},
      {"an unterminated string in a message", params, "", 8, -32700, true},
  };
  for (const Frame& f : cases) {
    const std::size_t size = f.mib << 20;
    SCOPED_TRACE(f.name);
    LspClient cl;
    cl.initialize();
    cl.initialized();
    const double peak_before = test_support::proc_status_mib("VmHWM", cl.pid());
    std::string frame = "Content-Length: " + std::to_string(size) + "\r\n\r\n" + f.head;
    frame.append(size - f.head.size() - f.tail.size(), 'a');
    frame += f.tail;
    cl.send_raw(frame);
    std::string().swap(frame);
    EXPECT_EQ(cl.call("qelvish/ping", Json("alive"))["result"], "alive");
    const double grew = test_support::proc_status_mib("VmHWM", cl.pid()) - peak_before;
    if (!f.held) {
      EXPECT_LT(grew, 50.0);
    }
    const std::vector<Json> errors = cl.null_id_responses();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["error"]["code"], f.code);
    EXPECT_LT(errors[0]["error"]["message"].get<std::string>().size(), 500u);
    const std::vector<std::string> lines = log_lines(cl);
    EXPECT_EQ(count_lines(lines, "not JSON"), f.code == -32700 ? 1u : 0u);
    expect_unharmed(cl, lines);
  }
}

// Selection ranges over operator chains and nested parentheses, around the depths where an
// answer once went missing and up to the parser's own bound: every position gets a chain that
// runs from the position out to the whole file, never nested deeper than editors decode JSON
// (1,000 levels in Neovim's and Python's decoders; the server cuts chains to 256 levels).
TEST(Hostile, SelectionRangesAtEveryDepth) {
  struct Deep {
    std::string name;
    std::string expr;
  };
  auto chain = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "x + ";
    return s + "x";
  };
  auto parens = [](int n) { return std::string(n, '(') + "x" + std::string(n, ')'); };
  const std::vector<Deep> cases = {{"500 operators", chain(500)},
                                   {"1,000 operators", chain(1000)},
                                   {"5,000 operators", chain(5000)},
                                   {"750 parentheses", parens(750)},
                                   {"1,500 parentheses", parens(1500)}};
  run_on_big_stack([&] {
    for (const Deep& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir d;
      d.write("go.mod", "module example.com/s\n\ngo 1.19\n");
      const std::string line = "var v = " + c.expr;
      const std::string text = "package s\n\nvar x = 1\n\n" + line + "\n";
      d.write("s.go", text);
      LspClient cl;
      cl.initialize(LspClient::initialize_params({d.uri()}));
      cl.initialized();
      const std::string uri = d.uri("s.go");
      cl.notify("textDocument/didOpen",
                Json({{"textDocument",
                       {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", text}}}}));
      // The first operand, the middle and the last one.
      const int first = 8 + static_cast<int>(c.expr.find('x'));
      const int last = 8 + static_cast<int>(c.expr.rfind('x'));
      const Json positions = Json::array({{{"line", 4}, {"character", first}},
                                          {{"line", 4}, {"character", (first + last) / 2}},
                                          {{"line", 4}, {"character", last}}});
      const Json r = cl.call("textDocument/selectionRange",
                             Json({{"textDocument", {{"uri", uri}}}, {"positions", positions}}),
                             std::chrono::minutes(2));
      ASSERT_TRUE(r.contains("result") && r["result"].is_array()) << r.dump().substr(0, 300);
      ASSERT_EQ(r["result"].size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        const Json& sel = r["result"][i];
        EXPECT_GE(selection_depth(sel), 3u);
        EXPECT_LE(selection_depth(sel), 256u);
        // From the position itself out to the whole file.
        EXPECT_EQ(sel["range"]["start"], positions[i]);
        const Json* top = &sel;
        while (top->contains("parent")) top = &(*top)["parent"];
        EXPECT_EQ((*top)["range"]["start"], Json({{"line", 0}, {"character", 0}}));
      }
      expect_unharmed(cl, log_lines(cl));
    }
  });
}

// Huge files, opened and edited: a function of 800,000 lines (past the syntax-only size: no
// checks, one message), a file of declarations past that size imported by a function the server
// checks, and a function of 60,000 lines under that size. Answers come, and are
// bounded: references and workspace symbols are cut, completion too. The full sizes (a 50 MB file
// of 524,288 declarations) and the times are the huge-file benchmark's.
TEST(Hostile, HugeFilesAnswerBoundedly) {
  struct Huge {
    std::string name;
    std::size_t lines;
    std::size_t decls;
    bool big_syntax_only;  // big.go itself is past the limit
  };
  const std::vector<Huge> cases = {
      {"a function of 800,000 lines (10.6 MB)", 800000, 4096, true},
      {"11 MB of declarations imported by a checked function", 20000, 120000, false},
      {"a function of 60,000 lines", 60000, 4096, false},
  };
  for (const Huge& c : cases) {
    SCOPED_TRACE(c.name);
    // The declarations are a package of their own, built once: the sizes stay cheap under the
    // sanitizers.
    const HugeModule m = make_huge_module(c.lines, c.decls, true);
    TempDir d;
    d.write("go.mod", "module example.com/huge\n\ngo 1.19\n");
    d.write("big.go", m.big);
    d.write(m.decls_path, m.decls);
    LspClient cl;
    cl.initialize(LspClient::initialize_params({d.uri()}));
    cl.initialized();
    const std::string uri = d.uri("big.go");
    cl.notify("textDocument/didOpen",
              Json({{"textDocument",
                     {{"uri", uri}, {"languageId", "go"}, {"version", 1}, {"text", m.big}}}}));
    auto at = [&](int line, int col) {
      return Json(
          {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", col}}}});
    };
    const auto limit = std::chrono::minutes(3);
    // A definition, then a line typed into the body and a definition below it.
    Json def = cl.call("textDocument/definition", at(m.mid_line, m.local_col), limit);
    ASSERT_TRUE(def.contains("result")) << def.dump().substr(0, 300);
    const Json edit_at = {{"line", m.mid_line}, {"character", 0}};
    cl.notify(
        "textDocument/didChange",
        Json({{"textDocument", {{"uri", uri}, {"version", 2}}},
              {"contentChanges", Json::array({{{"range", {{"start", edit_at}, {"end", edit_at}}},
                                               {"text", "\tv = v + 1\n"}}})}}));
    def = cl.call("textDocument/definition", at(m.mid_line + 2, m.local_col), limit);
    ASSERT_TRUE(def.contains("result")) << def.dump().substr(0, 300);
    if (c.big_syntax_only) {
      EXPECT_TRUE(def["result"].is_null() || def["result"].empty()) << def.dump().substr(0, 300);
      auto told = cl.notification(
          "window/showMessage",
          [](const Json& p) {
            return p.value("message", "").find("syntax features only") != std::string::npos;
          },
          limit);  // told when the file's check is scheduled, which may follow the answer
      EXPECT_TRUE(told);
    } else {
      // The local's declaration, `v := 0` at the top of the body.
      const Json& loc = def["result"].is_array() ? def["result"][0] : def["result"];
      EXPECT_EQ(loc["range"]["start"]["line"], m.local_decl_line) << def.dump().substr(0, 300);
    }
    const Json refs =
        cl.call("textDocument/references",
                Json({{"textDocument", {{"uri", uri}}},
                      {"position", {{"line", m.mid_line}, {"character", m.local_col}}},
                      {"context", {{"includeDeclaration", true}}}}),
                limit);
    ASSERT_TRUE(refs.contains("result")) << refs.dump().substr(0, 300);
    const std::size_t nrefs = refs["result"].is_array() ? refs["result"].size() : 0;
    // The declaration, `v = v + ...` twice per line and on the typed line, and `return v`, up to
    // the cap.
    EXPECT_LE(nrefs, 100001u);
    if (!c.big_syntax_only) {
      EXPECT_EQ(nrefs, std::min<std::size_t>(100001, 2 * c.lines + 4));
    }
    const Json comp = cl.call("textDocument/completion", at(m.mid_line + 2, m.local_col), limit);
    ASSERT_TRUE(comp.contains("result")) << comp.dump().substr(0, 300);
    if (comp["result"].is_object()) {
      EXPECT_LE(comp["result"]["items"].size(), 1000u);
    }
    const Json sym = cl.call("workspace/symbol", Json({{"query", "T"}}), limit);
    ASSERT_TRUE(sym.contains("result")) << sym.dump().substr(0, 300);
    EXPECT_EQ(sym["result"].size(), std::min<std::size_t>(1000, c.decls / 4));
    const Json one = cl.call("workspace/symbol", Json({{"query", "F000002"}}), limit);
    ASSERT_TRUE(one.contains("result"));
    EXPECT_EQ(one["result"].size(), 1u);
    expect_unharmed(cl, log_lines(cl));
  }
}

}  // namespace
}  // namespace qelvish::test::hostile_e2e
