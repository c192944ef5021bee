// Completion over a two-package fixture: member, package, composite-literal and in-scope items
// with their kinds and details, the add-on mode, postfix items after the members, and documents
// and positions that get no items.

#include <gtest/gtest.h>

#include <algorithm>

#include "go/lang_server/handlers/completion.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"
#include "go/query/syntax_only.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;

namespace completion_tests {
using namespace qelvish::go_ls::testing;
using handlers::PostfixCtx;
using handlers::PostfixSource;

namespace {

const char* kQ =
    "package q\n\n"
    "type T struct {\n\tPub  int\n\tpriv int\n}\n\n"
    "func (T) Get() int     { return 0 }\n"
    "func (T) get() int     { return 0 }\n"
    "func (*T) Set(v int)   {}\n"
    "type Alias = T\n\n"
    "func G()  {}\n\n"
    "var V = 1\n\n"
    "type N int\n\n"
    "const (\n\tK N = 1\n\tU   = 2\n\tk   = 3\n)\n";

const char* kHead =
    "package p\n\n"
    "import \"example.com/q\"\n\n"
    "var _ = q.V\n\n"
    "type S struct {\n\tA int\n\tb string\n}\n\n"
    "func (s S) M(x int) string { return \"\" }\n\n"
    "func F(a int, b string) int { return 0 }\n\n";

struct Item {
  std::string label;
  int kind;
  std::string detail;
  std::string ld_detail;
  std::string ld_desc;
  std::string insert;
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << i.label << "/" << i.kind << "/" << i.detail << "/" << i.ld_detail << "/" << i.ld_desc
            << "/" << i.insert;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.add("example.com/q", {{"q.go", kQ}});
    tel.client().set_editor_caps(lsp::EditorCaps::from_capabilities(kSnippetCaps));
  }
  const lsp::Json kSnippetCaps = lsp::Json::parse(
      R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}})");

  // Completion at the marker of `body` (appended to the package head) in a fresh package.
  lsp::CompletionResult ask(const std::string& body, bool full = true,
                            const PostfixSource& postfix = {},
                            go_proj::ModRole role = go_proj::ModRole::Main) {
    return ask_file(kHead + body, full, postfix, role);
  }
  // The same for a whole file.
  lsp::CompletionResult ask_file(const std::string& file, bool full = true,
                                 const PostfixSource& postfix = {},
                                 go_proj::ModRole role = go_proj::ModRole::Main) {
    auto [text, pos] = cut_marker(file);
    const std::string path = "example.com/p" + std::to_string(++n_);
    fx.add(path, {{"a.go", text}}, role);
    go_config::GoLsConfig cfg;
    cfg.full_lsp = full;
    lsp::CompletionParams params{{file_uri(path, "a.go")}, pos, std::nullopt};
    auto r = handlers::provide_completion(tel.client(), params, fx.snap(), fx.docs(), cfg, postfix);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }

  static std::vector<Item> items(const lsp::CompletionResult& r) {
    std::vector<Item> out;
    if (!r) return out;
    for (const auto& c : list(r))
      out.push_back(Item{c.label, c.kind.value_or(0), c.detail.value_or(""),
                         c.labelDetails ? c.labelDetails->detail.value_or("") : "-",
                         c.labelDetails ? c.labelDetails->description.value_or("") : "-",
                         c.insertText.value_or("")});
    return out;
  }
  static const std::vector<lsp::CompletionItem>& list(const lsp::CompletionResult& r) {
    if (const auto* l = std::get_if<lsp::CompletionList>(&*r)) return l->items;
    return std::get<std::vector<lsp::CompletionItem>>(*r);
  }
  static std::vector<std::string> labels(const lsp::CompletionResult& r) {
    std::vector<std::string> out;
    if (r)
      for (const auto& c : list(r)) out.push_back(c.label);
    return out;
  }
  static const Item* find(const std::vector<Item>& v, std::string_view label) {
    auto it = std::find_if(v.begin(), v.end(), [&](const Item& i) { return i.label == label; });
    return it == v.end() ? nullptr : &*it;
  }

  MemProj fx;
  Telemetry tel;
  int n_ = 0;
};

TEST_F(Completion, MembersOfAnotherPackagesTypeLeaveOutUnexported) {
  auto v = items(ask("func f(t q.T) {\n\tt.|\n}\n"));
  EXPECT_EQ(v, (std::vector<Item>{
                   {"Get", 2, "func() int", "() int", "", "Get()$0"},
                   {"Set", 2, "func(int)", "(int)", "", "Set($0)"},
                   {"Pub", 5, "int", "", "", ""},
               }))
      << ::testing::PrintToString(v);
  EXPECT_EQ(tel.events().size(), 1u);
}

