// Postfix completion through the server binary: after `x.` the completion answer holds the
// templates of the postfix commands when "/postfixCompletionEnabled" is set (none otherwise),
// those that match the word typed after the dot; each item carries its whole edit, so that an
// editor that never runs an item's command gets the rewritten code. The main edit is one line
// over the typed name, so editors that apply the additional edits after it, or that put only the
// text up to its first "(" at the typed word, get the same code.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_module.hpp"

namespace qelvish::test::postfix_e2e {
namespace {

const std::string kText = "package a\n\nfunc f(ok bool) {\n\tok.\n}\n";
const std::map<std::string, std::string> kFiles = {
    {"go.mod", "module example.com/m\n\ngo 1.19\n"},
    {"a/a.go", kText},
};

std::unique_ptr<LspClient> start(const Module& m, bool postfix, bool full_lsp = false) {
  LspClientOptions o;
  if (full_lsp)
    o.env["FULL_LSP"] = "";
  else
    o.env["FULL_LSP"] = std::nullopt;
  o.config = Json({{"postfixCompletionEnabled", postfix}});
  auto cl = std::make_unique<LspClient>(o);
  cl->initialize(LspClient::initialize_params({m.uri()}));
  cl->initialized();
  cl->notify(
      "textDocument/didOpen",
      Json({{"textDocument",
             {{"uri", m.uri("a/a.go")}, {"languageId", "go"}, {"version", 1}, {"text", kText}}}}));
  return cl;
}

Json complete(LspClient& cl, const Module& m) {
  return cl.call("textDocument/completion", Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                                                  {"position", {{"line", 3}, {"character", 4}}}}));
}

std::optional<Json> item(const Json& answer, const std::string& label) {
  if (!answer.contains("result") || !answer["result"].is_array()) return std::nullopt;
  for (const Json& i : answer["result"])
    if (i["label"] == label) return i;
  return std::nullopt;
}

// Applies protocol edits (non-overlapping) to a text, as an editor does.
std::string apply(std::string text, std::vector<Json> edits) {
  auto off = [&](const Json& p) {
    std::size_t at = 0;
    for (int l = 0; l < p["line"].get<int>(); ++l) at = text.find('\n', at) + 1;
    return at + p["character"].get<std::size_t>();  // ASCII fixtures
  };
  std::sort(edits.begin(), edits.end(), [&](const Json& a, const Json& b) {
    return off(a["range"]["start"]) > off(b["range"]["start"]);
  });
  for (const Json& e : edits) {
    const std::size_t s = off(e["range"]["start"]), n = off(e["range"]["end"]) - s;
    text.replace(s, n, e["newText"].get<std::string>());
  }
  return text;
}

// The text an editor that never runs commands leaves: the item's edit and additional edits.
std::string accept(const std::string& text, const Json& item) {
  std::vector<Json> edits = {item["textEdit"]};
  for (const Json& e : item.value("additionalTextEdits", Json::array())) edits.push_back(e);
  return apply(text, edits);
}

// The same as an editor that inserts the item first and then applies the additional edits, last
// first, each at its line and character in the text as it is by then; with `cut`, the inserted
// text ends before its first "(".
std::string accept_in_turn(const std::string& text, const Json& item, bool cut = false) {
  Json main = item["textEdit"];
  if (cut) {
    const std::string t = main["newText"];
    main["newText"] = t.substr(0, t.find('('));
  }
  std::string out = apply(text, {main});
  std::vector<Json> more = item.value("additionalTextEdits", Json::array());
  std::sort(more.begin(), more.end(), [&](const Json& a, const Json& b) {
    const Json& x = a["range"]["start"];
    const Json& y = b["range"]["start"];
    return std::pair(x["line"].get<int>(), x["character"].get<int>()) >
           std::pair(y["line"].get<int>(), y["character"].get<int>());
  });
  for (const Json& e : more) out = apply(out, {e});
  return out;
}

