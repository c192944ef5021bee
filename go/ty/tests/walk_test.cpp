// Visitors, substitution, binding, stripping, renaming and signature instantiation.
#include <gtest/gtest.h>

#include <absl/container/flat_hash_set.h>

#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/limits.hpp"
#include "go/ty/ty/subst.hpp"
#include "go/ty/ty/text.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ty {
namespace {

using testing::Mk;

// The walk answers with a single flag, which starts false for each case and must turn true if a
// type variable sits anywhere inside the type.
TEST(VisitTy, FindsTypeVariables) {
  TyTable t;
  Mk m{t};
  TyId tv = m.tv("T");
  // A variable that occurs only in a type parameter's constraint still counts, as the func case
  // using this list expects.
  std::vector<TParamPart> constrained = {{"X", m.slice(tv)}};
  struct Case {
    TyId ty;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {m.slice(tv), true},
           {m.func({}, {tv}), true},
           {t.mk_ty(TyData::Untyped{}, ConstKind::Int), false},
           {m.map(m.string_(), m.int_()), false},
           {m.named("p", "List"), false},
           {m.inst(m.named("p", "List"), {tv}), true},
           {m.intfc({}, {{"M", m.sign({m.int_()}, {tv})}}), true},
           {m.intfc({m.named("io", "Reader")}, {}), false},
           {m.func({}, {}, constrained), true},
           {m.strct({{"a", m.ptr(tv), false}}), true},
           {t.mk_ty(TyData::Cnst{ConstKind::Unk, tv}), true},
       }) {
    bool found = false;
    visit_ty(t, c.ty, found);
    EXPECT_EQ(found, c.want) << ty_debug_string(t, c.ty);
  }
}

// Paths come from named types and from Pack types. Basic types such as int add nothing, while
// builtin counts as a path of its own.
TEST(VisitTy, CollectsPackagePaths) {
  TyTable t;
  Mk m{t};
  using Set = absl::flat_hash_set<std::string>;
  // Unlike the search for type variables above, collecting paths passes over constraints: the func
  // that uses this list yields an empty set although C lives in package c.
  std::vector<TParamPart> constrained = {{"X", m.named("c", "C")}};
  struct Case {
    TyId ty;
    Set want;
  };
  for (const Case& c : std::vector<Case>{
           {m.map(m.named("io", "Reader"), m.ptr(m.named("bytes", "Buffer"))), {"io", "bytes"}},
           {m.func({}, {m.builtin("error")}), {"builtin"}},
           {t.mk_ty(TyData::Pack{"a/b"}), {"a/b"}},
           {m.int_(), {}},
           {m.func({}, {}, constrained), {}},
           {m.intfc({m.named("e", "E")}, {{"M", m.sign({m.named("x", "X")}, {})}}), {"e", "x"}},
       }) {
    Set got;
    collect_ty_packs(t, c.ty, got);
    EXPECT_EQ(got, c.want) << ty_debug_string(t, c.ty);
  }
}

// An instance gives the same target as its generic base, whatever its arguments, while a pointer
// or a basic type gives none.
TEST(VisitTy, ShapeOfMemberOwners) {
  TyTable t;
  Mk m{t};
  TyId named = m.named("p", "S", GoPackKind::Test);
  auto q = ty_shape(t, named);
  ASSERT_TRUE(q);
  // The inner parentheses keep the preprocessor from splitting the commas inside the braces into
  // extra macro arguments.
  EXPECT_EQ(*q, TyTarget{(TyTarget::QName{PackIdView{"p", GoPackKind::Test}, "S"})});
  EXPECT_EQ(ty_shape(t, m.inst(named, {m.int_()})), q);
  EXPECT_FALSE(ty_shape(t, m.ptr(named)));
  EXPECT_FALSE(ty_shape(t, m.int_()));
  TyId anon = m.strct({{"a", m.int_(), false}});
  EXPECT_EQ(ty_shape(t, anon), TyTarget{TyTarget::Anon{anon}});
  url::Url u = url::Url::parse_own("file:///w/a.go");
  // The target of a Local type holds the file and node id 4; the name L and the package do not
  // enter it.
  TyId local = t.mk_ty(TyData::Local{"p", GoPackKind::Prod, u, "L", core::NodeId{4}});
  EXPECT_EQ(ty_shape(t, local), TyTarget{(TyTarget::Local{u, core::NodeId{4}})});
}