TEST_F(Completion, EditorsWithoutSnippetsGetThePlainName) {
  tel.client().set_editor_caps(lsp::EditorCaps::from_capabilities(lsp::Json::object()));
  auto v = items(ask("func f(t q.T) {\n\tt.|\n}\n"));
  ASSERT_NE(find(v, "Get"), nullptr);
  EXPECT_EQ(*find(v, "Get"), (Item{"Get", 2, "func() int", "() int", "", ""}));
  v = items(ask("func f() {\n\t|\n}\n"));
  ASSERT_NE(find(v, "F"), nullptr);
  EXPECT_EQ(find(v, "F")->insert, "");
}

TEST_F(Completion, DotContextsAfterTypedNameAndTrivia) {
  // The typed name narrows the members to those it matches.
  EXPECT_EQ(labels(ask("func f(s S) {\n\ts.M|\n}\n")), std::vector<std::string>{"M"});
  for (const char* body : {"func f(s S) {\n\ts.|\n}\n", "func f(s S) {\n\ts. /* c */ |\n}\n"}) {
    auto v = items(ask(body));
    ASSERT_NE(find(v, "A"), nullptr) << body;
    ASSERT_NE(find(v, "b"), nullptr) << body;  // unexported, same package
    const Item* m = find(v, "M");
    ASSERT_NE(m, nullptr) << body;
    EXPECT_EQ(m->insert, "M($0)");
    EXPECT_EQ(m->kind, 2);
  }
  EXPECT_EQ(tel.events()[0].rfind("feature.completion.dot: {\"found\":true", 0), 0u);
}

TEST_F(Completion, MembersOfCommaOkFormsAreThoseOfTheValue) {
  // A type assertion, a map index and a receive can also give a pair; a selector takes the value.
  for (const char* body :
       {"func f(x any) {\n\tx.(S).|\n}\n", "func f(x any) {\n\tx.(*S).|\n}\n",
        "func f(m map[int]S) {\n\tm[0].|\n}\n", "func f(c chan S) {\n\t(<-c).|\n}\n",
        "func f(x any) {\n\t_ = x.(S).M|(1)\n}\n"}) {
    std::vector<std::string> got = labels(ask(body));
    std::sort(got.begin(), got.end());
    const bool typed = std::string_view(body).find("M|") != std::string_view::npos;
    const std::vector<std::string> want =
        typed ? std::vector<std::string>{"M"} : std::vector<std::string>{"A", "M", "b"};
    EXPECT_EQ(got, want) << body;
  }
}

TEST_F(Completion, MethodExpressionsOfferTheMethodSet) {
  const std::string methods = "func (S) V() {}\nfunc (*S) P() {}\n\n";
  const std::vector<std::pair<const char*, std::vector<std::string>>> rows = {
      {"var _ = S.|\n", {"M", "V"}},
      {"var _ = (*S).|\n", {"M", "P", "V"}},
      {"var _ = q.T.|\n", {"Get"}},
      {"var _ = (*q.T).|\n", {"Get", "Set"}},
      {"var _ = interface{ Close() error }.|\n", {"Close"}},
  };
  for (const auto& [body, want] : rows) {
    std::vector<std::string> got = labels(ask(methods + body));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << body;
  }
}

TEST_F(Completion, PackageSelectorOffersEveryExportedMemberAsGoText) {
  auto v = items(ask("func f() {\n\tq.|\n}\n"));
  std::sort(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.label < b.label; });
  EXPECT_EQ(v, (std::vector<Item>{
                   {"Alias", 7, "struct{...}", "", "", ""},
                   {"G", 3, "func()", "()", "", "G()$0"},
                   {"K", 21, "q.N", "", "", ""},
                   {"N", 7, "int", "", "", ""},
                   {"T", 7, "struct{...}", "", "", ""},
                   {"U", 21, "untyped int", "", "", ""},
                   {"V", 6, "int", "", "", ""},
               }))
      << ::testing::PrintToString(v);
}

TEST_F(Completion, SelectorOnNothingAnswersAnEmptyList) {
  // A package that is not imported, and a name that is not declared: no member and never the
  // names in scope, but an answer all the same.
  for (const char* body : {"func f() {\n\tstrings.|\n}\n", "func f() {\n\tx := nope.Up|\n}\n"}) {
    auto r = ask(body);
    ASSERT_TRUE(r) << body;
    EXPECT_TRUE(std::get<std::vector<lsp::CompletionItem>>(*r).empty()) << body;
  }
}

