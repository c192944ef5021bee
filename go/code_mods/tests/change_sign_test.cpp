/*
 * Tests changing the parameter list of a Go function or method together with its calls, in the
 * declaring package, its tests and other packages. The texts in sign_files are both the module the
 * fixture is synced from and the baseline that results are laid over. One test lists changes that
 * must succeed and looks for the expected texts, then type-checks the resulting module for most
 * rows; the other lists changes that must be refused, with part of the message. Both work on one
 * snapshot per test, so rows do not affect each other.
 */
#include "go/code_mods/change_sign.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "go/code_mods/tests/mods_fixture.hpp"
#include "go/code_mods/tests/sign_check.hpp"

namespace qelvish::go_code_mods {
namespace change_sign_tests {
namespace {

using go_proj::find::ExtRefTarget;
using testing::ModsFixture;

// The module under test by relative path, built on first use and never changed. Package a mostly
// holds what can be changed, b calls it from outside, and r mostly holds what must be refused.
// Some refusals name a place, such as a.go:13, r.go:10 and r.go:22, so a line added above one of
// these moves the number the test expects. The body of f uses none of its parameters, which is
// what lets the rows drop them freely.
const std::map<std::string, std::string>& sign_files() {
  static const std::map<std::string, std::string> files = {
      {"a/a.go", R"(package a

// Placeholders of the added parameters.
var (
	xValue bool
	nValue int
)

func f(a, b int, c string) int { return 0 }

func Use() {
	_ = f(1, 2, "s")
	_ = f(f(1, 2, "x"), 3, "y")
	_ = f(1 /* two */, 2, "s")
	_ = (f)(4, 5, "p")
}

type T struct{}

func (t T) M(a int, b string) {}

func (t *T) P(a int, b string) {}

func Calls(t T) {
	t.M(1, "a")
	T.M(t, 2, "b")
	(*T).P(&t, 3, "c")
	t.P(4, "d")
}

func V(a int, xs ...int) int { return a }

func UseV(ys []int) {
	_ = V(1)
	_ = V(1, 2, 3)
	_ = V(1, ys...)
}

func G[E any](a E, b int) {}

func UseG() { G[string]("a", 1) }

func H2[E any](a E, b int) {}

func UseH2() { H2("a", 1) }

func U(int, string) {}

func UseU() { U(1, "u") }

func F(a, b int) {}

func Cn(a int, b /*kb*/ string) {}

func Sl(s []int) {}

func UseSl(a []int, i, n int) { Sl(a[i : i+n]) }

func UseCn() { Cn(1 /* one */, "b" /* bee */) }

func Long(a /* ka */ int, b int, c /* kc */ string, d bool) {}

func UseLong() { Long(1, 2 /* two */, "c", true) }

func Multi(
	a int, // the first
	b string,
) {
}

func UseMulti() {
	Multi(
		1, // one
		"two",
	)
}
)"},
      {"a/a_test.go", R"(package a

import "testing"

func TestF(t *testing.T) { _ = f(7, 8, "t") }

func BenchmarkF(b *testing.B) {}

func Example() {}
)"},
      {"b/b.go", R"(package b

import "example.com/m/a"

func B() {
	a.F(1, 2)
	var t a.T
	t.M(3, "m")
	a.T.M(t, 4, "e")
}
)"},
      {"r/r.go", R"(package r

import (
	"fmt"
	"io"
)

func val(a, b int) int { return a }

var h = val

func eff(a, b int) int { return a }

func side() int { return 0 }

func useEff(ch chan int) {
	_ = eff(1, side())
	_ = eff(2, int(3)+len("ab"))
	_ = eff(3, func() int { return side() }())
}

func eff2(a, b int) int { return a }

func useEff2() { _ = eff2(1, int(3)+len("ab")) }

func eff3(a, b int) int { return a }

func useEff3(ch chan int) { _ = eff3(1, <-ch) }

type Namer interface{ Name(x int) string }

type S struct{}

func (S) Name(x int) string { return "" }

func (S) Other(x, y int) {}

func useOther(s S) func(int, int) { return s.Other }

func two() (int, int) { return 1, 2 }

func pair(a, b int) int { return a }

func usePair() { _ = pair(two()) }

func W(a int, xs ...int) {}

type Out struct{}

func (Out) Write(p []byte) (int, error) { return len(p), nil }

var _ io.Writer = Out{}

type Named struct{}

func (Named) String() string { return "" }

var _ fmt.Stringer = Named{}

type Base struct{}

func (Base) Label(x int) string { return "" }

type Labeler interface {
	Label(x int) string
	Other2()
}

type Outer struct{ Base }

func (Outer) Other2() {}

var _ Labeler = Outer{}

func useW() { W(two()) }
)"},
  };
  return files;
}

// Keeps one synced module for the suite and gives the tests short ways to name a target and to see
// the module after a change.
class ChangeSignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    // Small stand-alone packages take the place of the real library, with just the declarations
    // the rows need: Writer is implemented by Out in package r, and Discard is a target outside
    // the module that must be refused.
    f_->write_std(
        "io/io.go",
        "package io\n\ntype Writer interface {\n\tWrite(p []byte) (n int, err error)\n}\n\n"
        "func Discard(n int) {}\n");
    // An unexported interface of a package sorting before fmt, with the same method.
    f_->write_std("context/context.go",
                  "package context\n\ntype stringer interface{ String() string }\n");
    // With the stringer of context, this gives Named.String two interfaces to match; the refusal
    // must name this exported one.
    f_->write_std("fmt/print.go", "package fmt\n\ntype Stringer interface{ String() string }\n");
    for (const auto& [rel, text] : sign_files()) f_->write(rel, text);
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }

  // Target in the plain package of a folder. The last two fields say that there is no receiver
  // type and no pointer receiver. Functions of test files need the package id of the test variant,
  // so those rows build the target themselves.
  static ExtRefTarget func(const std::string& dir, const std::string& name) {
    return ExtRefTarget{ExtRefTarget::Kind::Func, f_->proj().pid(dir), name, "", false};
  }
  // ptr tells whether the receiver is a pointer, so it must agree with the declaration: true for
  // P, declared on *T, and false for M, declared on T.
  static ExtRefTarget method(const std::string& dir, const std::string& ty, const std::string& name,
                             bool ptr) {
    return ExtRefTarget{ExtRefTarget::Kind::Method, f_->proj().pid(dir), name, ty, ptr};
  }
  // The module's files after the change (relative path -> text). Each file the change touches
  // must be as gofmt writes it, which is checked here for every result a test looks at.
  static std::map<std::string, std::string> after(const ChangedPackList& packs) {
    // Starts from the whole baseline, so packages the change does not touch are present too and
    // the result can be type-checked as a module.
    std::map<std::string, std::string> files = sign_files();
    std::map<std::string, std::string> changed;
    // Results are keyed by URL and the baseline by relative path, so each path is turned into its
    // URL to find the match. A file that came back with its old text is not entered in changed,
    // which keeps the gofmt check to files the change really wrote.
    for (const auto& [url, text] : testing::result_texts(packs))
      for (auto& [rel, old] : files)
        if (std::string(f_->proj().url(rel).as_str()) == url && old != text) {
          old = text;
          changed[rel] = text;
        }
    // An expectation, not an assertion: the caller still gets the files and can go on comparing
    // texts.
    EXPECT_EQ(testing::gofmt_unclean(changed), "") << "not as gofmt writes them";
    return files;
  }
  static ModsFixture* f_;
};
ModsFixture* ChangeSignTest::f_ = nullptr;

// Keeps an old parameter, given by its position from 0; the place in the list is its new position,
// and positions left out are dropped. For f(a, b int, c string) the list O(1), O(0) gives f(b, a
// int) and drops c.
SignParam O(std::uint64_t i) {
  return SignParam::old(i);
}
// Adds a parameter, written as in Go source. Its name also decides what the calls pass: "x bool"
// puts xValue in each of them.
SignParam N(std::string t) {
  return SignParam::new_param(std::move(t));
}

// One change that must succeed. Every text in want must occur in its file afterwards, and one file
// may be listed several times.
struct Row {
  const char* name;
  ExtRefTarget target;
  std::vector<SignParam> params;
  // file -> texts it must contain afterwards
  std::vector<std::pair<std::string, std::string>> want;
};

TEST_F(ChangeSignTest, RewritesDeclarationAndCalls) {
  const std::vector<Row> rows = {
      {"swap in one group",
       func("a", "f"),
       {O(1), O(0)},
       {{"a/a.go", "func f(b, a int) int {"},
        {"a/a.go", "_ = f(2, 1)\n"},
        {"a/a.go", "_ = f(3, f(2, 1))\n"},
        {"a/a.go", "_ = f(2, 1 /* two */)\n"},
        {"a/a.go", "_ = (f)(5, 4)\n"},
        {"a/a_test.go", "_ = f(8, 7)"}}},
      {"last first",
       func("a", "f"),
       {O(2), O(0)},
       {{"a/a.go", "func f(c string, a int) int {"}, {"a/a.go", "_ = f(\"s\", 1)\n"}}},
      {"added between",
       func("a", "f"),
       {O(0), N("x bool"), O(1)},
       {{"a/a.go", "func f(a int, x bool, b int) int {"}, {"a/a.go", "_ = f(1, xValue, 2)\n"}}},
      {"everything dropped",
       func("a", "F"),
       {},
       {{"a/a.go", "func F() {}"}, {"b/b.go", "a.F()\n"}}},
      {"method and method expression",
       method("a", "T", "M", false),
       {O(1), O(0)},
       {{"a/a.go", "func (t T) M(b string, a int) {}"},
        {"a/a.go", "t.M(\"a\", 1)\n"},
        {"a/a.go", "T.M(t, \"b\", 2)\n"},
        {"b/b.go", "t.M(\"m\", 3)\n"},
        {"b/b.go", "a.T.M(t, \"e\", 4)\n"}}},
      {"pointer method expression",
       method("a", "T", "P", true),
       {O(1), O(0)},
       {{"a/a.go", "(*T).P(&t, \"c\", 3)\n"}, {"a/a.go", "t.P(\"d\", 4)\n"}}},
      {"variadic stays last",
       func("a", "V"),
       {N("n int"), O(0), O(1)},
       {{"a/a.go", "func V(n int, a int, xs ...int) int"},
        {"a/a.go", "_ = V(nValue, 1)\n"},
        {"a/a.go", "_ = V(nValue, 1, 2, 3)\n"},
        {"a/a.go", "_ = V(nValue, 1, ys...)\n"}}},
      {"variadic dropped",
       func("a", "V"),
       {O(0)},
       {{"a/a.go", "func V(a int) int"}, {"a/a.go", "_ = V(1)\n\t_ = V(1)\n\t_ = V(1)\n"}}},
      {"dropped generic parameter with the type arguments named",
       func("a", "G"),
       {O(1)},
       {{"a/a.go", "func G[E any](b int) {}"}, {"a/a.go", "G[string](1)"}}},
      {"generic instantiation is a call",
       func("a", "G"),
       {O(1), O(0)},
       {{"a/a.go", "func G[E any](b int, a E) {}"}, {"a/a.go", "G[string](1, \"a\")"}}},
      {"comments travel with their parameter and argument",
       func("a", "Cn"),
       {O(1), O(0)},
       {{"a/a.go", "func Cn(b /*kb*/ string, a int) {}"},
        {"a/a.go", "Cn(\"b\" /* bee */, 1 /* one */)"}}},
      {"an added argument after a slice expression: laid out as gofmt does",
       func("a", "Sl"),
       {O(0), N("n int")},
       {{"a/a.go", "Sl(a[i:i+n], nValue)"}}},
      {"comments in a longer list stay with theirs",
       func("a", "Long"),
       {O(3), O(2), O(0), O(1)},
       {{"a/a.go", "func Long(d bool, c /* kc */ string, a /* ka */ int, b int) {}"},
        {"a/a.go", "Long(true, \"c\", 1, 2 /* two */)"}}},
      {"unnamed parameters",
       func("a", "U"),
       {O(1), O(0)},
       {{"a/a.go", "func U(string, int) {}"}, {"a/a.go", "U(\"u\", 1)"}}},
      {"other package",
       func("a", "F"),
       {O(1), O(0)},
       {{"a/a.go", "func F(b, a int) {}"}, {"b/b.go", "a.F(2, 1)\n"}}},
      {"parameters and arguments over several lines",
       func("a", "Multi"),
       {O(1), O(0)},
       {{"a/a.go", "func Multi(\n\tb string,\n\ta int, // the first\n) {"},
        {"a/a.go", "\tMulti(\n\t\t\"two\",\n\t\t1, // one\n\t)\n"}}},
      {"a parameter added to lists written one item a line",
       func("a", "Multi"),
       {O(0), N("c bool"), O(1)},
       {{"a/a.go", "func Multi(\n\ta int, // the first\n\tc bool,\n\tb string,\n) {"},
        {"a/a.go", "\tMulti(\n\t\t1, // one\n\t\tcValue,\n\t\t\"two\",\n\t)\n"}}},
      {"every parameter dropped from lists written one item a line",
       func("a", "Multi"),
       {},
       {{"a/a.go", "func Multi() {"}, {"a/a.go", "\tMulti()\n"}}},
      {"dropped conversion and pure builtin",
       func("r", "eff2"),
       {O(0)},
       {{"r/r.go", "func eff2(a int) int"}, {"r/r.go", "_ = eff2(1) }"}}},
  };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from the same snapshot, so the expected texts are always those of a single
    // change to sign_files.
    auto res = change_sign(snap, r.target, r.params);
    ASSERT_TRUE(res) << res.error().message;
    // Also checks the layout of every file the change wrote, before any text is looked for.
    const auto files = after(*res);
    for (const auto& [rel, text] : r.want)
      EXPECT_NE(files.at(rel).find(text), std::string::npos) << rel << ":\n" << files.at(rel);
    // The declaring package comes first; every package is copied once.
    ASSERT_FALSE(res->empty());
    // The order matters to callers that take the first package for the one declaring the target.
    EXPECT_EQ(res->front().pid(), r.target.pid);
    // The name of a row has an effect here: a row whose name begins with "dropped" is checked for
    // its texts only. "variadic dropped" and "everything dropped" begin otherwise and are
    // type-checked, so take care when renaming a row.
    if (std::string(r.name).starts_with("dropped")) continue;
    // The whole module is checked, not just the declaring package, so a call in b that no longer
    // fits the new signature of a function in a shows up here. Package r is left out of the
    // comparison.
    for (const auto& [pack, state] :
         testing::type_check_module(std::string(ModsFixture::kMod), files))
      if (!pack.starts_with(std::string(ModsFixture::kMod) + "/r")) {
        EXPECT_EQ(state, "ok") << pack;
      }
  }
}