TEST(InstantiateSign, BindsLeadingTypeParameters) {
  TyTable t;
  Mk m{t};
  TyId any = m.builtin("any");
  TyId T = m.tv("T");
  TyId U = m.tv("U");
  std::vector<TParamPart> tps = {{"T", any}, {"U", any}};
  SignId g = m.sign({T}, {U}, tps);
  struct Case {
    std::vector<TyId> args;
    std::string want;
  };
  // Arguments bind from the left. With {int}, T becomes int and leaves the parameter list while U
  // stays declared; with three arguments for two parameters, the extra pointer is ignored.
  for (const Case& c : std::vector<Case>{
           {{}, "[T:named(builtin,any)\"U:named(builtin,any)](tv(T))->(tv(U))"},
           {{m.int_()}, "[U:named(builtin,any)](bi(Int))->(tv(U))"},
           {{m.int_(), m.string_()}, "(bi(Int))->(bi(String))"},
           {{m.int_(), m.string_(), m.ptr(m.int_())}, "(bi(Int))->(bi(String))"},
       }) {
    SignId r = instantiate_sign(t, t.sign(g), t.intern_ty_list(c.args));
    std::string s;
    write_sign_debug(t, r, s);
    EXPECT_EQ(s, c.want);
  }
  // An empty argument list must give back the very same id, not just an equal text.
  EXPECT_EQ(instantiate_sign(t, t.sign(g), t.empty_list()), g);

  // A remaining parameter's constraint that mentions a bound one is rewritten.
  std::vector<TParamPart> tps2 = {{"T", any},
                                  {"U", m.intfc({t.mk_ty(TyData::Tilde{m.slice(T)})}, {})}};
  // Binding T to int has to reach the constraint of U: ~[]T turns into ~[]int, or the result would
  // mention a T it no longer declares.
  SignId g2 = m.sign({U}, {}, tps2);
  std::string s;
  write_sign_debug(t, instantiate_sign(t, t.sign(g2), t.intern_ty_list({m.int_()})), s);
  EXPECT_EQ(s, "[U:intfc{[~sl(false,bi(Int))]}](tv(U))->()");
}