// `x.(` right after the dot is read as a type assertion whose type is missing or followed by
// more arguments, or whose operand cannot be asserted: a call whose name was deleted to pick
// another. The members of `x` come there, as after `x.` at the end of a line. A complete
// assertion on an interface value, and a type switch, keep the names in scope.
TEST_F(Completion, DotBeforeParensOffersTheMembersUnlessAnAssertion) {
  fx.add("strings", {{"strings.go",
                      "package strings\n\nfunc Split(s, sep string) []string { return nil }\n\n"
                      "func Join(xs []string, sep string) string { return \"\" }\n"}});
  const std::string head =
      "package p\n\nimport \"strings\"\n\n"
      "type pt struct{ X, Y int }\n\n"
      "func (p pt) Len() int  { return 0 }\n"
      "func (p *pt) Scale(k int) {}\n\n"
      "func mk() pt { return pt{} }\n\n"
      "func g(s string, v pt, pp *pt, x any, err error) {\n\t";
  using L = std::vector<std::string>;
  for (const auto& [body, want] : std::vector<std::pair<std::string, L>>{
           {"_ = strings.|(s, \",\")", {"Join", "Split"}},
           {"_ = strings.|(s)", {"Join", "Split"}},
           {"v.|()", {"Len", "Scale", "X", "Y"}},
           {"v.|(\n\t\t1,\n\t)", {"Len", "Scale", "X", "Y"}},
           {"pp.|(2)", {"Len", "Scale", "X", "Y"}},
           {"_ = (*pt).|(pp, 2)", {"Len", "Scale"}},
           {"_ = pt.|(v)", {"Len"}},
           {"_ = mk().|()", {"Len", "Scale", "X", "Y"}},
           {"_ = err.|()", {"Error"}},
           {"_ = err.|(s, 1)", {"Error"}},
           {"_ = x.|()", {}},
       }) {
    std::vector<std::string> got = labels(ask_file(head + body + "\n}\n"));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << body;
  }
  struct Row {
    const char* body;
    L has, lacks;
  };
  for (const Row& r : std::vector<Row>{
           {"_ = x.|(pt)", {"x", "pt", "v", "append"}, {"Len"}},
           {"_ = x.|(*pt)", {"x", "pt", "v"}, {"Len"}},
           {"_ = x.(p|t)", {"pt", "pp"}, {"Len"}},
           {"_ = x.(|)", {"pt", "x"}, {"Len"}},
           {"switch x.|(type) {\n\t}", {"x", "pt"}, {"Len"}},
           {"switch y := x.|(type) {\n\tdefault:\n\t\t_ = y\n\t}", {"x", "pt"}, {"Len"}},
       }) {
    auto v = items(ask_file(head + r.body + "\n}\n"));
    for (const std::string& l : r.has) EXPECT_NE(find(v, l), nullptr) << r.body << " lacks " << l;
    for (const std::string& l : r.lacks) EXPECT_EQ(find(v, l), nullptr) << r.body << " has " << l;
  }
  // Without full mode completion offers the postfix templates only, and none applies there.
  PostfixSource postfix = [](const PostfixCtx&) {
    lsp::CompletionItem it;
    it.label = "if";
    return std::vector<lsp::CompletionItem>{it};
  };
  EXPECT_FALSE(ask_file(head + "v.|()\n}\n", false, postfix));
}

TEST_F(Completion, CompositeLiteralFieldsCarryTheMark) {
  auto v = items(ask("func f() {\n\t_ = S{|}\n}\n"));
  EXPECT_EQ(
      v, (std::vector<Item>{{"A", 5, "int", "", "(zv)", ""}, {"b", 5, "string", "", "(zv)", ""}}))
      << ::testing::PrintToString(v);
  EXPECT_EQ(tel.events()[0].rfind("feature.completion.comp-lit: {\"found\":true", 0), 0u);
}