std::string edit_text(const std::string& text) {
  return "package a\n\nfunc f(ok bool, err error, s string) {\n\t" + text + "\n}\n";
}

Json complete_at(LspClient& cl, const Module& m, const std::string& text, int version,
                 int character) {
  cl.notify("textDocument/didChange",
            Json({{"textDocument", {{"uri", m.uri("a/a.go")}, {"version", version}}},
                  {"contentChanges", Json::array({{{"text", text}}})}}));
  return cl.call("textDocument/completion",
                 Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                       {"position", {{"line", 3}, {"character", character}}}}));
}

TEST(PostfixCompletion, ItemsCarryTheirWholeEdit) {
  const Module m(kFiles);
  auto cl = start(m, true);
  const Json answer = complete(*cl, m);
  const std::optional<Json> if_item = item(answer, "if");
  ASSERT_TRUE(if_item) << answer.dump();
  EXPECT_EQ((*if_item)["kind"], 15);
  EXPECT_EQ((*if_item)["labelDetails"], Json({{"description", "if expr {} (zv)"}}));
  // A boolean gets no nil test.
  EXPECT_FALSE(item(answer, "ifnil"));
  // Nothing is left for the editor to run: the item's edits give the statement.
  EXPECT_FALSE(if_item->contains("command"));
  EXPECT_FALSE(if_item->contains("filterText"));  // the label is what is typed after the dot
  EXPECT_EQ((*if_item)["insertTextFormat"], 1);   // the editor declares no snippets
  // The main edit is the name after the dot (none typed yet) and one line of text.
  EXPECT_EQ((*if_item)["textEdit"], Json({{"range",
                                           {{"start", {{"line", 3}, {"character", 4}}},
                                            {"end", {{"line", 3}, {"character", 4}}}}},
                                          {"newText", "if ok {"}}));
  EXPECT_EQ(accept(kText, *if_item), "package a\n\nfunc f(ok bool) {\n\tif ok {\n\t}\n}\n");
}

TEST(PostfixCompletion, PlainEditorsGetCompilingText) {
  struct Row {
    std::string typed;  // after the tab of the body's line; `|` marks the cursor, else its end
    std::string label;
    std::string after;  // the whole file once the item is accepted
  };
  const std::vector<Row> rows = {
      {"err.ifn", "ifnil",
       "package a\n\nfunc f(ok bool, err error, s string) {\n\tif err == nil {\n\t}\n}\n"},
      // Nothing typed yet, and a statement on the next line: the list an editor keeps while the
      // name is typed.
      {"err.|\n\treturn x + 1, nil", "ifnnil",
       edit_text("if err != nil {\n\t}\n\treturn x + 1, nil")},
      // The new variable is named from the operand's type, past the names in scope.
      {"s.va", "var", edit_text("var t = s")},
      // The import the call needs comes as an additional edit.
      {"s.ToUp", "ToUpper",
       "package a\n\nimport (\n\t\"strings\"\n)\n\nfunc f(ok bool, err error, s string) {\n\t"
       "strings.ToUpper(s)\n}\n"},
  };
  const Module m(kFiles);
  auto cl = start(m, true, true);
  int version = 1;
  for (const Row& r : rows) {
    std::string typed = r.typed;
    std::size_t cursor = typed.find('|');
    if (cursor == std::string::npos)
      cursor = typed.size();
    else
      typed.erase(cursor, 1);
    const std::string text = edit_text(typed);
    const Json answer = complete_at(*cl, m, text, ++version, 1 + static_cast<int>(cursor));
    const std::optional<Json> it = item(answer, r.label);
    ASSERT_TRUE(it) << r.typed << " " << answer.dump();
    EXPECT_FALSE(it->contains("command")) << r.typed;
    const Json& range = (*it)["textEdit"]["range"];
    EXPECT_EQ(range["start"],
              Json({{"line", 3}, {"character", 1 + static_cast<int>(typed.find('.')) + 1}}))
        << r.typed;
    EXPECT_EQ(range["end"], Json({{"line", 3}, {"character", 1 + static_cast<int>(cursor)}}))
        << r.typed;
    EXPECT_EQ((*it)["textEdit"]["newText"].get<std::string>().find('\n'), std::string::npos)
        << r.typed;
    EXPECT_EQ(accept_in_turn(text, *it), r.after) << r.typed;
    EXPECT_EQ(accept_in_turn(text, *it, true), r.after) << r.typed;
    // Only templates that match what was typed after the dot.
    for (const Json& i : answer["result"]) {
      const std::string word = typed.substr(typed.find('.') + 1, cursor - typed.find('.') - 1);
      std::string label = i["label"];
      std::transform(label.begin(), label.end(), label.begin(), ::tolower);
      std::string lw = word;
      std::transform(lw.begin(), lw.end(), lw.begin(), ::tolower);
      EXPECT_TRUE(label.starts_with(lw.substr(0, 1))) << r.typed << " offers " << i["label"];
    }
    EXPECT_EQ(accept(text, *it), r.after) << r.typed;
  }
}