TEST(Subst, ReplacesTypeVariablesByName) {
  TyTable t;
  Mk m{t};
  TyId T = m.tv("T");
  TyId i = m.int_();
  TyVarSubst sub;
  sub.map.emplace("T", i);

  // No variables: the same id.
  TyId plain = m.map(m.string_(), m.slice(i));
  EXPECT_EQ(subst_ty_vars(t, sub, plain), plain);

  // The signature's own T shadows nothing; its parameter stays named T.
  std::vector<TParamPart> tps = {{"T", m.builtin("any")}};
  TyId f = m.func({T}, {T}, tps);
  EXPECT_EQ(ty_debug_string(t, subst_ty_vars(t, sub, f)),
            "[T:named(builtin,any)](bi(Int))->(bi(Int))");

  // A wrapper around a composite survives; one directly around the variable does not.
  TyId cs = t.mk_ty(TyData::Slice{false, T}, ConstKind::Unk);
  // with_cnst_kind builds the expected type: the slice of int wrapped in the same kind, Unk, that
  // surrounded the slice of T.
  EXPECT_EQ(subst_ty_vars(t, sub, cs), t.with_cnst_kind(m.slice(i), cnst_byte(ConstKind::Unk)));
  EXPECT_EQ(subst_ty_vars(t, sub, t.mk_ty(TyData::Cnst{ConstKind::Int, T})), i);

  // Generic bases stay; their arguments are substituted.
  TyId list = m.named("p", "List");
  EXPECT_EQ(subst_ty_vars(t, sub, list), list);
  EXPECT_EQ(subst_ty_vars(t, sub, m.inst(list, {T})), m.inst(list, {i}));

  // Unresolved variables: kept, or errors named after them.
  TyVarSubst empty;
  // U has no entry in either substitution, so report_unresolved alone decides whether it is kept
  // or becomes an error.
  TyId u = m.tv("U");
  EXPECT_EQ(subst_ty_vars(t, empty, m.slice(u)), m.slice(u));
  empty.report_unresolved = true;
  TyId pair = subst_ty_vars(t, empty, m.map(u, u));
  EXPECT_EQ(ty_debug_string(t, pair),
            "m(err(\"Unresolved type variable U\"),err(\"Unresolved type variable U\"))");
  TyData dp = t.data_of(pair);
  const auto& mp = dp.as<TyData::Map>();
  // Both errors carry the same text, so they intern to one id.
  EXPECT_EQ(mp.key, mp.value);

  // Struct field names and embedded marks stay; interface methods are rebuilt.
  TyId st = m.strct({{"a", T, false}, {"B", m.ptr(T), true}});
  EXPECT_EQ(ty_debug_string(t, subst_ty_vars(t, sub, st)), "struct{a:bi(Int)B:*bi(Int)emb}");
  TyId in = m.intfc({m.slice(T)}, {{"M", m.sign({T}, {})}});
  EXPECT_EQ(ty_debug_string(t, subst_ty_vars(t, sub, in)),
            "intfc{[sl(false,bi(Int))]M:(bi(Int))->();}");
  // The list form works element by element: T is replaced, U has no entry and stays, and the order
  // is kept.
  EXPECT_EQ(subst_ty_list(t, sub, std::vector<TyId>{T, u}), (std::vector<TyId>{i, u}));
}

TEST(Subst, EmptySubstitutionIsTheIdentity) {
  TyTable t;
  Mk m{t};
  TyId T = m.tv("T");
  std::vector<TParamPart> tps = {{"T", m.intfc({t.mk_ty(TyData::Tilde{m.int_()})}, {})}};
  // The samples span functions, interfaces, structs, instances, arrays, channels, unions and a
  // wrapped slice, so a form whose rebuild loses a flag or a field shows up as a different id.
  std::vector<TyId> tys = {
      T,
      m.func({T, m.slice(T, true)}, {m.tuple({T, m.builtin("error")})}, tps),
      m.intfc({m.named("io", "Reader")}, {{"M", m.sign({T}, {}, tps)}}),
      m.strct({{"a", m.ptr(T), false}, {"B", m.named("p", "B"), true}}),
      m.inst(m.named("p", "List"), {T, m.map(m.string_(), T)}),
      t.mk_ty(TyData::Slice{false, T}, ConstKind::Unk),
      m.arr(4, m.chan(ChanDirection::Send, T)),
      m.uni({m.int_(), t.mk_ty(TyData::Tilde{m.string_()})}),
  };
  TyVarSubst empty;
  for (TyId id : tys) {
    // An equal id alone would not show whether other types were built along the way; the count
    // proves that the table did not grow.
    std::size_t n = t.ty_count();
    EXPECT_EQ(subst_ty_vars(t, empty, id), id) << ty_debug_string(t, id);
    EXPECT_EQ(t.ty_count(), n) << "nothing new is interned";
  }
}

TEST(Subst, BindingTiesVariablesToDeclaringNodes) {
  TyTable t;
  Mk m{t};
  url::Url u = url::Url::parse_own("file:///w/a.go");
  TyVarBinding b{{}, GoPackId{"p", GoPackKind::Test}, u};
  // The entry ties T to the node that declares it, and the binding supplies the package and file
  // that also go into the resulting Local type.
  b.decls.emplace("T", BoundTyParam{core::NodeId{12}, "T"});
  TyId bound = bind_ty_vars(t, b, m.slice(m.tv("T")));
  EXPECT_EQ(ty_debug_string(t, bound), "sl(false,local(p (test),file:///w/a.go,T,id(12)))");
  EXPECT_EQ(bind_ty_vars(t, b, m.slice(m.tv("T"))), bound);
  // A name without a declaration becomes an error type and does not stay behind as a variable.
  EXPECT_EQ(ty_debug_string(t, bind_ty_vars(t, b, m.tv("V"))), "err(\"Can't subst var V\")");
  SignId s = bind_ty_vars_sign(t, b, m.sign({m.tv("T")}, {}));
  std::string out;
  write_sign_debug(t, s, out);
  EXPECT_EQ(out, "(local(p (test),file:///w/a.go,T,id(12)))->()");
}