// A key names a field of the literal's struct once: its own fields, an embedded one by its
// name, never a field promoted through it (`T{A: 1}` does not compile), nor one another element
// names already, nor an unexported field of another package's struct.
TEST_F(Completion, LiteralKeysAreTheStructsOwnFieldsNotGivenYet) {
  const std::string decls =
      "type E1 struct{ A int }\n\n"
      "type T struct {\n\tE1\n\tC int\n}\n\n"
      "type G[X any] struct {\n\tV X\n\t*E1\n}\n\n"
      "type W struct {\n\tq.T\n\town int\n}\n\n"
      "func g() {\n\t";
  using L = std::vector<std::string>;
  for (const auto& [body, want] : std::vector<std::pair<std::string, L>>{
           {"_ = T{|}", {"E1", "C"}},
           {"_ = T{ | }", {"E1", "C"}},
           {"_ = T{C: 1, |}", {"E1"}},
           {"_ = T{C: 1, | }", {"E1"}},
           {"_ = T{\n\t\tC: 1,\n\t\t|\n\t}", {"E1"}},
           {"_ = T{E1: E1{}, |}", {"C"}},
           {"_ = T{E1: E1{}, C: 2, |}", {}},
           {"_ = &T{|}", {"E1", "C"}},
           {"_ = &T{C: 1, |}", {"E1"}},
           {"_ = []*T{{|}}", {"E1", "C"}},
           {"_ = []T{{C: 1}, {|}}", {"E1", "C"}},
           {"_ = T{|C: 1}", {"E1", "C"}},
           {"_ = T{E1: E1{|}}", {"A"}},
           {"_ = G[int]{|}", {"V", "E1"}},
           {"_ = W{|}", {"T", "own"}},
           {"_ = q.T{|}", {"Pub"}},
           {"_ = &q.Alias{|}", {"Pub"}},
           // Still being typed: no "}" yet, and the statements below read as its elements.
           {"_ = T{|\n\tprintln()", {"E1", "C"}},
           {"_ = T{ |\n\tprintln()", {"E1", "C"}},
           {"_ = T{C: 1, |\n\tprintln()", {"E1"}},
           {"_ = T{\n\t\tC: 1,\n\t\t|\n\tprintln()", {"E1"}},
           {"_ = []T{{|\n\tprintln()", {"E1", "C"}},
           {"_ = T{E1: E1{|\n\tprintln()", {"A"}},
       }) {
    EXPECT_EQ(labels(ask(decls + body + "\n}\n")), want) << body;
  }
}

// Inside a literal's braces the fields of a struct type come where a key is typed; a value, an
// element of another literal and a map key get the names in scope.
TEST_F(Completion, LiteralKeysAndValues) {
  struct Row {
    const char* body;
    std::vector<std::string> has, lacks;
  };
  const char* decls =
      "type pos struct{ X, Y int }\n\n"
      "func g() {\n\tapple := 1\n\t_ = apple\n\t";
  for (const Row& r : std::vector<Row>{
           {"_ = pos{X: a|}", {"apple"}, {"X", "Y"}},
           {"_ = pos{X: 1, Y: |}", {"apple", "pos", "F"}, {"X", "A"}},
           {"_ = S{A: |}", {"apple", "S"}, {"A", "b"}},
           {"_ = []int{a|}", {"apple"}, {}},
           {"_ = []int{1, |}", {"apple", "len"}, {}},
           {"_ = map[int]int{a|: 1}", {"apple"}, {}},
           {"_ = map[int]int{|}", {"apple"}, {}},
           {"_ = map[int]pos{1: {|}}", {"X", "Y"}, {"apple"}},
           {"_ = []*pos{{|}}", {"X", "Y"}, {"apple"}},
           {"_ = &pos{Y: 2, |}", {"X"}, {"apple", "Y"}},
           {"_ = pos{\n\t\tX: 1,\n\t\t|\n\t}", {"Y"}, {"apple", "X"}},
           // Elements without keys are values; the first one may be either.
           {"_ = pos{1, |}", {"apple", "len"}, {"X", "Y"}},
           {"_ = pos{1, a|}", {"apple"}, {}},
           {"_ = []pos{{1, 2}, {a|}}", {"apple"}, {}},
           {"_ = pos{a|}", {"apple"}, {}},
           {"_ = pos{|X: 1}", {"X", "Y"}, {"apple"}},
           {"_ = pos{|}", {"X", "Y"}, {"apple"}},
       }) {
    auto v = items(ask(std::string(decls) + r.body + "\n}\n"));
    for (const std::string& l : r.has) {
      const Item* it = find(v, l);
      ASSERT_NE(it, nullptr) << r.body << " lacks " << l;
      // Fields carry the literal's mark; names in scope do not.
      EXPECT_EQ(it->ld_desc == "(zv)", l == "X" || l == "Y") << r.body << " " << *it;
    }
    for (const std::string& l : r.lacks) EXPECT_EQ(find(v, l), nullptr) << r.body << " has " << l;
  }
}

