/*
 * Exercises the comparison of two types and the type variable bindings it collects. A TyEqState
 * carries the bindings and a count of comparisons across calls to ty_eq, so later answers depend
 * on earlier ones; resolve_ty_var and resolve_ty_vars then read the bindings back. The tests pin
 * down where equality is looser than Go's identity, what remains after a failed comparison, and
 * how recursion and large inputs are brought to an end.
 */
#include <gtest/gtest.h>

#include "go/ty/rel/eq.hpp"
#include "go/ty/rel/ty_vars.hpp"
#include "go/ty/tests/rel_fixture.hpp"

namespace qelvish::go_ty {
namespace rel_eq_tests {
namespace {

using namespace testing;

// package p:
//   type MyInt int; type Node struct{ next *Node }; type Node2 struct{ next *Node2 }
//   type S1 struct{ a int }; type S2 struct{ a int }
//   type Box struct{}; func (Box) Get() int
struct Fx : RelFx {
  Fx() {
    PackFill p("p", kCur);
    Mk& m = p.m;
    p.ty("MyInt", p.int_());
    // The field refers to Node by name, not by its body, so the type can contain itself. Comparing
    // Node with Node2 unfolds next again and again unless the comparison notices a pair it is
    // already working on.
    p.ty("Node", m.strct({{"next", m.ptr(p.self("Node")), false}}));
    p.ty("Node2", m.strct({{"next", m.ptr(p.self("Node2")), false}}));
    p.ty("S1", m.strct({{"a", p.int_(), false}}));
    p.ty("S2", m.strct({{"a", p.int_(), false}}));
    p.ty("Box", m.strct({}));
    p.method("Box", "Get", m.sign({}, {p.int_()}));
    // Must be the last step: it moves p's builder into the context, and m still refers to the
    // table inside p.
    finish(p);
  }
  // Makes types in the context's table, the one ty_eq reads. Ids from another table would name
  // unrelated types.
  Mk mk() { return Mk{cx->table}; }
  TyId cur(std::string_view n) { return mk().named(kCur, n); }
};

TEST(RelEq, IdentityIsLooseInTheDocumentedWays) {
  Fx f;
  Mk m = f.mk();
  TyId i = m.int_();
  TyId s = m.string_();
  struct Case {
    const char* what;
    TyId a;
    TyId b;
    bool want;
  } cases[] = {
      {"chan vs receive-only chan", m.chan(ChanDirection::Bidi, i),
       m.chan(ChanDirection::Receive, i), true},
      {"variadic vs slice", m.slice(i, true), m.slice(i), true},
      {"embedded flag ignored", m.strct({{"a", i, true}}), m.strct({{"a", i, false}}), true},
      {"field names differ", m.strct({{"a", i, false}}), m.strct({{"b", i, false}}), false},
      {"field counts differ", m.strct({{"a", i, false}}), m.strct({}), false},
      {"common parameter prefix", m.func({i}, {}), m.func({i, s}, {}), true},
      {"parameters differ", m.func({i, s}, {}), m.func({s, s}, {}), false},
      {"results differ", m.func({}, {i}), m.func({}, {s}), false},
      {"array lengths differ", m.arr(3, i), m.arr(4, i), false},
      {"array lengths equal", m.arr(3, i), m.arr(3, f.cur("MyInt")), true},
      {"unknown array length", m.arr(std::nullopt, i), m.arr(4, i), true},
      {"generic func is never equal", m.func({m.tv("T")}, {}, {{"T", std::nullopt}}),
       m.func({i}, {}), false},
      {"map keys differ", m.map(i, s), m.map(s, s), false},
      {"map", m.map(f.cur("MyInt"), s), m.map(i, s), true},
      {"defined vs its underlying", f.cur("MyInt"), i, true},
      {"underlying vs defined", i, f.cur("MyInt"), true},
      {"two defined structs alike", f.cur("S1"), f.cur("S2"), true},
      {"recursive types", f.cur("Node"), f.cur("Node2"), true},
      {"basic kinds", i, s, false},
      {"pointer elements", m.ptr(i), m.ptr(s), false},
      {"constant wrapper is looked through",
       f.cx->table.with_cnst_kind(i, cnst_byte(ConstKind::Int)), i, true},
      {"errors", m.err("a"), m.err("b"), false},
  };
  for (const Case& c : cases) {
    // A new state per case keeps bindings and the comparison count of one row from affecting the
    // next.
    TyEqState st(*f.cx);
    EXPECT_EQ(ty_eq(st, c.a, c.b), c.want) << c.what;
  }
}

TEST(RelEq, SameIdTouchesNothing) {
  Fx f;
  Mk m = f.mk();
  TyEqState st(*f.cx);
  // Interning gives both sides the same id, so the answer comes before a comparison is counted or
  // T is entered as a variable.
  EXPECT_TRUE(ty_eq(st, m.tv("T"), m.tv("T")));
  EXPECT_EQ(st.eq_ops, 0u);
  EXPECT_EQ(st.vars.size(), 0u);
}

TEST(RelEq, UnifiesVariables) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  TyEqState st(*f.cx);
  // Neither side is bound yet, so this only joins T and U into one class; binding T to int on the
  // next line therefore binds U as well.
  EXPECT_TRUE(ty_eq(st, m.tv("T"), m.tv("U")));
  EXPECT_TRUE(ty_eq(st, m.tv("T"), m.int_()));
  TyVarVisiting v;
  EXPECT_EQ(resolve_ty_var(st, "U", v), m.int_());
  // U is int now: against string the answer is no, and the binding stays.
  EXPECT_FALSE(ty_eq(st, m.tv("U"), m.string_()));
  EXPECT_EQ(resolve_ty_var(st, "T", v), m.int_());
  // Through structure: []V against []string binds V.
  EXPECT_TRUE(ty_eq(st, m.slice(m.tv("V")), m.slice(m.string_())));
  EXPECT_EQ(dbg(t, resolve_ty_vars(st, v, m.map(m.tv("V"), m.tv("T")))),
            dbg(t, m.map(m.string_(), m.int_())));
}

TEST(RelEq, MergingTwoBoundClassesComparesTheirBindings) {
  Fx f;
  Mk m = f.mk();
  TyEqState st(*f.cx);
  ASSERT_TRUE(ty_eq(st, m.tv("T"), m.int_()));
  ASSERT_TRUE(ty_eq(st, m.tv("U"), m.string_()));
  // T holds int and U holds string, so the merge compares the two bindings and answers no. The
  // classes stay joined all the same, with T's binding kept, which is why U resolves to int
  // afterwards.
  EXPECT_FALSE(ty_eq(st, m.tv("T"), m.tv("U")));
  TyVarVisiting v;
  EXPECT_EQ(resolve_ty_var(st, "U", v), m.int_());
  EXPECT_TRUE(ty_var_is_bound(st, "U"));
  // W was never mentioned to this state; asking about it is allowed and answers no.
  EXPECT_FALSE(ty_var_is_bound(st, "W"));
}

TEST(RelEq, InterfaceWithVariableBindsFromTheConcreteMethods) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  // T is free in the result of Get, so it can only be filled in from the method of the type on the
  // other side.
  TyId getter = m.intfc({}, {{"Get", t.mk_sign_from_lists({}, std::array{m.tv("T")})}});
  TyEqState st(*f.cx);
  EXPECT_TRUE(ty_eq(st, getter, f.cur("Box")));
  TyVarVisiting v;
  // The binding is the Named builtin form, exactly as Box's signature spells it, and not the Basic
  // int that int_() would give.
  EXPECT_EQ(resolve_ty_var(st, "T", v), m.builtin("int"));
}

TEST(RelEq, RunningOutOfBudgetAnswersNoAndLeavesNoBindings) {
  Fx f;
  Mk m = f.mk();
  TyEqState st(*f.cx);
  // Bound before the failing call, to show that a rollback reaches back only to the start of that
  // call.
  ASSERT_TRUE(ty_eq(st, m.tv("A"), m.int_()));
  // Leaves room for three more comparisons, while the struct pair below has four fields to compare
  // on top of the structs themselves.
  st.eq_ops = kMaxEqOps - 3;
  // Needs more than three comparisons, binding T and U on the way.
  TyId a = m.strct({{"x", m.tv("T"), false},
                    {"y", m.tv("U"), false},
                    {"z", m.tv("V"), false},
                    {"w", m.tv("W"), false}});
  TyId b = m.strct({{"x", m.int_(), false},
                    {"y", m.int_(), false},
                    {"z", m.int_(), false},
                    {"w", m.int_(), false}});
  EXPECT_FALSE(ty_eq(st, a, b));
  EXPECT_TRUE(st.over_budget);
  // Running out undoes what the call had bound. T is not merely unbound but gone from vars, as the
  // next check shows, while A keeps its int.
  EXPECT_FALSE(ty_var_is_bound(st, "T"));
  EXPECT_FALSE(st.vars.index_of("T"));
  EXPECT_TRUE(ty_var_is_bound(st, "A"));
  // Once over budget the state keeps answering no. The two ints have different ids on purpose,
  // because equal ids could be answered without comparing anything.
  EXPECT_FALSE(ty_eq(st, m.int_(), m.builtin("int")));
}

TEST(RelEq, DeeplyNestedTypesStayWithinBounds) {
  Fx f;
  Mk m = f.mk();
  TyId a = m.int_();
  TyId b = m.int_();
  for (int i = 0; i < 2000; ++i) {
    a = m.slice(a);
    b = m.slice(b);
  }
  // One extra layer makes b 2001 slices deep against 2000 for a, so the mismatch lies at the very
  // bottom, where int would meet []int.
  b = m.slice(b);
  TyEqState st(*f.cx);
  EXPECT_FALSE(ty_eq(st, a, b));  // ends, without exhausting the stack
}

TEST(RelTyVars, ResolvesBindingsAndReportsWhatIsMissing) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  TyEqState st(*f.cx);
  // T is now bound to a type that contains T. Unifying accepts this, and the loop only shows when
  // the binding is resolved: T expands to a slice whose element is T again, and that inner T
  // becomes an error type.
  ASSERT_TRUE(ty_eq(st, m.tv("T"), m.slice(m.tv("T"))));  // no occurs check while unifying
  ASSERT_TRUE(ty_eq(st, m.tv("X"), m.tv("Y")));           // a class without a binding
  ASSERT_TRUE(ty_eq(st, m.tv("K"), m.int_()));
  struct Case {
    const char* what;
    TyId in;
    std::string want;
  } cases[] = {
      {"self reference", m.tv("T"), dbg(t, m.slice(m.err("Loop in type equations with var T")))},
      {"unbound class", m.tv("X"), "err(\"There's no subst for var X\")"},
      {"never entered", m.tv("Z"), "err(\"There's no subst for var Z\")"},
      {"no variables", m.map(m.string_(), m.int_()), dbg(t, m.map(m.string_(), m.int_()))},
      {"constant wrapper dropped around a variable",
       t.with_cnst_kind(m.tv("K"), cnst_byte(ConstKind::Int)), dbg(t, m.int_())},
      {"generic signature keeps its parameter names", m.func({m.tv("K")}, {}, {{"P", m.tv("K")}}),
       dbg(t, m.func({m.int_()}, {}, {{"P", m.int_()}}))},
      {"empty lists", m.strct({}), dbg(t, m.strct({}))},
  };
  for (const Case& c : cases) {
    TyVarVisiting v;
    EXPECT_EQ(dbg(t, resolve_ty_vars(st, v, c.in)), c.want) << c.what;
    // The visiting set holds the variables being expanded at the moment, so it must be empty again
    // afterwards, even when a loop or a missing binding was met.
    EXPECT_TRUE(v.empty());
  }
  TyId no_vars = m.map(m.string_(), m.slice(m.int_()));
  TyVarVisiting v;
  // A type without variables comes back under the same id.
  EXPECT_EQ(resolve_ty_vars(st, v, no_vars), no_vars);
  // Here the wrapper sits on the slice, not directly on the variable, so it survives while K
  // inside is replaced. In the table above it wraps K itself and is dropped.
  TyId kept = t.with_cnst_kind(m.slice(m.tv("K")), cnst_byte(ConstKind::Int));
  EXPECT_EQ(t.cnst_kind_of(resolve_ty_vars(st, v, kept)), cnst_byte(ConstKind::Int));
}

}  // namespace
}  // namespace rel_eq_tests
}  // namespace qelvish::go_ty