TEST(Subst, StripVariadicAndRename) {
  TyTable t;
  Mk m{t};
  TyId i = m.int_();
  // This is Go's func(string, ...[]int). Only the variadic mark is cleared, so the last parameter
  // becomes [][]int and keeps its outer slice.
  TyId f = m.func({m.string_(), m.slice(m.slice(i), true)}, {});
  EXPECT_EQ(strip_variadic(t, f), m.func({m.string_(), m.slice(m.slice(i))}, {}));
  EXPECT_EQ(strip_variadic(t, m.slice(m.slice(i))), m.slice(m.slice(i)));
  TyId nested = m.map(i, m.func({m.slice(i, true)}, {}));
  EXPECT_EQ(strip_variadic(t, nested), m.map(i, m.func({m.slice(i)}, {})));

  // Turns S of the Prod package p into I. Name, path and kind must all match, as other_pack and
  // other_kind show by coming back unchanged.
  NamedTyRename r{"S", GoPackId{"p", GoPackKind::Prod}, "I"};
  TyId s = m.named("p", "S");
  EXPECT_EQ(rename_named_ty(t, r, m.ptr(s)), m.ptr(m.named("p", "I")));
  // The base of an instance and its arguments are both renamed.
  EXPECT_EQ(rename_named_ty(t, r, m.inst(s, {s})), m.inst(m.named("p", "I"), {m.named("p", "I")}));
  TyId other_pack = m.named("q", "S");
  TyId other_kind = m.named("p", "S", GoPackKind::Test);
  EXPECT_EQ(rename_named_ty(t, r, other_pack), other_pack);
  EXPECT_EQ(rename_named_ty(t, r, other_kind), other_kind);
  SignId sg = rename_named_ty_sign(t, r, m.sign({s}, {m.ptr(s)}));
  EXPECT_EQ(sg, m.sign({m.named("p", "I")}, {m.ptr(m.named("p", "I"))}));
}

TEST(Subst, BoundsEndTheWalkWithAnErrorType) {
  TyTable t;
  Mk m{t};
  TyId deep = m.tv("T");
  // 5000 nested pointers test the depth bound; the result must carry the kTyTooDeep text inside it
  // instead of exhausting the stack.
  for (int i = 0; i < 5000; ++i) deep = m.ptr(deep);
  TyId huge = m.tv("T");
  // Each level names the level below twice. Interning keeps this to about 60 stored types, but a
  // plain walk would meet the variable 2^60 times, so the size bound has to stop it.
  for (int i = 0; i < 60; ++i) huge = m.strct({{"a", huge, false}, {"b", huge, false}});
  TyVarSubst sub;
  sub.map.emplace("T", m.int_());
  EXPECT_NE(ty_debug_string(t, subst_ty_vars(t, sub, deep)).find(kTyTooDeep), std::string::npos);
  EXPECT_NE(ty_debug_string(t, strip_variadic(t, huge)).find(kTyTooLarge), std::string::npos);
  // The read-only walks stop too.
  bool found = false;
  // The walk must return without following each of the 2^60 paths and still report the variable at
  // the bottom.
  visit_ty(t, huge, found);
  EXPECT_TRUE(found);
  absl::flat_hash_set<std::string> packs;
  // The chain holds no named type, so the set stays empty wherever the walk ends.
  collect_ty_packs(t, deep, packs);
  EXPECT_TRUE(packs.empty());
}

}  // namespace
}  // namespace qelvish::go_ty