// No Go name is offered inside a comment, a string or rune literal or an import declaration,
// whatever the mode and the selector before it; right after a closed literal names come again.
TEST_F(Completion, NothingInCommentsStringsAndImportPaths) {
  PostfixSource postfix = [](const PostfixCtx&) {
    lsp::CompletionItem it;
    it.label = "if";
    return std::vector<lsp::CompletionItem>{it};
  };
  struct Row {
    std::string file;
    bool full;
    bool empty;
  };
  const std::string fn = std::string(kHead) + "func g(s S) {\n\tapple := 1\n\t_ = apple\n\t";
  for (const Row& r : std::vector<Row>{
           {"package p\n\nimport (\n\t\"fm|\"\n)\n", true, true},
           {"package p\n\nimport \"fm|\"\n", true, true},
           {"package p\n\nimport (\n\tfm|\n)\n", true, true},
           {"package p\n\nimport (\n\t\"fmt\"\n\t|\n)\n", true, true},
           {fn + "// an ap| comment\n}\n", true, true},
           {fn + "// an ap|\n}\n", true, true},
           {fn + "_ = s.A // e.g.|\n}\n", true, true},
           {fn + "_ = s.A // e.g.|\n}\n", false, true},
           {fn + "_ = s.A /* e.g.| */\n}\n", false, true},
           {fn + "_ = s.A /* e.g.|\n}\n", true, true},
           {fn + "_ = \"ap|\"\n}\n", true, true},
           {fn + "_ = \"s.|\"\n}\n", false, true},
           {fn + "_ = \"ap|\n}\n", true, true},
           {fn + "_ = \"\\\"|\n}\n", true, true},
           {fn + "_ = `a\nap|`\n}\n", true, true},
           {fn + "_ = 'a|'\n}\n", true, true},
           // Right after a closed literal or comment, or before a comment, the code goes on.
           {fn + "_ = \"ap\"|\n}\n", true, false},
           {fn + "_ = s.A /* c */|\n}\n", true, false},
           {fn + "_ = s.|// c\n}\n", false, false},
       }) {
    auto res = ask_file(r.file, r.full, postfix);
    if (r.empty) {
      ASSERT_TRUE(res) << r.file;
      EXPECT_EQ(labels(res), std::vector<std::string>{}) << r.file;
    } else {
      EXPECT_FALSE(labels(res).empty()) << r.file;
    }
  }
}

// A blank field, method or declaration is never an item.
TEST_F(Completion, BlankNamesAreNeverItems) {
  const char* decls =
      "type B struct {\n\t_ [2]byte\n\tX int\n}\n\n"
      "func (B) _() {}\n\n"
      "var _ = 1\n\n";
  for (const char* body : {"func g(b B) {\n\tb.|\n}\n", "func g(b *B) {\n\tb.|\n}\n",
                           "func g() {\n\t_ = B{|}\n}\n", "func g() {\n\t_, x := 1, 2\n\t|\n}\n"}) {
    const std::vector<std::string> got = labels(ask(std::string(decls) + body));
    EXPECT_FALSE(got.empty()) << body;
    EXPECT_EQ(std::count(got.begin(), got.end(), "_"), 0) << body;
  }
}

TEST_F(Completion, NamesInScopeShadowedOnceWithLabelsAndFunctions) {
  auto v =
      items(ask("func f() {\n\tx := 1\n\t_ = x\nL:\n\tfor {\n\t\tx := \"s\"\n\t\t_ = |x\n\t\tbreak "
                "L\n\t}\n}\n"));
  EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const Item& i) { return i.label == "x"; }), 1);
  // Each name carries its type: the inner x is a string.
  EXPECT_EQ(*find(v, "x"), (Item{"x", 6, "string", "", "", ""}));
  EXPECT_EQ(*find(v, "S"), (Item{"S", 7, "struct{...}", "", "", ""}));
  const Item* l = find(v, "L");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->kind, 21);
  const Item* fn = find(v, "F");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(*fn, (Item{"F", 3, "func(int, string) int", "(int, string) int", "", "F($0)"}));
  const Item* len = find(v, "len");
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(*len, (Item{"len", 3, "", "-", "-", ""}));
  ASSERT_NE(find(v, "q"), nullptr);
  EXPECT_EQ(find(v, "q")->kind, 9);
  EXPECT_EQ(find(v, "q")->detail, "\"example.com/q\"");
  EXPECT_EQ(*find(v, "true"), (Item{"true", 21, "untyped bool", "", "", ""}));
  EXPECT_EQ(*find(v, "int"), (Item{"int", 7, "int", "", "", ""}));
  EXPECT_EQ(tel.events()[0].rfind("feature.completion.simple: {\"found\":true", 0), 0u);
}

