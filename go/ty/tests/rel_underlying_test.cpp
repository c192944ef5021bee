/*
 * Checks how a named Go type is resolved to its structure, how type arguments are put into a
 * generic declaration, and how aliases are replaced throughout a type. The tests on the shared
 * fixture start from declarations that refer to themselves or each other, so an error type at the
 * point of recursion is as much an expected result as a real type. Expected types are built in the
 * same type table as the results, then compared either by id or by their dbg text. Function-local
 * types and aliases have no package entry, so those tests register them in the context under a
 * node number before asking about them.
 */
#include <gtest/gtest.h>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/tests/rel_fixture.hpp"
#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {
namespace {

using namespace testing;

// package p:
//   type A B; type B A; type T T; type S []S; type P *P
//   type L[T any] struct{ v T; next *L[T] }
//   type MyInt int; type E = MyInt
//   type G[X any] G[*X]
//   type Pair[K comparable, V any] struct{ k K; v V }
//   type AA = BB; type BB = int; type Self = *Self; type Lst = L[Lst]
//   type PA[T any] = struct{ next *PA[T] }
// package q: type Q struct{ x int }
struct Fx : RelFx {
  Fx() {
    PackFill q("q", kOther);
    q.ty("Q", q.m.strct({{"x", q.int_(), false}}));
    // The builder is moved out here, so everything q declares has to be added above this line.
    u.provider.add(freeze(std::move(q.b)));

    PackFill p("p", kCur);
    Mk& m = p.m;
    // A and B lead only to each other and never reach a structure, so both resolve to the loop
    // error.
    p.ty("A", p.self("B"));
    p.ty("B", p.self("A"));
    p.ty("T", p.self("T"));
    // The slice is itself a structure, so resolving S stops there and leaves the inner S as a
    // plain name. P below ends the same way at its pointer.
    p.ty("S", m.slice(p.self("S")));
    p.ty("P", m.ptr(p.self("P")));
    p.ty("L",
         m.strct(
             {{"v", m.tv("T"), false}, {"next", m.ptr(m.inst(p.self("L"), {m.tv("T")})), false}}),
         {{"T", p.any()}});
    p.ty("MyInt", p.int_());
    p.alias("E", p.self("MyInt"));
    // Each step wraps the argument once more: G[int] becomes G[*int], then G[**int]. No instance
    // ever repeats, so this ends in kTyTooDeep and not in the loop error.
    p.ty("G", m.inst(p.self("G"), {m.ptr(m.tv("X"))}), {{"X", p.any()}});
    p.ty("Pair", m.strct({{"k", m.tv("K"), false}, {"v", m.tv("V"), false}}),
         {{"K", m.builtin("comparable")}, {"V", p.any()}});
    p.alias("AA", p.self("BB"));
    p.alias("BB", p.int_());
    p.alias("Self", m.ptr(p.self("Self")));
    // The loop runs through a type argument. L is a defined type and stays, so expansion gives L
    // with an error as its argument.
    p.alias("Lst", m.inst(p.self("L"), {p.self("Lst")}));
    // The generic counterpart of Self: expanding PA[int] meets PA[int] again under the pointer,
    // and that inner use becomes the error.
    p.alias("PA", m.strct({{"next", m.ptr(m.inst(p.self("PA"), {m.tv("T")})), false}}),
            {{"T", p.any()}});
    finish(p);
  }

