// The data-flow findings of whole files: unreachable statements after return and infinite loops,
// unused writes, and the sharing that silences them.

#include <gtest/gtest.h>

#include "go/code_analysis_df/go/file_check.hpp"
#include "go/code_analysis_df/tests/df_fixture.hpp"

namespace qelvish::df::testing {
namespace {

// "U:<stmt text>" for an unreachable statement, "W:<name>:<decl|assign>" for an unused write.
std::vector<std::string> findings(const std::string& body, DfFlags flags = {true, true}) {
  DfFx fx("package p\n" + body);
  std::vector<std::string> out;
  // Ranges in the findings are offsets into the whole file, so this text has to carry the same
  // prefix as the source given to the fixture; without it every cut-out string would be shifted.
  const std::string text = "package p\n" + body;
  // The order of the findings is kept in the result, and the tests compare it exactly.
  for (const DfFinding& f : check_file_data_flow(flags, *fx.cx, fx.root())) {
    const std::string s = text.substr(f.range.start, f.range.len);
    EXPECT_EQ(core::RawRef(fx.root().tree(), f.node).range(), f.range);
    if (f.kind == DfFinding::Kind::UnreachableStmt)
      out.push_back("U:" + s);
    else
      out.push_back("W:" + s + (f.is_decl ? ":decl" : ":assign"));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(FileCheck, UnreachableAfterReturnNestedIncluded) {
  // The first flag turns on the report of unreachable statements, the second that of unused
  // writes. One unreachable `if` gives three findings: the statement itself, its block and the
  // statement inside the block. Its condition gives none.
  EXPECT_EQ(findings("func f() int { return 1; x := 1; if x > 0 { _ = x } }", {true, false}),
            (V{"U:x := 1", "U:if x > 0 { _ = x }", "U:{ _ = x }", "U:_ = x"}));
}

TEST(FileCheck, EveryPathReturnsReportsNothing) {
  // No path reaches the synthetic Ret that ends the lowered body, but no statement stands behind
  // it, so there is nothing to report.
  EXPECT_EQ(findings("func f(c bool) int { if c { return 1 } else { return 2 } }"), V{});
}

TEST(FileCheck, UnreachableAfterInfiniteLoopUnlessBroken) {
  // A `for` without a condition has no edge that leaves the loop, so g() is cut off; a `break`
  // adds that edge.
  EXPECT_EQ(findings("func f() { for { }; g() }\nfunc g() {}", {true, false}), (V{"U:g()"}));
  EXPECT_EQ(findings("func f() { for { break }; g() }\nfunc g() {}", {true, false}), V{});
}

TEST(FileCheck, BuiltinPanicEndsControlFlow) {
  EXPECT_EQ(findings("func f() { panic(1); g() }\nfunc g() {}", {true, false}), (V{"U:g()"}));
  // A name that hides the builtin is an ordinary call.
  EXPECT_EQ(findings("func f(panic func(int)) { panic(1); g() }\nfunc g() {}", {true, false}), V{});
  // When c is false, control goes round the panic, so g() stays reachable.
  EXPECT_EQ(findings("func f(c bool) { if c { panic(1) }; g() }\nfunc g() {}", {true, false}), V{});
}

TEST(FileCheck, UnusedWrites) {
  struct Case {
    const char* src;
    V want;
  };
  // Each list must be in the order reported. In `a, b := g()` only a is new, so b counts as an
  // assignment. A bare `return` reads the named result n, which makes `n = 2` used. Neither `var x
  // int` without an initialiser nor a final `x++` is reported. In the loop, `x = i` is read by the
  // next round.
  const Case cases[] = {
      {"func f() int { x := 1; x = 2; return x }", {"W:x:decl"}},
      {"func f() { var x = 1 }", {"W:x:decl"}},
      {"func f() { var x int }", {}},
      {"func f() { const c = 1 }", {}},
      {"func f() (int, error) { err := g(); _x := 3; ctx := 1; return 0, nil }\n"
       "func g() error { return nil }",
       {}},
      {"func f() { x := 1; p := &x; x = 2; _ = p }", {}},
      {"func f() { x := 1; go func() { _ = x }(); x = 2 }", {}},
      {"func f() { var b int; a, b := g(); _ = 0 }\nfunc g() (int, int) { return 0, 0 }",
       {"W:a:decl", "W:b:assign"}},
      {"func f() { x := 0; for i := 0; i < 3; i++ { _ = x; x = i } }", {}},
      {"func f(a int) int { a = 2; return 0 }", {"W:a:assign"}},
      {"func f() (n int) { n = 2; return }", {}},
      {"func f() { x := 0; _ = x; x++ }", {}},
      {"func f(y any) { switch v := y.(type) { case int: _ = v; case string: } }", {}},
      {"func f() { x := 1; x = 2; x = 3 }", {"W:x:decl", "W:x:assign", "W:x:assign"}},
      // A pointer method called on the variable, and slicing, share it: later writes may be
      // read through the alias.
      {"type T struct{}\nfunc (*T) M() {}\nfunc f() { t := T{}; t.M(); t = T{} }", {}},
      {"type T struct{}\nfunc (T) V() {}\nfunc f() { t := T{}; t.V(); t = T{} }", {"W:t:assign"}},
      {"func f() []int { a := [3]int{}; s := a[:]; a = [3]int{1}; return s }", {}},
      {"func f() { a := [3]int{}; _ = a[0]; a = [3]int{1} }", {"W:a:assign"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.src, {false, true}), c.want) << c.src;
}

TEST(FileCheck, LiteralsInVarInitialisersAndFlagsOff) {
  const std::string src = "var fv = func() { x := 1; x = 2; _ = x; return; x = 3 }";
  // The unreachable write is unused too: reachability plays no part in that report.
  EXPECT_EQ(findings(src), (V{"U:x = 3", "W:x:decl", "W:x:assign"}));
  // With both flags off, the source that gave three findings above must give none.
  EXPECT_EQ(findings(src, {false, false}), V{});
}

TEST(FileCheck, IgnoredNames) {
  // The first two names match as a whole, which is why `errs` below is not ignored, while `_x` is
  // ignored for its leading underscore. The unused-write case with err, _x and ctx relies on this.
  EXPECT_TRUE(is_ignored_name("err"));
  EXPECT_TRUE(is_ignored_name("ctx"));
  EXPECT_TRUE(is_ignored_name("_x"));
  // An empty name has no first character to look at and must still give an answer.
  EXPECT_FALSE(is_ignored_name(""));
  EXPECT_FALSE(is_ignored_name("errs"));
}

}  // namespace
}  // namespace qelvish::df::testing