// A name declared in a function is in scope from the end of its declaration statement on: on
// the lines after it, also where the block ends or an unfinished line follows, but not inside
// the statement itself, whose initializer sees only the names declared before it.
TEST_F(Completion, NamesInScopeFromTheEndOfTheirDeclaration) {
  struct Row {
    std::string body;
    std::vector<std::string> has, lacks;
  };
  const std::string fn = "func g() {\n\t";
  for (const Row& r : std::vector<Row>{
           {"zebra := 1\n\t|\n}", {"zebra"}, {}},
           {"zebra := 1\n|\n}", {"zebra"}, {}},
           {"zebra := 1\n\t|}", {"zebra"}, {}},
           {"zebra := 1\n\n\t|\n\n}", {"zebra"}, {}},
           {"zebra := 1 // one\n\t|\n}", {"zebra"}, {}},
           {"zebra := 1\n\t|\n\tF(1, \n}", {"zebra"}, {}},
           {"zebra := 1\n\t|\n\tyak := \n}", {"zebra"}, {"yak"}},
           {"zebra := 1\n\t|\n\tx.\n}", {"zebra"}, {}},
           {"zebra := 1; |\n}", {"zebra"}, {}},
           {"var yak = 2\n\t|\n}", {"yak"}, {}},
           {"const gnu = 3\n\t|\n}", {"gnu"}, {}},
           {"var (\n\t\tyak = 2\n\t\tgnu = 3\n\t)\n\t|\n}", {"yak", "gnu"}, {}},
           {"type local int\n\t|\n}", {"local"}, {}},
           {"a, zebra := 1, 2\n\t|\n}", {"a", "zebra"}, {}},
           {"if true {\n\t\tzebra := 1\n\t\t|\n\t}\n}", {"zebra"}, {}},
           {"if true {\n\t\tzebra := 1\n\t}\n\t|\n}", {}, {"zebra"}},
           {"for i := 0; |; i++ {\n\t}\n}", {"i"}, {}},
           {"if v := 1; | {\n\t}\n}", {"v"}, {}},
           {"switch zebra := 1; | {\n\t}\n}", {"zebra"}, {}},
           {"func() {\n\t\tzebra := 1\n\t\t|\n\t}()\n}", {"zebra"}, {}},
           // Inside its own statement a name is not in scope yet.
           {"zebra := |\n}", {}, {"zebra"}},
           {"zebra := 1|\n}", {}, {"zebra"}},
           {"zebra := 1 |\n}", {}, {"zebra"}},
           {"zebra := 1 +\n\t\t|\n}", {}, {"zebra"}},
           {"zebra := F(1, |\n}", {}, {"zebra"}},
           {"zebra := F(1, \n\t|\n}", {}, {"zebra"}},
           {"var yak = |\n}", {}, {"yak"}},
           {"var yak, gnu = 1, |\n}", {}, {"yak", "gnu"}},
           {"const gnu = |\n}", {}, {"gnu"}},
           {"zebra := func() int {\n\t\t|\n\t}\n}", {}, {"zebra"}},
           // An inner declaration's initializer sees the outer name.
           {"zebra := \"s\"\n\t{\n\t\tzebra := |\n\t}\n}", {"zebra"}, {}},
       }) {
    const std::string body = fn + r.body + "\n";
    auto v = items(ask(body));
    for (const std::string& l : r.has) {
      const Item* it = find(v, l);
      EXPECT_NE(it, nullptr) << body << " lacks " << l;
      if (it && r.body.find("zebra := \"s\"") == 0) {
        EXPECT_EQ(it->detail, "string") << body;
      }
    }
    for (const std::string& l : r.lacks) EXPECT_EQ(find(v, l), nullptr) << body << " has " << l;
  }
}

// The same typed one key at a time, white space included, with the line after it left as it
// was: the variable is offered from the key that ends its statement on.
TEST_F(Completion, DeclaredNameAtEveryKeystroke) {
  struct Row {
    std::string typed, name, after;
    std::string want;  // per key: 'y' offered, 'n' not
  };
  for (const Row& r : std::vector<Row>{
           {"zebra := 1\n\tze", "zebra", "\n}", "nnnnnnnnnnyyyy"},
           {"zebra := 1\n\t", "zebra", "\n\tF(1, \n}", "nnnnnnnnnnyy"},
           {"var yak = 2\n\t", "yak", "\n}", "nnnnnnnnnnnyy"},
           {"const gnu = 3\n", "gnu", "\n}", "nnnnnnnnnnnnny"},
       }) {
    ASSERT_EQ(r.want.size(), r.typed.size()) << r.typed;
    for (std::size_t k = 1; k <= r.typed.size(); ++k) {
      const std::string body = "func g() {\n\t" + r.typed.substr(0, k) + "|" + r.after + "\n";
      auto v = items(ask(body));
      // Only the declared name counts: `zebra :` is a label until the "=" comes.
      const bool offered = std::any_of(v.begin(), v.end(), [&](const Item& i) {
        return i.label == r.name && (i.kind == 6 || i.kind == 21) && !i.detail.empty();
      });
      EXPECT_EQ(offered, r.want[k - 1] == 'y') << body;
    }
  }
}

