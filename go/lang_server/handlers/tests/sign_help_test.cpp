// Signature help over a small package: the active parameter by the arguments before the
// cursor (the variadic rule), labels from declarations and from function types, UTF-16 label
// offsets, nested calls, and the requests answered with null.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "go/lang_server/handlers/sign_help.hpp"
#include "go/lang_server/handlers/tests/handler_fixture.hpp"

using namespace qelvish;
using namespace qelvish::go_ls;

namespace sign_help_tests {
using namespace qelvish::go_ls::testing;

namespace {

const char* kHead =
    "package p\n\n"
    "func two(a, b int, s string) {}\n"
    "func one(x int) int { return x }\n"
    "func vari(f string, xs ...int) {}\n"
    "func none() {}\n"
    "func uni(é string, n int) {}\n"
    "func multi(a int, // first\n\tb int) {}\n"
    "type T struct{}\n"
    "func (T) M(k int) {}\n"
    "var fv func(int, ...string) (int, error)\n\n";

// "label|[s,e] [s,e]|active" of the answer, or "null".
std::string show(const lsp::SignatureHelpResult& r) {
  if (!r) return "null";
  const auto& s = r->signatures.at(0);
  std::string out = s.label + "|";
  for (const auto& p : *s.parameters) {
    const auto& o = std::get<std::vector<std::uint32_t>>(p.label);
    out += "[" + std::to_string(o[0]) + "," + std::to_string(o[1]) + "]";
  }
  return out + "|" + (r->activeParameter ? std::to_string(*r->activeParameter) : "-");
}

class SignHelp : public ::testing::Test {
 protected:
  std::string ask(const std::string& body) {
    auto [text, pos] = cut_marker(kHead + body);
    const std::string path = "example.com/p" + std::to_string(++n_);
    fx.add(path, {{"a.go", text}});
    lsp::SignatureHelpParams params{{file_uri(path, "a.go")}, pos, std::nullopt};
    auto r = handlers::provide_sign_help(tel.client(), params, fx.snap(), fx.docs());
    EXPECT_TRUE(r.has_value());
    return r ? show(*r) : "error";
  }
  MemProj fx;
  Telemetry tel;
  int n_ = 0;
};

TEST_F(SignHelp, ActiveParameter) {
  const std::string two = "(a, b int, s string)|[1,2][4,5][11,19]|";
  struct Case {
    const char* body;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"func f() { two(|) }", two + "0"},
      {"func f() { two(1,|) }", two + "1"},
      {"func f() { two(1|) }", two + "0"},
      {"func f() { t|wo(1, 2) }", two + "0"},
      {"func f() { two(1, 2, \"s\", 4|) }", two + "-"},
      {"func f() { two(1, 2, \"s\", 4 |) }", two + "-"},
      {"func f() { vari(\"a\", 1, 2, 3 |) }", "(f string, xs ...int)|[1,9][11,20]|1"},
      {"func f() { none(|) }", "()||-"},
      {"func f() { two(one(|), 2) }", "(x int) int|[1,6]|0"},
      {"func f() { two(1, func() int { x := 1; return |x }) }", two + "1"},
      {"func f() { two(1, func() int { return |1 }()) }", "null"},
      {"func f(t T) { t.M(|) }", "(k int)|[1,6]|0"},
      {"func f() { multi(1, |) }", "(a int, // first\n\tb int)|[1,6][18,23]|1"},
      // The active parameter counts the commas of the call's own list before the cursor: an
      // argument still being written is the one after the last comma.
      {"func f() { two(1 |) }", two + "0"},
      {"func f() { two(1 + |) }", two + "0"},
      {"func f() { two(1|, 2) }", two + "0"},
      {"func f() { two(one(1), |) }", two + "1"},
      {"func f() { two([]int{1, 2}[0], |) }", two + "1"},
      {"func f() { two([]int{1, |2}[0], 3) }", two + "0"},
      {"func f() { two(T{}, struct{ a, b int }{1, |2}) }", two + "1"},
      {"func f() { two(1, 2 /* c, d */ |) }", two + "1"},
      // A call still open when the line ends, in white space after "(" or ",", on the
      // lines after it, inside a nested call: the innermost open call.
      {"func f() { two(1, | }", two + "1"},
      {"func f() {\n\ttwo(1,   |\n\treturn\n}", two + "1"},
      {"func f() {\n\ttwo(  |\n}", two + "0"},
      {"func f() {\n\ttwo(\n\t\t1,\n\t\t|\n}", two + "1"},
      {"func f() {\n\ttwo(\n\t\t1,\n|\n\t)\n}", two + "1"},
      {"func f() {\n\ttwo(1, one(  |\n}", "(x int) int|[1,6]|0"},
      {"func f() {\n\ttwo(1, one(2), |\n}", two + "2"},
      {"func f() {\n\ttwo(1, // c, d\n\t\t|\n}", two + "1"},
      // Right after a call's ")" the cursor is still on that call, with every argument before
      // it; past that it is outside: in the call around it, or in none.
      {"func f() { one(1)| }", "(x int) int|[1,6]|-"},
      {"func f() { two(1, 2)| }", two + "2"},
      {"func f() { one(1) | }", "null"},
      {"func f() { two(1, one(2)|) }", "(x int) int|[1,6]|-"},
      {"func f() { two(1, one(2) |) }", two + "1"},
      {"func f() { two(one(2) |, 1) }", two + "0"},
      {"func f() {\n\ttwo(1, 2, \"\")\n\t|\n}", "null"},
      {"func f() {\n\ttwo(1,\n\t\t2, \"\")\n\t_ = 1 |\n}", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.body), c.want) << c.body;
}

// A call typed one key at a time at the end of a line, with the next line of the body after
// it: the answer after each key, "-" for null, else the callee's letter and the active
// parameter ("t1"; "t-" for none).
TEST_F(SignHelp, EveryKeystrokeOfACall) {
  const std::map<char, std::string> sign = {{'t', "(a, b int, s string)|[1,2][4,5][11,19]|"},
                                            {'o', "(x int) int|[1,6]|"},
                                            {'v', "(f string, xs ...int)|[1,9][11,20]|"}};
  struct Row {
    std::string typed;
    std::string want;  // one answer per key typed, separated by spaces
  };
  for (const Row& r : std::vector<Row>{
           {"_ = two(1, 2, \"s\")", "- - - - - - - t0 t0 t1 t1 t1 t2 t2 t2 t2 t2 t-"},
           {"vari(\"a\", 1, 2)", "- - - - v0 v0 v0 v0 v1 v1 v1 v1 v1 v1 v1"},
           {"two(one(1), 2)", "- - - t0 t0 t0 t0 o0 o0 o- t1 t1 t1 t2"},
           {"two(\n\t1,\n\t2,\n)", "- - - t0 t0 t0 t0 t1 t1 t1 t1 t2 t2 t2"},
           {"y := one(two(1, 2, \"s\"))",
            "- - - - - - - - o0 o0 o0 o0 t0 t0 t1 t1 t1 t2 t2 t2 t2 t2 t- o-"},
           {"two(1, 2, \"s\", 4)", "- - - t0 t0 t1 t1 t1 t2 t2 t2 t2 t2 t- t- t- t-"},
       }) {
    std::vector<std::string> want;
    std::istringstream in(r.want);
    for (std::string w; in >> w;) want.push_back(w);
    ASSERT_EQ(want.size(), r.typed.size()) << r.typed;
    for (std::size_t k = 1; k <= r.typed.size(); ++k) {
      const std::string& w = want[k - 1];
      const std::string body =
          "func f(x int) int {\n\t" + r.typed.substr(0, k) + "|\n\treturn x\n}";
      EXPECT_EQ(ask(body), w == "-" ? "null" : sign.at(w[0]) + w.substr(1)) << body;
    }
  }
}

TEST_F(SignHelp, DeclarationsInOtherPackagesAndInterfaces) {
  fx.add("example.com/q", {{"q.go",
                            "package q\n\nfunc Q(a int, rest ...string) {}\n\n"
                            "type I interface {\n\tDo(x int, y int) error\n}\n"}});
  auto [text, pos] = cut_marker(
      "package r\n\nimport \"example.com/q\"\n\n"
      "func f(i q.I) {\n\tq.Q(1, \"a\", \"b\")\n\ti.Do(1, |)\n}\n");
  fx.add("example.com/r", {{"r.go", text}});
  const std::string uri = file_uri("example.com/r", "r.go");
  lsp::SignatureHelpParams params{{uri}, pos, std::nullopt};
  auto r = handlers::provide_sign_help(tel.client(), params, fx.snap(), fx.docs());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(show(*r), "(x int, y int) error|[1,6][8,13]|1");
  params.position = lsp::Position{5, 14};  // after the second argument of q.Q
  r = handlers::provide_sign_help(tel.client(), params, fx.snap(), fx.docs());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(show(*r), "(a int, rest ...string)|[1,6][8,22]|1");
}

TEST_F(SignHelp, OffsetsCountUtf16Units) {
  // "é" is two bytes and one UTF-16 unit.
  EXPECT_EQ(ask("func f() { uni(\"\", |) }"), "(é string, n int)|[1,9][11,16]|1");
}

TEST_F(SignHelp, FunctionValueTypes) {
  EXPECT_EQ(ask("func f() { fv(1, \"a\", \"b\"|) }"),
            "(int, ...string) (int, error)|[1,4][6,15]|1");
  EXPECT_EQ(ask("func f(g func()) { g(|) }"), "null");
  EXPECT_EQ(tel.events().back().rfind("feature.sign.help: {\"ms\":", 0), 0u);
}

// A callee that no declaration gives a signature for is described by its type: the underlying
// function type of a named type, and the type of any callee expression (a type assertion, a
// parenthesised name, a field); the active parameter follows the same rules.
TEST_F(SignHelp, CalleesDescribedByTheirType) {
  const std::string decls =
      "type MyFunc func(foo int) string\n"
      "type VarFunc func(s string, xs ...int)\n"
      "type Gen[T any] func(T) T\n"
      "type H struct{ cb MyFunc }\n"
      "var mf MyFunc\n"
      "var vf VarFunc\n"
      "var gf Gen[bool]\n";
  struct Case {
    const char* body;
    std::string want;
  };
  const std::string my = "(int) string|[1,4]|";
  const std::string assert_ty = "(string, int) bool|[1,7][9,12]|";
  const std::string var = "(string, ...int)|[1,7][9,15]|";
  const std::vector<Case> cases = {
      {"func f() { mf(|) }", my + "0"},
      {"func f() { mf(1|) }", my + "0"},
      {"func f() { mf(1)| }", my + "-"},
      {"func f() { (mf)(1|) }", my + "0"},
      {"func f(h H) { h.cb(|) }", my + "0"},
      {"func f(h *H) { _ = h.cb(1|) }", my + "0"},
      {"func f(x any) { x.(func(string, int) bool)(|) }", assert_ty + "0"},
      {"func f(x any) { x.(func(string, int) bool)(\"a\", 1|) }", assert_ty + "1"},
      {"func f(x any) { x.(func(string, int) bool)(\"a\", 1)| }", assert_ty + "-"},
      {"func f(x any) { x.(MyFunc)(|) }", my + "0"},
      {"func f() { vf(\"a\"|) }", var + "0"},
      {"func f() { vf(\"a\", 1, 2, 3|) }", var + "1"},
      {"func f() { vf(\"a\", 1, 2, 3, |) }", var + "1"},
      {"func f() { vf(\"a\", 1, 2, 3)| }", var + "1"},
      {"func f() { gf(|) }", "(bool) bool|[1,5]|0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(decls + c.body), c.want) << c.body;
}

TEST_F(SignHelp, NullAnswersAndTheirEvents) {
  EXPECT_EQ(ask("func f() { var x = |1; _ = x }"), "null");
  EXPECT_TRUE(tel.events().empty());  // no call: no event
  fx.add("example.com/z", {{"z.go", "package z\n"}});
  struct Case {
    std::string uri;
    lsp::Position pos;
    std::vector<std::string> events;
  };
  const std::string z = file_uri("example.com/z", "z.go");
  for (const Case& c : std::vector<Case>{
           {z, {0, 40}, {"log.sign-help.bad-pos: null"}},
           {z, {9, 0}, {"log.sign-help.bad-pos: null"}},
           {file_uri("example.com/z", "y.go"), {0, 0}, {}},
           {"not a url", {0, 0}, {}},
           {"https://example.com/z.go", {0, 0}, {}},
       }) {
    lsp::SignatureHelpParams params{{c.uri}, c.pos, std::nullopt};
    auto r = handlers::provide_sign_help(tel.client(), params, fx.snap(), fx.docs());
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r) << c.uri;
    EXPECT_EQ(tel.events(), c.events) << c.uri;
  }
}

}  // namespace
}  // namespace sign_help_tests