TEST_F(ChangeSignTest, RefusesWhatWouldNotCompile) {
  // Each row gives a target, a new list and a part of the message that must come back. Dropping a
  // from f is refused because one call passes f(1, 2, "x") for it, and leaving that call out could
  // lose an effect; a conversion or len in that place is accepted in the other test. The list
  // O(0), O(0), O(9) is reported for the repeated 0, not for the 9. Where a wanted text ends in
  // "r.go:" or "a.go:" the line number is left open on purpose.
  const std::vector<std::tuple<const char*, ExtRefTarget, std::vector<SignParam>, std::string>>
      rows = {
          {"out of range", func("a", "f"), {O(3)}, "change_sign: non existent parameter: 3"},
          {"twice",
           func("a", "f"),
           {O(1), O(1)},
           "change_sign: the same parameter is used twice: 1"},
          {"range before repetition",
           func("a", "f"),
           {O(0), O(0), O(9)},
           "change_sign: the same parameter is used twice: 0"},
          {"function value", func("r", "val"), {O(1), O(0)}, "val is used as a value at r.go:10"},
          {"method value",
           method("r", "S", "Other", false),
           {O(1), O(0)},
           "Other is used as a value at r.go:"},
          {"dropped call", func("r", "eff"), {O(0)}, "may have side effects"},
          {"dropped call of itself",
           func("a", "f"),
           {O(1), O(2)},
           "the dropped argument f(1, 2, \"x\") may have side effects at a.go:13"},
          {"dropped receive",
           func("r", "eff3"),
           {O(0)},
           "the dropped argument <-ch may have side effects"},
          {"implements an interface",
           method("r", "S", "Name", false),
           {O(0), N("y int")},
           "Name implements the interface method"},
          {"multi-valued argument", func("r", "pair"), {O(1), O(0)}, "several values"},
          {"multi-valued into variadic",
           func("r", "W"),
           {N("n int"), O(0), O(1)},
           "several values"},
          {"variadic moved", func("a", "V"), {O(1), O(0)}, "the variadic parameter must stay"},
          {"new variadic not last",
           func("a", "f"),
           {N("z ...int"), O(0)},
           "only the last parameter can be variadic"},
          {"named among unnamed",
           func("a", "U"),
           {O(0), N("s string")},
           "the parameters have no names"},
          {"no such function", func("a", "nope"), {}, "change_sign: can't find the target"},
          {"dropped parameter still used",
           func("r", "eff2"),
           {O(1)},
           "the parameter a is used in the body (at r.go:22)"},
          {"implements a standard-library interface",
           method("r", "Out", "Write", false),
           {O(0), N("n int")},
           "Write implements the interface method io.Writer.Write"},
          {"implements an interface through an embedding type",
           method("r", "Base", "Label", false),
           {N("y int"), O(0)},
           "Label implements the interface method example.com/m/r.Labeler.Label through an "
           "embedding type"},
          {"new parameter that does not parse",
           func("a", "f"),
           {O(0), N("x int)")},
           "the new parameter list does not parse"},
          {"type argument no longer inferred",
           func("a", "H2"),
           {O(1)},
           "the type arguments of H2 would no longer be inferred at a.go:"},
          {"standard library",
           ExtRefTarget{ExtRefTarget::Kind::Func, go_lang::GoPackId{"io"}, "Discard", "", false},
           {},
           "Discard is not declared in the workspace's own modules"},
          {"a test function",
           ExtRefTarget{ExtRefTarget::Kind::Func, f_->proj().pid("a", go_lang::GoPackKind::Test),
                        "TestF", "", false},
           {O(0), N("n int")},
           "change_sign: TestF is a test: go test calls it with the signature it requires"},
          {"a benchmark",
           ExtRefTarget{ExtRefTarget::Kind::Func, f_->proj().pid("a", go_lang::GoPackKind::Test),
                        "BenchmarkF", "", false},
           {O(0), N("n int")},
           "BenchmarkF is a benchmark: go test"},
          {"an example",
           ExtRefTarget{ExtRefTarget::Kind::Func, f_->proj().pid("a", go_lang::GoPackKind::Test),
                        "Example", "", false},
           {N("n int")},
           "Example is an example: go test"},
          {"an exported interface is named before an unexported one of another package",
           method("r", "Named", "String", false),
           {N("n int")},
           "String implements the interface method fmt.Stringer.String: its signature must stay"},
          {"added name taken",
           func("a", "f"),
           {O(0), N("a int")},
           "the function already has a parameter a"},
      };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const auto& [name, target, params, want] : rows) {
    SCOPED_TRACE(name);
    auto res = change_sign(snap, target, params);
    // Must be an assertion, as the next line reads the error, which exists only when the change
    // was refused.
    ASSERT_FALSE(res);
    EXPECT_NE(res.error().message.find(want), std::string::npos) << res.error().message;
  }
  // Keeping every parameter in place changes no text, even where the function is a value.
  auto same = change_sign(snap, func("r", "val"), {O(0), O(1)});
  ASSERT_TRUE(same) << same.error().message;
  // Any text that does come back is compared with the baseline of the same URL. A result without
  // texts passes as well, since it changes nothing either.
  for (const auto& [url, text] : testing::result_texts(*same))
    for (const auto& [rel, old] : sign_files())
      if (std::string(f_->proj().url(rel).as_str()) == url) {
        EXPECT_EQ(text, old) << rel;
      }
}

}  // namespace
}  // namespace change_sign_tests
}  // namespace qelvish::go_code_mods