TEST(CompletionMatch, PrefixCaseAndHumps) {
  using handlers::NameMatch;
  struct Row {
    const char* typed;
    const char* name;
    NameMatch want;
  };
  for (const Row& r : std::vector<Row>{
           {"", "x", NameMatch::ExactCase},
           {"Pr", "Println", NameMatch::ExactCase},
           {"pr", "Println", NameMatch::Prefix},
           {"PRINT", "Println", NameMatch::Prefix},
           {"Pl", "Println", NameMatch::None},  // 'l' starts no hump
           {"fPr", "fmtPrintln", NameMatch::Humps},
           {"fpr", "fmtPrintln", NameMatch::Humps},
           {"nCa", "newCallExpr", NameMatch::Humps},
           {"nCz", "newCallExpr", NameMatch::None},
           {"nCE", "newCallExpr", NameMatch::Humps},
           {"ncex", "newCallExpr", NameMatch::Humps},
           {"ucase", "unicode_case", NameMatch::Humps},
           {"hTTP", "HTTPServer", NameMatch::Prefix},
           {"HSx", "HTTPServer", NameMatch::None},
           {"HS", "HTTPServer", NameMatch::Humps},  // an upper-case run ends a hump early
           {"x", "y", NameMatch::None},
           {"longer", "long", NameMatch::None},
       })
    EXPECT_EQ(handlers::match_name(r.typed, r.name), r.want) << r.typed << " " << r.name;
}

TEST_F(Completion, TypedNamesFilterAndRankByWhereTheyAreDeclared) {
  struct Row {
    const char* body;
    std::vector<std::string> want;
  };
  const char* decls =
      "var Pv = 1\n\nfunc pf() {}\n\n"
      "func g(pa int) {\n\tpb := 1\n\t_ = pb\n\tfmtPrint := 0\n\t_ = fmtPrint\n\t";
  for (const Row& row : std::vector<Row>{
           // Exact case first; then the local, the parameter, the package's names, the universe.
           {"p|\n}\n", {"pb", "pa", "pf", "panic", "print", "println", "Pv"}},
           {"P|\n}\n", {"Pv", "pb", "pa", "pf", "panic", "print", "println"}},
           // An imported package after the package's names.
           {"q|\n}\n", {"q"}},
           // Humps.
           {"fP|\n}\n", {"fmtPrint"}},
           // Only what lies before the cursor counts.
           {"_ = Pr|int\n}\n", {"print", "println"}},
       }) {
    auto r = ask(std::string(decls) + row.body);
    EXPECT_EQ(labels(r), row.want) << row.body;
    // The editor keeps the order through sortText.
    if (r && !list(r).empty()) {
      EXPECT_EQ(list(r).front().sortText, "00000");
    }
  }
}

TEST_F(Completion, LongAnswersAreCutBestFirstAndMarkedIncomplete) {
  std::string decls;
  for (int i = 0; i < 1200; ++i) decls += "var v" + std::to_string(10000 + i) + " = 1\n";
  decls += "var V = 1\n\nfunc g() {\n\tvLocal := 1\n\t_ = vLocal\n\t";
  auto r = ask(decls + "v|\n}\n");
  ASSERT_TRUE(r);
  const auto* l = std::get_if<lsp::CompletionList>(&*r);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->isIncomplete);
  ASSERT_EQ(l->items.size(), handlers::kMaxCompletionItems);
  EXPECT_EQ(l->items.front().label, "vLocal");
  EXPECT_EQ(l->items[1].label, "v10000");
  // What matches with another case is ranked last and cut.
  EXPECT_TRUE(std::none_of(l->items.begin(), l->items.end(),
                           [](const lsp::CompletionItem& i) { return i.label == "V"; }));
  // A prefix that leaves few names answers them all, as a plain array.
  r = ask(decls + "vL|\n}\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(labels(r), std::vector<std::string>{"vLocal"});
  EXPECT_TRUE(std::holds_alternative<std::vector<lsp::CompletionItem>>(*r));
}

TEST_F(Completion, FilesPastTheSyntaxOnlySizeGetNoItems) {
  std::string decls;
  while (decls.size() <= go_query::kSyntaxOnlyBytes) decls += "var _ = 100000000000000000\n";
  EXPECT_FALSE(ask(decls + "func g() {\n\t|\n}\n"));
  EXPECT_TRUE(ask("func g() {\n\t|\n}\n"));
}

