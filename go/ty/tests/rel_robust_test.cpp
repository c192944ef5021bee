#include <gtest/gtest.h>

#include <chrono>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/eq.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/impl_map.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/ty_set.hpp"
#include "go/ty/rel/ty_vars.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/tests/rel_fixture.hpp"

namespace qelvish::go_ty {
namespace rel_robust_tests {
namespace {

using namespace testing;

// Every walk over odd, self-referring, deep and exponentially shared types ends, quickly, with
// some answer. package p:
//   type T *T; type I interface{ I }; type J1 interface{ J2; A() }; type J2 interface{ J1; B() }
//   type S struct{ S }; type U = U; type Odd[X any] Odd[*X]; type Un interface{ Un | int }
struct Fx : RelFx {
  Fx() {
    PackFill p("p", kCur);
    Mk& m = p.m;
    p.ty("T", m.ptr(p.self("T")));
    p.ty("I", m.intfc({p.self("I")}, {}));
    p.ty("J1", m.intfc({p.self("J2")}, {{"A", m.sign({}, {})}}));
    p.ty("J2", m.intfc({p.self("J1")}, {{"B", m.sign({}, {})}}));
    p.ty("S", m.strct({{"S", p.self("S"), true}}));
    p.alias("U", p.self("U"));
    p.ty("Odd", m.inst(p.self("Odd"), {m.ptr(m.tv("X"))}), {{"X", p.any()}});
    p.ty("Un", m.intfc({m.uni({p.self("Un"), p.int_()})}, {}));
    finish(p);
  }
};

TEST(RelRobust, WalksEndOnHostileTypes) {
  Fx f;
  FakeCtx& cx = *f.cx;
  Mk m{cx.table};
  std::vector<TyId> odd;
  for (const char* n : {"T", "I", "J1", "J2", "S", "U", "Un", "Nope"})
    odd.push_back(m.named(kCur, n));
  odd.push_back(m.inst(m.named(kCur, "Odd"), {m.int_()}));
  odd.push_back(m.inst(m.inst(m.named(kCur, "Odd"), {m.int_()}), {m.int_()}));
  odd.push_back(cx.table.mk_ty(TyData::Tilde{m.named(kCur, "T")}));
  odd.push_back(m.uni({}));
  odd.push_back(m.tuple({}));
  odd.push_back(cx.table.mk_ty(TyData::Pack{"example.com/none"}));
  odd.push_back(cx.table.mk_ty(TyData::Nil{}));
  odd.push_back(cx.local("L", 42));  // a local type nobody declares
  TyId deep_arr = m.int_();
  TyId deep_ptr = m.int_();
  TyId deep_emb = m.int_();
  for (int i = 0; i < 3000; ++i) {
    deep_arr = m.arr(1, deep_arr);
    deep_ptr = m.ptr(deep_ptr);
    deep_emb = m.strct({{"E", deep_emb, true}});
  }
  odd.push_back(deep_arr);
  odd.push_back(deep_ptr);
  odd.push_back(deep_emb);
  // Shared 2^40 times as a tree.
  TyId wide = m.int_();
  TyId wide2 = m.string_();
  for (int i = 0; i < 40; ++i) {
    wide = m.strct({{"a", wide, false}, {"b", wide, false}});
    wide2 = m.strct({{"a", wide2, false}, {"b", wide2, false}});
  }
  odd.push_back(wide);
  odd.push_back(wide2);

  auto start = std::chrono::steady_clock::now();
  for (TyId a : odd) {
    underlying_ty(cx, a);
    expand_aliases_fresh(cx, a);
    find_member(cx, a, "Missing");
    collect_members(cx, a);
    method_set_of(cx, a);
    ty_set_of(cx, a);
    ty_implements_intfc(cx, a, m.named(kCur, "J1"));
    ty_implements_intfc(cx, m.int_(), a);
    TyEqState st(cx);
    TyVarVisiting v;
    resolve_ty_vars(st, v, a);
    for (TyId b : odd) ty_eq(st, a, b);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

  // Two copies of the exponentially shared type that differ only at the bottom: the budget ends
  // the comparison with "not identical".
  TyEqState st(cx);
  EXPECT_FALSE(ty_eq(st, wide, wide2));
  EXPECT_EQ(method_set_of(cx, m.named(kCur, "J1")).size(), 2u);
}

}  // namespace
}  // namespace rel_robust_tests
}  // namespace qelvish::go_ty

namespace qelvish::go_ty {
namespace rel_robust_tests {
namespace {

// func[P interface{ ~func[X A]() }, Q any]() has a type parameter whose constraint holds a generic
// signature of its own: rebuilding it with A bound interns new parameter lists while the outer
// list is being walked. Whatever the store's spare capacity, the rebuild stays correct.
TEST(RelRobust, RebuildingNestedGenericSignatures) {
  for (int fill = 0; fill < 40; ++fill) {
    Universe u;
    FakeCtx cx(StubBuilder("p", GoPackId{std::string(kCur), GoPackKind::Prod}), u.provider);
    Mk m{cx.table};
    TyTable& t = cx.table;
    TyId inner = m.func({}, {}, {{"X", m.tv("A")}});
    TyId con = m.intfc({t.mk_ty(TyData::Tilde{inner})}, {});
    TyId body = m.func({}, {}, {{"P", con}, {"Q", m.tv("A")}});
    GenericId g = t.intern_generic(
        GenericDecl{t.intern_params(std::vector<TParamPart>{{"A", std::nullopt}}), body});
    for (int i = 0; i < fill; ++i) {
      std::string name = "F" + std::to_string(i);
      t.intern_params(std::vector<TParamPart>{{name, std::nullopt}});
    }
    // The expected types are made after the rebuilds, so that the rebuilds intern them first.
    TyId got = instantiate_generic(cx, g, t.intern_ty_list({m.int_()}));
    TyEqState st(cx);
    ASSERT_TRUE(ty_eq(st, m.tv("A"), m.int_()));
    TyVarVisiting v;
    TyId got2 = resolve_ty_vars(st, v, body);
    TyId want_inner = m.func({}, {}, {{"X", m.int_()}});
    TyId want_con = m.intfc({t.mk_ty(TyData::Tilde{want_inner})}, {});
    TyId want = m.func({}, {}, {{"P", want_con}, {"Q", m.int_()}});
    EXPECT_EQ(got, want) << fill;
    EXPECT_EQ(got2, want) << fill;
  }
}

}  // namespace
}  // namespace rel_robust_tests
}  // namespace qelvish::go_ty