  // Types must come from the context's own table, since a TyId has meaning only in the table that
  // made it.
  Mk mk() { return Mk{cx->table}; }
  TyId cur(std::string_view n) { return mk().named(kCur, n); }
};

// Names inside the result are resolved too, not just the outermost one: q.Q declares x with the
// named builtin int, yet the expected struct holds the basic int.
TEST(RelUnderlying, FollowsNamesToTheirStructure) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  const std::string loop = "err(\"Type has a loop in its definition\")";
  struct Case {
    const char* what;
    TyId in;
    std::string want;
  } cases[] = {
      {"A B / B A", f.cur("A"), loop},
      {"B A / A B", f.cur("B"), loop},
      {"T T", f.cur("T"), loop},
      {"S []S is no loop", f.cur("S"), dbg(t, m.slice(f.cur("S")))},
      {"P *P is no loop", f.cur("P"), dbg(t, m.ptr(f.cur("P")))},
      {"L[int]", m.inst(f.cur("L"), {m.builtin("int")}),
       dbg(t, m.strct({{"v", m.int_(), false},
                       {"next", m.ptr(m.inst(f.cur("L"), {m.int_()})), false}}))},
      {"defined over a builtin alias", f.cur("MyInt"), "bi(Int)"},
      {"alias of a defined type", f.cur("E"), "bi(Int)"},
      {"another package's type", m.named(kOther, "Q"), dbg(t, m.strct({{"x", m.int_(), false}}))},
      {"undeclared name", f.cur("Nope"), "err(\"Can't find type declaration\")"},
      {"unknown package", m.named("example.com/none", "X"), "err(\"Can't find type declaration\")"},
      {"instance of an undeclared name", m.inst(f.cur("Nope"), {m.int_()}),
       "err(\"Can't find type declaration\")"},
      {"tilde", t.mk_ty(TyData::Tilde{f.cur("MyInt")}), "bi(Int)"},
      {"endless instantiation chain", m.inst(f.cur("G"), {m.int_()}), dbg(t, m.err(kTyTooDeep))},
      {"type variable stays", m.tv("X"), "tv(X)"},
      {"error stays", m.err("boom"), "err(\"boom\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(dbg(t, underlying_ty(*f.cx, c.in)), c.want) << c.what;
}

// The constant kind put on MyInt must reappear on the basic int that MyInt resolves to.
TEST(RelUnderlying, KeepsTheInputsConstantKind) {
  Fx f;
  TyTable& t = f.cx->table;
  TyId c = t.with_cnst_kind(f.cur("MyInt"), cnst_byte(ConstKind::Int));
  TyId u = underlying_ty(*f.cx, c);
  EXPECT_EQ(t.cnst_kind_of(u), cnst_byte(ConstKind::Int));
  // The kind travels with the TyId, so it is stripped before the comparison with plain int.
  EXPECT_EQ(strip_cnst(t, u), t.mk_ty(TyData::Basic{BasicKind::Int}));
  // A loop error carries no constant kind.
  TyId l = underlying_ty(*f.cx, t.with_cnst_kind(f.cur("A"), cnst_byte(ConstKind::Int)));
  EXPECT_EQ(t.cnst_kind_of(l), kNoConst);
}

// Node 5 resolves through its local declaration and node 6 through its constraint. Node 7 is
// registered in neither map and gives the loop error, not the one for a missing declaration.
TEST(RelUnderlying, LocalTypesFollowTheirDeclarationsAndConstraints) {
  Fx f;
  FakeCtx& cx = *f.cx;
  Mk m = f.mk();
  TyTable& t = cx.table;
  // type L2 []int inside a function (node 5); a type parameter T ~int | string (node 6).
  cx.local_defs[5] = t.intern_generic(GenericDecl{t.empty_param_list(), m.slice(m.int_())});
  TyId con = m.uni({t.mk_ty(TyData::Tilde{m.int_()}), m.string_()});
  // The constraint is a bare union, and the type parameter resolves to that very union without
  // picking one of its terms.
  cx.local_params[6] = con;
  EXPECT_EQ(underlying_ty(cx, cx.local("L2", 5)), m.slice(m.int_()));
  EXPECT_EQ(underlying_ty(cx, cx.local("T", 6)), con);
  EXPECT_EQ(dbg(t, underlying_ty(cx, cx.local("X", 7))),
            "err(\"Type has a loop in its definition\")");
}

// Arguments bind from left to right. With only string given, K becomes string and V turns into an
// "Unresolved type variable V" error inside the struct; a third argument is dropped.
TEST(RelGeneric, InstantiatePairsArgumentsByPosition) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  std::optional<GenericId> pair = generic_decl_of_named(*f.cx, f.cur("Pair"));
  // Has to be fatal, because the optional is dereferenced in the loop below.
  ASSERT_TRUE(pair);
  TyId s = m.string_();
  TyId i = m.int_();
  struct Case {
    const char* what;
    std::vector<TyId> args;
    TyId want;
  } cases[] = {
      {"both", {s, i}, m.strct({{"k", s, false}, {"v", i, false}})},
      {"too few",
       {s},
       m.strct({{"k", s, false}, {"v", m.err("Unresolved type variable V"), false}})},
      {"too many", {s, i, m.basic(BasicKind::Bool)}, m.strct({{"k", s, false}, {"v", i, false}})},
      {"none",
       {},
       m.strct({{"k", m.err("Unresolved type variable K"), false},
                {"v", m.err("Unresolved type variable V"), false}})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dbg(t, instantiate_generic(*f.cx, *pair, t.intern_ty_list(c.args))), dbg(t, c.want))
        << c.what;
  // A declaration without type parameters ignores its arguments.
  auto my_int = generic_decl_of_named(*f.cx, f.cur("MyInt"));
  ASSERT_TRUE(my_int);
  // Instantiation only substitutes and resolves no aliases: the result is still the named builtin
  // int, where underlying_ty on MyInt gives the basic one.
  EXPECT_EQ(instantiate_generic(*f.cx, *my_int, t.intern_ty_list({s})), m.builtin("int"));
}

// Accepts a generic function signature as well as a named generic type, and returns an empty
// optional for a basic type, an error type or an undeclared name.
TEST(RelGeneric, InstantiateInstance) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  TyList args = t.intern_ty_list({m.int_(), m.string_()});
  // func Map[T, U any](xs []T, f func(T) U) []U
  TyId map_fn = m.func({m.slice(m.tv("T")), m.func({m.tv("T")}, {m.tv("U")})}, {m.slice(m.tv("U"))},
                       {{"T", std::nullopt}, {"U", std::nullopt}});
  auto r = instantiate_inst(*f.cx, map_fn, args);
  ASSERT_TRUE(r);
  // The result has no type parameter list left. Equal ids also show that T and U were replaced
  // inside the nested func parameter.
  EXPECT_EQ(*r,
            m.func({m.slice(m.int_()), m.func({m.int_()}, {m.string_()})}, {m.slice(m.string_())}));
  EXPECT_TRUE(instantiate_inst(*f.cx, f.cur("Pair"), args));
  EXPECT_FALSE(instantiate_inst(*f.cx, m.int_(), args));
  EXPECT_FALSE(instantiate_inst(*f.cx, m.err("x"), args));
  EXPECT_FALSE(instantiate_inst(*f.cx, f.cur("Nope"), args));
}

// Both variants share one path, so the pack kind in the name decides where to look. A miss in one
// variant does not fall back to the other, in either direction.
TEST(RelGeneric, DeclarationsComeFromOneSourceOnly) {
  // The current package is the Test variant of p; the provider holds p's Prod variant.
  Universe u;
  PackFill prod("p", kCur);
  prod.ty("OnlyProd", prod.int_());
  u.provider.add(freeze(std::move(prod.b)));
  PackFill test("p", kCur, GoPackKind::Test);
  test.ty("OnlyTest", test.string_());
  FakeCtx cx(std::move(test.b), u.provider);
  // Made from cx.table because the test builder has been moved into the context.
  Mk m{cx.table};
  struct Case {
    TyId ty;
    bool found;
  } cases[] = {
      {m.named(kCur, "OnlyTest", GoPackKind::Test), true},
      {m.named(kCur, "OnlyProd", GoPackKind::Test), false},
      {m.named(kCur, "OnlyProd", GoPackKind::Prod), true},
      {m.named(kCur, "OnlyTest", GoPackKind::Prod), false},
      {m.int_(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(generic_decl_of_named(cx, c.ty).has_value(), c.found) << dbg(cx.table, c.ty);
  // Two lookups of one foreign type give one declaration.
  TyId op = m.named(kCur, "OnlyProd");
  // Equal GenericIds mean that a repeated lookup does not intern a second declaration.
  EXPECT_EQ(generic_decl_of_named(cx, op), generic_decl_of_named(cx, op));
}

// Only the recursive use turns into an error and the structure around it survives: Self = *Self
// gives a pointer to the error. Plain and generic aliases report different messages.
TEST(RelAlias, ExpandsAliasesEverywhere) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  TyId aa = f.cur("AA");
  TyId bb = f.cur("BB");
  // This int is the named builtin, which expansion itself replaces with the basic int below; the
  // two have different ids.
  TyId i = m.builtin("int");
  TyId basic_int = m.int_();
  struct Case {
    const char* what;
    TyId in;
    std::string want;
  } cases[] = {
      {"A = B = int", aa, dbg(t, basic_int)},
      {"[]A", m.slice(aa), dbg(t, m.slice(basic_int))},
      {"map[A]B", m.map(aa, bb), dbg(t, m.map(basic_int, basic_int))},
      {"func(A) B", m.func({aa}, {bb}), dbg(t, m.func({basic_int}, {basic_int}))},
      {"Self = *Self", f.cur("Self"), dbg(t, m.ptr(m.err("Loop in type aliases")))},
      {"Lst = L[Lst]", f.cur("Lst"), dbg(t, m.inst(f.cur("L"), {m.err("Loop in type aliases")}))},
      {"PA[int]", m.inst(f.cur("PA"), {i}),
       dbg(t, m.strct({{"next", m.ptr(m.err("Loop in generic type aliases")), false}}))},
      {"defined types stay", f.cur("MyInt"), dbg(t, f.cur("MyInt"))},
      {"generic alias without arguments stays", f.cur("PA"), dbg(t, f.cur("PA"))},
  };
  for (int round = 0; round < 2; ++round)  // the second round runs over the memo of the first
    for (const Case& c : cases)
      EXPECT_EQ(dbg(t, expand_aliases_fresh(*f.cx, c.in)), c.want) << c.what;
}

TEST(RelAlias, UnchangedTypesKeepTheirIdsAndConstantKinds) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  // MyInt and q.Q are defined types, so there is nothing to expand and the very same id must come
  // back, on the repeated call as well.
  TyId plain = m.map(f.cur("MyInt"), m.slice(m.named(kOther, "Q")));
  EXPECT_EQ(expand_aliases_fresh(*f.cx, plain), plain);
  EXPECT_EQ(expand_aliases_fresh(*f.cx, plain), plain);
  // The kind sits on the alias AA and must survive both steps, AA to BB and BB to int.
  TyId c = t.with_cnst_kind(f.cur("AA"), cnst_byte(ConstKind::Int));
  TyId r = expand_aliases_fresh(*f.cx, c);
  EXPECT_EQ(t.cnst_kind_of(r), cnst_byte(ConstKind::Int));
  EXPECT_EQ(strip_cnst(t, r), m.int_());
}

TEST(RelAlias, LocalAliases) {
  Fx f;
  FakeCtx& cx = *f.cx;
  Mk m = f.mk();
  TyTable& t = cx.table;
  // type LA = []int and type LB = *LB inside a function.
  cx.local_aliases[8] = t.intern_generic(GenericDecl{t.empty_param_list(), m.slice(m.int_())});
  // The id is made before the alias is registered, because the declaration of LB has to mention LB
  // itself.
  TyId lb = cx.local("LB", 9);
  cx.local_aliases[9] = t.intern_generic(GenericDecl{t.empty_param_list(), m.ptr(lb)});
  EXPECT_EQ(expand_aliases_fresh(cx, cx.local("LA", 8)), m.slice(m.int_()));
  EXPECT_EQ(dbg(t, expand_aliases_fresh(cx, lb)), dbg(t, m.ptr(m.err("Loop in type aliases"))));
}

}  // namespace
}  // namespace qelvish::go_ty