TEST_F(Completion, AddOnModeOffersOnlyPostfixItemsAfterASelector) {
  PostfixSource postfix = [](const PostfixCtx&) {
    lsp::CompletionItem it;
    it.label = "if";
    return std::vector<lsp::CompletionItem>{it};
  };
  EXPECT_FALSE(ask("func f() {\n\tx := 1\n\t_ = |x\n}\n", false, postfix));
  EXPECT_FALSE(ask("func f(s S) {\n\ts.|\n}\n", false));
  auto v = items(ask("func f(s S) {\n\ts.|\n}\n", false, postfix));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].label, "if");
  EXPECT_TRUE(tel.events().empty());
}

// After `x.` a member is what is wanted most: the postfix templates come after the members, in
// the list's order and in sortText alike, so that an editor that keeps the server's order (and
// inserts its first item), one that sorts by sortText, and one that falls back to the label all
// start with a member. A template keeps its own insert text where an editor has no snippets.
TEST_F(Completion, PostfixTemplatesComeAfterTheMembers) {
  PostfixSource postfix = [](const PostfixCtx&) {
    std::vector<lsp::CompletionItem> out;
    for (const char* label : {"print", "&", ":=", "parens"}) {
      lsp::CompletionItem it;
      it.label = label;
      it.sortText = std::string(" ") + label;
      it.insertText = std::string(label) + "(x)";
      out.push_back(std::move(it));
    }
    return out;
  };
  struct Row {
    const char* body;
    bool snippets;
    std::vector<std::string> want;
  };
  const std::vector<std::string> templates = {"print", "&", ":=", "parens"};
  for (const Row& r : std::vector<Row>{
           {"func f(s S) {\n\ts.|\n}\n", true, {"M", "A", "b"}},
           {"func f(s *S) {\n\t_ = s.|\n}\n", false, {"M", "A", "b"}},
           {"func f() {\n\t_ = S{}.|\n}\n", true, {"M", "A", "b"}},
           {"func f(t q.T) {\n\tt.|\n}\n", true, {"Get", "Set", "Pub"}},
           // A typed name narrows the members; the templates still follow them.
           {"func f(s S) {\n\ts.M|\n}\n", true, {"M"}},
       }) {
    tel.client().set_editor_caps(
        lsp::EditorCaps::from_capabilities(r.snippets ? kSnippetCaps : lsp::Json::object()));
    const lsp::CompletionResult res = ask(r.body, true, postfix);
    std::vector<std::string> want = r.want;
    want.insert(want.end(), templates.begin(), templates.end());
    EXPECT_EQ(labels(res), want) << r.body;
    if (!res) continue;
    const auto& l = list(res);
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_TRUE(l[i].sortText) << r.body << " " << l[i].label;
      if (i > 0) {
        EXPECT_LT(*l[i - 1].sortText, *l[i].sortText) << r.body << " " << l[i].label;
      }
      EXPECT_FALSE(l[i].preselect.value_or(false)) << r.body << " " << l[i].label;
      const bool tmpl = i >= r.want.size();
      if (tmpl) {
        EXPECT_EQ(l[i].insertText, l[i].label + "(x)") << r.body;
      } else if (!r.snippets) {
        EXPECT_FALSE(l[i].insertText) << r.body << " " << l[i].label;
      }
    }
  }
}

TEST_F(Completion, NoItemsForDependenciesUnknownDocumentsAndBadPositions) {
  EXPECT_FALSE(ask("func f(s S) {\n\ts.|\n}\n", true, {}, go_proj::ModRole::DirectDep));
  go_config::GoLsConfig cfg;
  cfg.full_lsp = true;
  struct Case {
    std::string uri;
    lsp::Position pos;
  };
  fx.add("example.com/z", {{"z.go", "package z\n\nvar 𝔸 = 1\n"}});
  const std::string z = file_uri("example.com/z", "z.go");
  for (const Case& c : std::vector<Case>{{z, {40, 0}},
                                         {z, {0, 99}},
                                         {z, {2, 5}},  // between the halves of 𝔸
                                         {file_uri("example.com/z", "none.go"), {0, 0}},
                                         {"%%%", {0, 0}},
                                         {"untitled:x", {0, 0}}}) {
    lsp::CompletionParams params{{c.uri}, c.pos, std::nullopt};
    auto r = handlers::provide_completion(tel.client(), params, fx.snap(), fx.docs(), cfg);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r) << c.uri << " " << c.pos.line << ":" << c.pos.character;
  }
}

}  // namespace
}  // namespace completion_tests
