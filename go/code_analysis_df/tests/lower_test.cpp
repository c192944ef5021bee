// The lowering of function bodies and the variable references of expressions, on small Go
// snippets type-checked by the real checker.

#include <gtest/gtest.h>

#include "go/code_analysis_df/tests/df_fixture.hpp"

namespace qelvish::df::testing {
namespace {

struct LowerCase {
  // Becomes the suffix of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  const char* body;  // the package text after "package p\n"
  // Compared as a whole, dots and spaces included. CJ(n) either falls through or goes to n. In
  // IfElse, CJ(7) at index 2 falls into the then-branch at 3, whose .J(10) at 6 skips the
  // else-branch at 7 to 9 and lands on the final .Ret at 10.
  const char* want;  // the program of function f
};

class Lower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(Lower, ProgramOfF) {
  // To check an expected text by hand, number its words from 0. In the switch inside a loop, the
  // dispatch at 7 and 8 sends case 1 to 11 and case 2 to 14. Both `break` and `continue` then go
  // to 16, the loop's post step, since nothing follows the switch in the loop; .J(1) at 17 starts
  // the next round.
  const LowerCase& c = GetParam();
  DfFx fx(std::string("package p\n") + c.body);
  EXPECT_EQ(fx.text("f"), c.want) << c.body;
}

// Instruction indexes in the expectations count from 0.
const LowerCase kLowerCases[] = {
    {"Empty", "func f() {}", ".Ret"},
    {"NamedResultsReadAtEnd", "func f() (a, b int) { return }", "R(a) R(b) Ret .R(a) .R(b) .Ret"},
    {"ShortVarDecl", "func f() { x := 1; _ = x }", "Nop W(x) Nop R(x) .Ret"},
    {"CompoundAssign", "func f(x, y int) { x += y }", "Nop R(y) R(x) W(x) .Ret"},
    {"IndexTargetIsReadNotWritten", "func f(a []int, i, b int) { a[i] = b }",
     "Nop R(b) R(a) R(i) .Ret"},
    {"IfElse", "func f(c bool) { if c { c = false } else { c = true } }",
     "Nop R(c) CJ(7) Nop Nop W(c) .J(10) Nop Nop W(c) .Ret"},
    {"IfWithoutElse", "func f(c bool) { if c { c = false } }", "Nop R(c) CJ(6) Nop Nop W(c) .Ret"},
    {"ForClause", "func f(n int) { for i := 0; i < n; i++ { } }",
     "Nop Nop W(i) R(i) R(n) CJ(12) Nop .Nop Nop R(i) W(i) .J(3) .Ret"},
    {"ForeverLoop", "func f() { for { } }", "Nop Nop Nop .Nop .J(1) .Ret"},
    {"RangeReadsOperandOnly", "func f(m map[int]int) { for k, v := range m { _, _ = k, v } }",
     "Nop CJ(8) Nop R(m) Nop Nop .Nop .J(1) .Ret"},
    {"RangeAssignsTrackedKey", "func f(m map[int]int) { var k int; for k = range m { }; _ = k }",
     "Nop W(k) Nop CJ(10) Nop R(m) W(k) Nop .Nop .J(3) Nop R(k) .Ret"},
    {"VarDecls", "func f() int { var x int; var _ = f(); return x }", "Nop W(x) Nop R(x) Ret .Ret"},
    {"ReturnReadsNamedResults", "func f(a int) (n int, err error) { return a, nil }",
     "R(a) R(n) R(err) Ret .R(n) .R(err) .Ret"},
    {"BuiltinPanicEndsTheFunction", "func f() { panic(1); f() }", "Nop Panic Nop .Ret"},
    {"BreakLeavesSwitchContinueGoesToLoopPost",
     "func f(x int) { for { switch x { case 1: break; case 2: continue } } }",
     "Nop Nop Nop Nop Nop R(x) Nop CJ(11) CJ(14) J(16) .J(16) Nop J(16) .J(16) Nop J(16) "
     ".Nop .J(1) .Ret"},
    {"Fallthrough", "func f(x int) { switch x { case 1: fallthrough; case 2: } }",
     "Nop Nop R(x) Nop CJ(8) CJ(10) J(11) .J(11) Nop Nop Nop .Ret"},
    {"SelectWithoutDefaultLoopsOnDispatch",
     "func f(c chan int) { select { case v := <-c: _ = v } }",
     "Nop Nop R(c) Nop CJ(7) J(3) .J(11) Nop W(v) Nop R(v) .Ret"},
    {"GotoForward", "func f() { goto L; f(); L: f() }", "J(2) Nop Nop Nop .Ret"},
    {"BreakInLiteralInLoopIsNop", "func f() { for { _ = func() { for { break } } } }",
     "Nop Nop Nop Nop .Nop .J(1) .Ret"},
};

INSTANTIATE_TEST_SUITE_P(Stmts, Lower, ::testing::ValuesIn(kLowerCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefCase {
  const char* name;
  const char* decls;  // package-level declarations
  // May use the parameters of f declared in the source below: x, y, s, p, a, sl, m and key.
  const char* expr;   // the expression, as the value of `_ = <expr>` in f
  const char* want;   // the instructions of that statement after its Nop
};

class ExprRefs : public ::testing::TestWithParam<RefCase> {};

TEST_P(ExprRefs, ReadsAndShares) {
  const RefCase& c = GetParam();
  // The prelude offers both kinds of method: M and P have pointer receivers, V has a value
  // receiver. Calling or naming a pointer method on a variable takes its address, which is what
  // the S entries of the table depend on.
  const std::string src = std::string(
                              "package p\ntype T struct{ f int; g [2]int; h []int; u U }\n"
                              "type U struct{}\nfunc (*T) M() {}\nfunc (U) V() {}\n"
                              "func (*U) P() {}\n") +
                          c.decls +
                          "\nfunc f(x, y int, s T, p *T, a [3]int, sl []int, m map[string]int, "
                          "key string) {\n_ = " +
                          c.expr + "\n}\n";
  DfFx fx(src);
  const std::string all = fx.text("f");
  // The cut below assumes this prefix, so the test stops here if the statement did not lower to a
  // leading Nop.
  ASSERT_TRUE(all.starts_with("Nop")) << all;
  // Drops the 3 characters of the Nop and the 5 of the closing synthetic Ret: `Nop R(x) R(y) .Ret`
  // has 18 characters and leaves the 10 of ` R(x) R(y)`, whose first space goes next. This works
  // because f has no named results, which would add reads before the final Ret.
  std::string body = all.substr(3, all.size() - 3 - std::string(" .Ret").size());
  if (!body.empty() && body[0] == ' ') body.erase(0, 1);
  EXPECT_EQ(body, c.want) << c.expr;
}

// A variable is shared when the address taken lies inside its own storage: `&s.f` and `&a[x]`
// share s and a, whereas `&p.f` and `&sl[x]` point into memory reached through p and sl and only
// read them. Slicing shares its operand even when that is a slice. A function literal shares the
// variables it captures but gives no reads or writes of its own, since its body runs at another
// time.
const RefCase kRefCases[] = {
    {"Binary", "", "x + y", "R(x) R(y)"},
    {"Addr", "", "&x", "R(x) S(x)"},
    {"AddrOfStructField", "", "&s.f", "R(s) S(s)"},
    {"AddrThroughPointer", "", "&p.f", "R(p)"},
    {"AddrOfArrayElem", "", "&a[x]", "R(a) R(x) S(a)"},
    {"AddrOfSliceElem", "", "&sl[x]", "R(sl) R(x)"},
    {"PtrMethodOnValue", "", "s.M", "S(s)"},
    {"PtrMethodOnPointer", "", "p.M", "R(p)"},
    {"PtrMethodOnField", "", "s.u.P", "R(s) S(s)"},
    {"ValueMethod", "", "s.u.V", "R(s)"},
    {"SliceArray", "", "a[1:2]", "R(a) S(a)"},
    {"SliceSlice", "", "sl[x:y]", "R(sl) S(sl) R(x) R(y)"},
    {"FuncLitSharesAndReadsNothing", "", "func() { x = y + 1 }", "S(x) S(y)"},
    {"CompositeFieldKeyIsNoVar", "", "T{f: x}", "R(x)"},
    {"MapLiteralKey", "", "map[string]int{key: x}", "R(key) R(x)"},
    {"CallOfCall", "func g(int) func(int) int { return nil }", "g(x)(y)", "R(x) R(y)"},
    {"Untracked", "var pv int", "pv + len(sl)", "R(sl)"},
    {"LogicalOpsReadBoth", "", "x > 0 && y > 0", "R(x) R(y)"},
};

INSTANTIATE_TEST_SUITE_P(Exprs, ExprRefs, ::testing::ValuesIn(kRefCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackedVars, RegistrationOrder) {
  // The snippet declares variables in each form the order depends on: receiver, parameters, named
  // result, short declarations, headers of `if` and `for`, range, type switch and a nested
  // literal.
  DfFx fx(
      "package p\ntype T struct{}\n"
      "func (t T) f(a, _ int) (n int) {\n"
      "  x, err := g()\n  x, err2 := g()\n  _, y := g()\n"
      "  if z := 1; z > 0 { w := 1; _ = w } else if q := 2; q > 0 { }\n"
      "  for i := 0; i < 1; i++ { }\n  for k, v := range []int{} { _, _ = k, v }\n"
      "  switch tv := any(x).(type) { case int: u := tv; _ = u }\n"
      "  go func() { inner := 1; _ = inner }()\n"
      "  _, _, _, _ = x, err, err2, y\n  return\n}\n"
      "func g() (int, error) { return 0, nil }\n");
  Program p = fx.program("f");
  std::string names;
  // Ids run from 0 in order of registration. The bound is registered_vars and not var_count,
  // because the latter leaves out trailing variables that no instruction uses.
  for (VarId v = 0; v < p.registered_vars(); ++v) names += fx.var_name(p, v) + " ";
  // The second `x, err2 := g()` declares only err2, so x appears once. Blank names are absent, and
  // so are the range variables k and v, the type-switch variable tv and the literal's own variable
  // inner.
  EXPECT_EQ(names, "t a n x err err2 y z w q i u ");
}

}  // namespace
}  // namespace qelvish::df::testing

namespace qelvish::df::testing {
namespace {

// One lowering serves both layers: the editable copy of a file (same node ids) gives the same
// program as the shared tree.
TEST(TrackedVars, EditableTreesGiveTheSameProgram) {
  const std::string src =
      "package p\ntype T struct{}\nfunc (*T) M() {}\n"
      "func f(x int, s T) (n int) {\n"
      "  for i := 0; i < x; i++ { if i > 2 { break }; s.M(); _ = &x; n += i }\n"
      "  switch x { case 1: fallthrough; default: return }\n  return\n}\n";
  DfFx fx(src);
  const Program shared = fx.program("f");
  using StChecker = go_ty::TyChecker<core::StLayer, go_ty::SourceModClient>;
  // The editable package is made from the fixture's own package, so both programs come from the
  // same source and their node ids can be compared.
  const go_lang::StGoPack st_pack = fx.pack.convert_to_st();
  auto cx = go_ty::build_pack_stub<core::StLayer, go_ty::SourceModClient>(st_pack, *fx.prov, true);
  const core::StNode root = st_pack.files().front().ast();
  std::optional<core::StNode> fn;
  // The loop does not stop at f: each declaration is checked on demand, as the fixture's
  // constructor does for the shared tree.
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!go_lang::Decl<core::StNode>::can_cast(*d)) continue;
    cx->check_decl_on_demand(*d);
    auto id = go_ty::syn::id_token(*d);
    if (d->kind().is_composite(go_lang::raw(GoNodeKind::FnDecl)) && id && id->text_string() == "f")
      fn = d;
  }
  ASSERT_TRUE(fn);
  auto st = FnLowering<StChecker>::build_func_df(*cx, *fn);
  ASSERT_TRUE(st);
  // Variables appear in instructions as ids, so this also fails if the two lowerings register the
  // variables that are used in a different order.
  EXPECT_EQ(st->instrs(), shared.instrs());
  for (InstrId i = 0; i < shared.size(); ++i) {
    EXPECT_EQ(st->part_of(i), shared.part_of(i)) << i;
    EXPECT_EQ(st->is_synthetic(i), shared.is_synthetic(i)) << i;
  }
  // Equality alone would also hold if both programs had lost the share, so the text is searched
  // for the one made by `s.M()`, a pointer method on a value.
  EXPECT_NE(fx.text(shared).find("S(s)"), std::string::npos) << fx.text(shared);
}

}  // namespace
}  // namespace qelvish::df::testing