// In full mode, with the templates on: after `p.` the members come first and the templates
// after them, by the list's order and by sortText; right after the dot of a call whose name was
// deleted (`strings.(s, ",")`, which the parser reads as a type assertion) the members come too,
// never the names in scope.
TEST(PostfixCompletion, MembersFirstAndAfterTheDotOfACallWithoutName) {
  const Module m(kFiles);
  auto cl = start(m, true, true);
  const std::string head =
      "package a\n\nimport \"strings\"\n\ntype pt struct{ X, Y int }\n\n"
      "func (p pt) Len() int { return 0 }\n\nfunc f(p pt, s string) {\n\t";
  const int line = 9;
  auto ask = [&, version = 1](const std::string& body, int character) mutable {
    cl->notify("textDocument/didChange",
               Json({{"textDocument", {{"uri", m.uri("a/a.go")}, {"version", ++version}}},
                     {"contentChanges", Json::array({{{"text", head + body + "\n}\n"}}})}}));
    const Json answer = cl->call("textDocument/completion",
                                 Json({{"textDocument", {{"uri", m.uri("a/a.go")}}},
                                       {"position", {{"line", line}, {"character", character}}}}));
    Json items = answer.value("result", Json::array());
    if (items.is_object()) items = items.value("items", Json::array());
    return items;
  };
  for (const std::string body : {"_ = p.", "p."}) {
    const Json items = ask(body, 1 + static_cast<int>(body.size()));
    std::vector<std::string> labels;
    for (const Json& i : items) labels.push_back(i["label"]);
    // The three members, then the templates.
    ASSERT_GT(labels.size(), 3u) << items.dump();
    std::vector<std::string> first(labels.begin(), labels.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"Len", "X", "Y"})) << items.dump();
    for (std::size_t i = 1; i < items.size(); ++i)
      EXPECT_LT(items[i - 1]["sortText"].get<std::string>(),
                items[i]["sortText"].get<std::string>())
          << items.dump();
  }
  for (const std::string body : {"_ = strings.(s, \",\")", "_ = p.()"}) {
    const Json items = ask(body, 1 + static_cast<int>(body.find('(')));
    auto has = [&](const std::string& label) {
      return std::any_of(items.begin(), items.end(),
                         [&](const Json& i) { return i["label"] == label; });
    };
    EXPECT_TRUE(has(body.starts_with("_ = strings") ? "Split" : "Len"))
        << body << " " << items.dump();
    for (const char* name : {"s", "p", "append"})
      EXPECT_FALSE(has(name)) << body << " offers " << name << ": " << items.dump();
  }
}

TEST(PostfixCompletion, OffWithoutTheSetting) {
  const Module m(kFiles);
  auto cl = start(m, false);
  const Json answer = complete(*cl, m);
  EXPECT_FALSE(item(answer, "if")) << answer.dump();
}

}  // namespace
}  // namespace qelvish::test::postfix_e2e
