#include <gtest/gtest.h>

#include "go/ty/rel/members.hpp"
#include "go/ty/rel/method_tys.hpp"
#include "go/ty/tests/rel_fixture.hpp"

namespace qelvish::go_ty {
namespace rel_members_tests {
namespace {

using namespace testing;

std::string owner_text(const OwnedTyTarget& o) {
  if (const auto* q = std::get_if<OwnedTyTarget::QName>(&o.v)) {
    std::string s = q->pid.path + "." + q->name;
    if (q->pid.kind != GoPackKind::Prod)
      s += "(" + std::string(go_lang::pack_kind_name(q->pid.kind)) + ")";
    return s;
  }
  if (const auto* l = std::get_if<OwnedTyTarget::Local>(&o.v))
    return "local#" + std::to_string(l->id.raw);
  return "anon";
}

// "field p.T.x: bi(Int)", "method p.R.M*: ()->()", "func q.F", ...
std::string describe(const TyTable& t, const TyMember& m) {
  std::string s;
  if (const auto* f = m.decl.get_if<OwnedDeclRef::Field>()) {
    s = "field " + owner_text(f->ty) + "." + f->name;
  } else if (const auto* me = m.decl.get_if<OwnedDeclRef::Method>()) {
    s = "method " + owner_text(me->recv_ty) + "." + me->name + (me->ptr ? "*" : "");
  } else if (const auto* fn = m.decl.get_if<OwnedDeclRef::Func>()) {
    s = "func " + fn->name;
  } else if (const auto* v = m.decl.get_if<OwnedDeclRef::Var>()) {
    s = "var " + v->name;
  } else if (const auto* a = m.decl.get_if<OwnedDeclRef::TyAlias>()) {
    s = "alias " + a->name;
  } else if (const auto* ty = m.decl.get_if<OwnedDeclRef::Ty>()) {
    s = "type " + ty->name;
  }
  return s + ": " + dbg(t, m.ty);
}

std::string describe_all(const TyTable& t, const std::vector<TyMember>& ms) {
  std::string s;
  for (const TyMember& m : ms) s += describe(t, m) + "\n";
  return s;
}

constexpr std::string_view kP = "example.com/p";

// package q:
//   type Q struct{ x int; Y int }; type GQ[T any] struct{ x T }
//   func F(); var V int; type AQ = int
// package p:
//   type T struct{ *T; x int }
//   type A struct{ X int }; type Bm struct{}; func (Bm) X(); type AB struct{ A; Bm }
//   type C struct{ X int }; type D struct{ X string }; type CD struct{ C; D }
//   type R struct{}; func (*R) PtrM(); func (R) ValM()
//   type List[T any] struct{ v T }; func (l *List[E]) Push(v E)
//   type B2 struct{ f int }; func (B2) M(); type AliasB = B2; type AliasS = struct{ x int }
//   type I interface{ J; M() }; type J interface{ I; N() }; type K interface{ K }
//   type WithBoth struct{ Name int; F int }; func (WithBoth) Name() string
//   type M1 struct{}; func (M1) M(); type M2 struct{}; func (M2) M() int; type Both struct{ M1; M2
//   }
struct Fx : RelFx {
  Fx() {
    PackFill q("q", kOther);
    q.ty("Q", q.m.strct({{"x", q.int_(), false}, {"Y", q.int_(), false}}));
    q.ty("GQ", q.m.strct({{"x", q.m.tv("T"), false}}), {{"T", q.any()}});
    q.b.insert_func("F", q.m.sign({}, {}));
    q.b.insert_var_const("V", q.int_(), false);
    q.alias("AQ", q.int_());
    u.provider.add(freeze(std::move(q.b)));

    PackFill p("p", kCur);
    Mk& m = p.m;
    TyId i = p.int_();
    p.ty("T", m.strct({{"T", m.ptr(p.self("T")), true}, {"x", i, false}}));
    p.ty("A", m.strct({{"X", i, false}}));
    p.ty("Bm", m.strct({}));
    p.method("Bm", "X", m.sign({}, {}));
    p.ty("AB", m.strct({{"A", p.self("A"), true}, {"Bm", p.self("Bm"), true}}));
    p.ty("C", m.strct({{"X", i, false}}));
    p.ty("D", m.strct({{"X", p.string_(), false}}));
    p.ty("CD", m.strct({{"C", p.self("C"), true}, {"D", p.self("D"), true}}));
    p.ty("R", m.strct({}));
    p.method("R", "PtrM", m.sign({}, {}), true);
    p.method("R", "ValM", m.sign({}, {}));
    p.ty("List", m.strct({{"v", m.tv("T"), false}}), {{"T", p.any()}});
    p.method("List", "Push", m.sign({m.tv("E")}, {}, {{"E", p.any()}}), true);
    p.ty("B2", m.strct({{"f", i, false}}));
    p.method("B2", "M", m.sign({}, {}));
    p.alias("AliasB", p.self("B2"));
    p.alias("AliasS", m.strct({{"x", i, false}}));
    SignId empty = m.sign({}, {});
    p.ty("I", m.intfc({p.self("J")}, {{"M", empty}}));
    p.ty("J", m.intfc({p.self("I")}, {{"N", empty}}));
    p.ty("K", m.intfc({p.self("K")}, {}));
    p.ty("WithBoth", m.strct({{"Name", i, false}, {"F", i, false}}));
    p.method("WithBoth", "Name", m.sign({}, {p.string_()}));
    p.ty("M1", m.strct({}));
    p.method("M1", "M", m.sign({}, {}));
    p.ty("M2", m.strct({}));
    p.method("M2", "M", m.sign({}, {i}));
    p.ty("Both", m.strct({{"M1", p.self("M1"), true}, {"M2", p.self("M2"), true}}));
    finish(p);
  }
  Mk mk() { return Mk{cx->table}; }
  TyId cur(std::string_view n) { return mk().named(kCur, n); }
};

TEST(RelMembers, FindMember) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  // A type parameter (node 3) constrained by interface{ M() }, and one by ~int | ~string (node 4).
  TyId con = m.intfc({}, {{"M", m.sign({}, {})}});
  f.cx->local_params[3] = con;
  f.cx->local_params[4] =
      m.uni({t.mk_ty(TyData::Tilde{m.int_()}), t.mk_ty(TyData::Tilde{m.string_()})});
  // type LS struct{ z int } (node 10) and type LA = struct{ w int } (node 11) inside a function.
  f.cx->local_defs[10] =
      t.intern_generic(GenericDecl{t.empty_param_list(), m.strct({{"z", m.int_(), false}})});
  f.cx->local_aliases[11] =
      t.intern_generic(GenericDecl{t.empty_param_list(), m.strct({{"w", m.int_(), false}})});
  const std::string bi_int = "named(builtin,int)";
  struct Case {
    const char* what;
    TyId ty;
    std::string name;
    std::string want;  // empty: not found
  } cases[] = {
      {"own field", f.cur("T"), "x", "field example.com/p.T.x: " + bi_int},
      {"missing through self embedding", f.cur("T"), "y", ""},
      {"named methods before promoted fields", f.cur("AB"), "X",
       "method example.com/p.Bm.X: ()->()"},
      {"first embedded wins", f.cur("CD"), "X", "field example.com/p.C.X: " + bi_int},
      {"pointer method through a value", f.cur("R"), "PtrM",
       "method example.com/p.R.PtrM*: ()->()"},
      {"value method through a pointer", m.ptr(f.cur("R")), "ValM",
       "method example.com/p.R.ValM: ()->()"},
      {"generic method instantiated", m.inst(f.cur("List"), {m.int_()}), "Push",
       "method example.com/p.List.Push*: (bi(Int))->()"},
      {"through an alias of a named type", f.cur("AliasB"), "f",
       "field example.com/p.B2.f: " + bi_int},
      {"method through an alias", f.cur("AliasB"), "M", "method example.com/p.B2.M: ()->()"},
      {"alias of a struct owns its fields", f.cur("AliasS"), "x",
       "field example.com/p.AliasS.x: " + bi_int},
      {"method shadows field", f.cur("WithBoth"), "Name",
       "method example.com/p.WithBoth.Name: ()->(" + std::string("named(builtin,string))")},
      {"unexported field of another package", m.named(kOther, "Q"), "x", ""},
      {"exported field of another package", m.named(kOther, "Q"), "Y",
       "field example.com/q.Q.Y: " + bi_int},
      // An instance's fields belong to the generic type, so another package's stay hidden.
      {"unexported field through an instance", m.inst(m.named(kOther, "GQ"), {m.int_()}), "x", ""},
      {"own field through an instance", m.inst(f.cur("List"), {m.int_()}), "v",
       "field example.com/p.List.v: bi(Int)"},
      {"interface cycle ends", f.cur("K"), "M", ""},
      {"embedded interface method", f.cur("I"), "N", "method example.com/p.J.N: ()->()"},
      {"constraint method", f.cx->local("P", 3), "M", "method anon.M: ()->()"},
      {"union constraint has none", f.cx->local("P", 4), "M", ""},
      {"no members on a basic type", m.int_(), "x", ""},
      {"local type owns its fields", f.cx->local("LS", 10), "z", "field local#10.z: bi(Int)"},
      {"local alias owns its fields", f.cx->local("LA", 11), "w", "field local#11.w: bi(Int)"},
      {"through a pointer to a local type", m.ptr(f.cx->local("LS", 10)), "z",
       "field local#10.z: bi(Int)"},
  };
  for (const Case& c : cases) {
    auto r = find_member(*f.cx, c.ty, c.name);
    EXPECT_EQ(r ? describe(t, *r) : "", c.want) << c.what;
  }
}

TEST(RelMembers, TestVariantSeesProductionInternals) {
  Universe u;
  PackFill prod("p", kP);
  prod.ty("PT", prod.m.strct({{"hidden", prod.int_(), false}}));
  u.provider.add(freeze(std::move(prod.b)));
  PackFill test("p", kP, GoPackKind::Test);
  test.b.insert_method("PT", std::nullopt, "TestM", false, test.m.sign({}, {}));
  FakeCtx cx(std::move(test.b), u.provider);
  Mk m{cx.table};
  TyId pt = m.named(kP, "PT");
  auto hidden = find_member(cx, pt, "hidden");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(describe(cx.table, *hidden), "field example.com/p.PT.hidden: named(builtin,int)");
  auto tm = find_member(cx, pt, "TestM");
  ASSERT_TRUE(tm);
  EXPECT_EQ(describe(cx.table, *tm), "method example.com/p.PT.TestM: ()->()");
  EXPECT_EQ(describe_all(cx.table, collect_members(cx, pt)),
            "method example.com/p.PT.TestM: ()->()\n"
            "field example.com/p.PT.hidden: named(builtin,int)\n");
  EXPECT_TRUE(lookup_pack_method(cx, GoPackId{std::string(kP), GoPackKind::Prod}, "PT", "TestM"));
  // The external test package does not see them.
  PackFill ext("p_test", kP, GoPackKind::TestPack);
  FakeCtx ext_cx(std::move(ext.b), u.provider);
  EXPECT_FALSE(find_member(ext_cx, Mk{ext_cx.table}.named(kP, "PT"), "TestM"));
}

TEST(RelMembers, CollectMembersInWalkOrder) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  EXPECT_EQ(describe_all(t, collect_members(*f.cx, f.cur("WithBoth"))),
            "method example.com/p.WithBoth.Name: ()->(named(builtin,string))\n"
            "field example.com/p.WithBoth.Name: named(builtin,int)\n"
            "field example.com/p.WithBoth.F: named(builtin,int)\n");
  EXPECT_EQ(describe_all(t, collect_members(*f.cx, f.cur("T"))),
            "field example.com/p.T.T: *named(example.com/p,T)\n"
            "field example.com/p.T.x: named(builtin,int)\n");
  EXPECT_EQ(describe_all(t, collect_members(*f.cx, m.inst(f.cur("List"), {m.string_()}))),
            "method example.com/p.List.Push*: (bi(String))->()\n"
            "field example.com/p.List.v: bi(String)\n");
  TyId pack = t.mk_ty(TyData::Pack{kOther});
  EXPECT_EQ(describe_all(t, collect_members(*f.cx, pack)),
            "func F: ()->()\n"
            "var V: named(builtin,int)\n"
            "alias AQ: tyconst(named(example.com/q,AQ))\n"
            "type GQ: tyconst(named(example.com/q,GQ))\n"
            "type Q: tyconst(named(example.com/q,Q))\n");
}

// A row of the member lists of one type: "what" names the case.
struct TyCase {
  const char* what;
  TyId ty;
  std::string want;
};

// The keys of a literal: the struct's own fields, embedded ones by name and nothing promoted
// through them, through pointers, aliases and instances; nothing for a type that is no struct.
TEST(RelMembers, StructLiteralFieldsAreTheStructsOwn) {
  Fx f;
  Mk m = f.mk();
  TyTable& t = f.cx->table;
  const TyCase cases[] = {
      {"embedded fields by name, not what they promote", f.cur("AB"),
       "field example.com/p.AB.A: named(example.com/p,A)\n"
       "field example.com/p.AB.Bm: named(example.com/p,Bm)\n"},
      {"through a pointer", m.ptr(f.cur("CD")),
       "field example.com/p.CD.C: named(example.com/p,C)\n"
       "field example.com/p.CD.D: named(example.com/p,D)\n"},
      {"a self-embedding type", f.cur("T"),
       "field example.com/p.T.T: *named(example.com/p,T)\n"
       "field example.com/p.T.x: named(builtin,int)\n"},
      {"an alias of a named type", m.named(kCur, "AliasB"),
       "field example.com/p.B2.f: named(builtin,int)\n"},
      {"an alias of a struct type", m.named(kCur, "AliasS"),
       "field example.com/p.AliasS.x: named(builtin,int)\n"},
      {"an instance", m.inst(f.cur("List"), {m.string_()}),
       "field example.com/p.List.v: bi(String)\n"},
      {"another package's", m.named(kOther, "Q"),
       "field example.com/q.Q.x: named(builtin,int)\n"
       "field example.com/q.Q.Y: named(builtin,int)\n"},
      {"no struct", f.cur("I"), ""},
      {"no struct either", m.int_(), ""},
  };
  for (const TyCase& c : cases)
    EXPECT_EQ(describe_all(t, struct_lit_fields(*f.cx, c.ty)), c.want) << c.what;
}

TEST(RelMembers, MethodSets) {
  Fx f;
  TyTable& t = f.cx->table;
  const TyCase cases[] = {
      {"interfaces embedding each other", f.cur("I"),
       "method example.com/p.I.M: ()->()\nmethod example.com/p.J.N: ()->()\n"},
      {"interface embedding itself", f.cur("K"), ""},
      // A field and a method of one name at one level collide (Go rejects declaring both).
      {"fields are not methods", f.cur("WithBoth"), ""},
      // Two methods of one name promoted from the same depth collide: neither is selectable.
      {"same name at one depth collides", f.cur("Both"), ""},
      {"the type has its value receivers", f.cur("R"), "method example.com/p.R.ValM: ()->()\n"},
      {"the pointer adds its pointer receivers", f.mk().ptr(f.cur("R")),
       "method example.com/p.R.PtrM*: ()->()\nmethod example.com/p.R.ValM: ()->()\n"},
  };
  for (const TyCase& c : cases)
    EXPECT_EQ(describe_all(t, method_set_of(*f.cx, c.ty)), c.want) << c.what;
  auto tys = method_tys_by_name(collect_members(*f.cx, f.cur("Both")));
  ASSERT_TRUE(tys.contains("M"));
  EXPECT_EQ(dbg(t, tys["M"]), "()->()");  // the first one's type
}

TEST(RelMembers, PackageMembersOfTheTestPackIncludeTheTestVariant) {
  Universe u;
  PackFill prod("p", kP);
  prod.b.insert_func("ProdF", prod.m.sign({}, {}));
  u.provider.add(freeze(std::move(prod.b)));
  PackFill test("p", kP, GoPackKind::Test);
  test.b.insert_func("TestF", test.m.sign({}, {}));
  u.provider.add(freeze(std::move(test.b)));
  PackFill ext("p_test", kP, GoPackKind::TestPack);
  FakeCtx cx(std::move(ext.b), u.provider);
  TyId pack = cx.table.mk_ty(TyData::Pack{kP});
  EXPECT_EQ(describe_all(cx.table, collect_members(cx, pack)),
            "func ProdF: ()->()\nfunc TestF: ()->()\n");
  EXPECT_FALSE(find_member(cx, pack, "ProdF"));
}

}  // namespace
}  // namespace rel_members_tests
}  // namespace qelvish::go_ty
