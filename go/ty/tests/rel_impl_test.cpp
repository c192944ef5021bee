#include <gtest/gtest.h>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/impl_map.hpp"
#include "go/ty/rel/implements.hpp"
#include "go/ty/rel/ty_set.hpp"
#include "go/ty/tests/rel_fixture.hpp"

namespace qelvish::go_ty {
namespace rel_impl_tests {
namespace {

using namespace testing;

// package q: type QV struct{}; func (QV) m(); func (QV) String() string
//   type QServer interface{ Do(); mustEmbed() }; type QUnimpl struct{}; Do, mustEmbed
//   type qhidden interface{ m() }; type QPtrUnimpl struct{}; (*QPtrUnimpl) Do, mustEmbed
// package p:
//   type Stringer interface{ String() string }; type hidden interface{ m() }
//   type V struct{}; func (V) String() string; func (*V) m(); func (V) Name() string
//   type W struct{}; func (*W) String() string
//   type Emb interface{ Stringer; Close() }; type Closer struct{}; String, Close
//   type Getter[T any] interface{ Get() T }; type G2[X any] interface{ Get() X; Set(X) }
//   type IntBox struct{}; Get() int; Set(int)     type Mixed struct{}; Get() int; Set(string)
//   type Box[T any] struct{}; func (Box[T]) Get() T
//   type IntGetter interface{ Get() int }
//   type Cmp interface{ comparable; String() string }; type SliceStr []int; String
//   type FnField struct{ String func() string }
//   type Nums interface{ ~int | ~string }; type MyInt int; type Str = string
//   type NameI interface{ Name() Str }; type Cmpable interface{ comparable }
//   type Srv struct{ q.QUnimpl }; type OwnSrv struct{}; Do, mustEmbed
//   type PtrSrv struct{ *q.QPtrUnimpl }
struct Fx : RelFx {
  Fx() {
    PackFill q("q", kOther);
    q.ty("QV", q.m.strct({}));
    q.method("QV", "m", q.m.sign({}, {}));
    q.method("QV", "String", q.m.sign({}, {q.string_()}));
    q.ty("QServer", q.m.intfc({}, {{"Do", q.m.sign({}, {})}, {"mustEmbed", q.m.sign({}, {})}}));
    q.ty("QUnimpl", q.m.strct({}));
    q.method("QUnimpl", "Do", q.m.sign({}, {}));
    q.method("QUnimpl", "mustEmbed", q.m.sign({}, {}));
    q.ty("qhidden", q.m.intfc({}, {{"m", q.m.sign({}, {})}}));
    q.ty("QPtrUnimpl", q.m.strct({}));
    q.method("QPtrUnimpl", "Do", q.m.sign({}, {}), true);
    q.method("QPtrUnimpl", "mustEmbed", q.m.sign({}, {}), true);
    u.provider.add(freeze(std::move(q.b)));

    PackFill p("p", kCur);
    Mk& m = p.m;
    TyId i = p.int_();
    TyId s = p.string_();
    SignId str_sign = m.sign({}, {s});
    SignId empty = m.sign({}, {});
    p.ty("Stringer", m.intfc({}, {{"String", str_sign}}));
    p.ty("hidden", m.intfc({}, {{"m", empty}}));
    p.ty("V", m.strct({}));
    p.method("V", "String", str_sign);
    p.method("V", "m", empty, true);
    p.method("V", "Name", str_sign);
    p.ty("W", m.strct({}));
    p.method("W", "String", str_sign, true);
    p.ty("Emb", m.intfc({p.self("Stringer")}, {{"Close", empty}}));
    p.ty("Closer", m.strct({}));
    p.method("Closer", "String", str_sign);
    p.method("Closer", "Close", empty);
    p.ty("Getter", m.intfc({}, {{"Get", m.sign({}, {m.tv("T")})}}), {{"T", p.any()}});
    p.ty("G2", m.intfc({}, {{"Get", m.sign({}, {m.tv("X")})}, {"Set", m.sign({m.tv("X")}, {})}}),
         {{"X", p.any()}});
    p.ty("IntBox", m.strct({}));
    p.method("IntBox", "Get", m.sign({}, {i}));
    p.method("IntBox", "Set", m.sign({i}, {}));
    p.ty("Mixed", m.strct({}));
    p.method("Mixed", "Get", m.sign({}, {i}));
    p.method("Mixed", "Set", m.sign({s}, {}));
    p.ty("Box", m.strct({}), {{"T", p.any()}});
    p.method("Box", "Get", m.sign({}, {m.tv("T")}, {{"T", p.any()}}));
    p.ty("IntGetter", m.intfc({}, {{"Get", m.sign({}, {i})}}));
    p.ty("Cmp", m.intfc({m.builtin("comparable")}, {{"String", str_sign}}));
    p.ty("SliceStr", m.slice(i));
    p.method("SliceStr", "String", str_sign);
    p.ty("FnField", m.strct({{"String", m.func({}, {s}), false}}));
    p.ty("MyInt", i);
    p.alias("Str", s);
    p.ty("Nums",
         m.intfc({m.uni({p.t().mk_ty(TyData::Tilde{i}), p.t().mk_ty(TyData::Tilde{s})})}, {}));
    p.ty("NameI", m.intfc({}, {{"Name", m.sign({}, {p.self("Str")})}}));
    p.ty("Cmpable", m.intfc({m.builtin("comparable")}, {}));
    p.ty("Srv", m.strct({{"QUnimpl", m.named(kOther, "QUnimpl"), true}}));
    p.ty("OwnSrv", m.strct({}));
    p.ty("PtrSrv", m.strct({{"QPtrUnimpl", m.ptr(m.named(kOther, "QPtrUnimpl")), true}}));
    p.method("OwnSrv", "Do", empty);
    p.method("OwnSrv", "mustEmbed", empty);
    finish(p);
  }
  Mk mk() { return Mk{cx->table}; }
  TyId cur(std::string_view n) { return mk().named(kCur, n); }
  TyId tilde(TyId x) { return cx->table.mk_ty(TyData::Tilde{x}); }
};

std::string set_text(TyCtx& cx, const TySet& s) {
  std::string out = s.kind == TySetKind::Any     ? "any"
                    : s.kind == TySetKind::Terms ? "terms"
                                                 : "single";
  if (s.kind == TySetKind::Terms) {
    out += "{";
    for (TyId x : s.terms) out += dbg(cx.table, x) + ";";
    out += "}";
  }
  return out + (s.comparable ? " comparable" : "");
}

TEST(RelTySet, SummariesOfConstraints) {
  Fx f;
  Mk m = f.mk();
  TyId cmp = m.builtin("comparable");
  TyId i = m.builtin("int");
  TyId s = m.builtin("string");
  TyId bytes = m.slice(m.builtin("byte"));
  TyId stringer = f.cur("Stringer");
  struct Case {
    const char* what;
    TyId ty;
    std::string want;
  } cases[] = {
      {"comparable", m.intfc({cmp}, {}), "any comparable"},
      {"methods only", m.intfc({}, {{"M", m.sign({}, {})}}), "any"},
      {"union of comparables", m.intfc({m.uni({i, s})}, {}),
       "terms{bi(Int);bi(String);} comparable"},
      {"union with a slice", m.intfc({m.uni({i, bytes})}, {}),
       "terms{bi(Int);sl(false,bi(Uint8));}"},
      {"terms override comparable", m.intfc({cmp, m.slice(i)}, {}), "terms{sl(false,bi(Int));}"},
      {"~int and int meet in int", m.intfc({f.tilde(i), i}, {}), "terms{bi(Int);} comparable"},
      {"~int and ~int", m.intfc({f.tilde(i), f.tilde(i)}, {}), "terms{~bi(Int);} comparable"},
      {"int and string do not meet", m.intfc({i, s}, {}), "terms{} comparable"},
      {"union with a method interface is unrestricted", m.intfc({m.uni({i, stringer})}, {}), "any"},
      {"embedded comparable constraint", m.intfc({f.cur("Cmpable")}, {}), "any comparable"},
      {"named union constraint", f.cur("Nums"), "terms{~bi(Int);~bi(String);} comparable"},
      {"bare union", m.uni({i, s}), "terms{bi(Int);bi(String);} comparable"},
      {"type variable outside a declaration", m.tv("T"), "single"},
      {"channel", m.chan(ChanDirection::Bidi, m.slice(i)), "single comparable"},
      {"array of comparables", m.arr(3, i), "single comparable"},
      {"array of slices", m.arr(3, m.slice(i)), "single"},
      {"struct", m.strct({{"a", i, false}, {"b", m.ptr(i), false}}), "single comparable"},
      {"struct with a map", m.strct({{"a", m.map(i, i), false}}), "single"},
      {"func", m.func({}, {}), "single"},
      {"self-referential named type", f.cur("Stringer"), "any"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_text(*f.cx, ty_set_of(*f.cx, c.ty)), c.want) << c.what;
}

TEST(RelTySet, Satisfaction) {
  Fx f;
  Mk m = f.mk();
  TyId i = m.builtin("int");
  TyId s = m.builtin("string");
  TyId cmp = m.intfc({m.builtin("comparable")}, {});
  TyId my_int = f.cur("MyInt");
  struct Case {
    const char* what;
    TyId ty;
    TyId constraint;
    bool want;
  } cases[] = {
      {"named over int, ~int", my_int, m.intfc({f.tilde(i)}, {}), true},
      {"named over int, int", my_int, m.intfc({i}, {}), false},
      {"int in int | string", i, m.intfc({m.uni({i, s})}, {}), true},
      {"basic int in int | string", m.int_(), m.intfc({m.uni({i, s})}, {}), true},
      {"string in ~Str (alias)", s, m.intfc({f.tilde(f.cur("Str"))}, {}), true},
      {"comparable struct", m.strct({{"a", i, false}}), cmp, true},
      {"comparable array", m.arr(2, i), cmp, true},
      {"channel", m.chan(ChanDirection::Send, i), cmp, true},
      {"slice", m.slice(i), cmp, false},
      {"map", m.map(i, i), cmp, false},
      {"func", m.func({}, {}), cmp, false},
      {"anything satisfies any", m.slice(i), m.builtin("any"), true},
      {"empty meet", i, m.intfc({i, s}, {}), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(satisfies_ty_set(*f.cx, c.ty, c.constraint), c.want) << c.what;
}

TEST(RelImplements, Table) {
  Fx f;
  Mk m = f.mk();
  struct Case {
    const char* what;
    TyId ty;
    TyId intfc;
    bool want;
  } cases[] = {
      {"value methods", f.cur("V"), f.cur("Stringer"), true},
      // Go's method sets: W has no pointer-receiver methods, *W has them.
      {"pointer receiver through the type", f.cur("W"), f.cur("Stringer"), false},
      {"pointer receiver through the pointer", m.ptr(f.cur("W")), f.cur("Stringer"), true},
      // V's m has a pointer receiver: only *V has it.
      {"unexported method, same package", f.cur("V"), f.cur("hidden"), false},
      {"unexported method, pointer of the same package", m.ptr(f.cur("V")), f.cur("hidden"), true},
      {"unexported method, other package", m.named(kOther, "QV"), f.cur("hidden"), false},
      // An interface literal written in the checked package names that package's m.
      {"unexported method of a literal", m.ptr(f.cur("V")), m.intfc({}, {{"m", m.sign({}, {})}}),
       true},
      {"unexported method of a literal, other package", m.named(kOther, "QV"),
       m.intfc({}, {{"m", m.sign({}, {})}}), false},
      // Go matches an unexported name within its package: a type of another package gets the
      // method by embedding the interface package's struct, never by declaring it.
      {"unexported method promoted from the interface's package", f.cur("Srv"),
       m.named(kOther, "QServer"), true},
      {"unexported method promoted, pointer", m.ptr(f.cur("Srv")), m.named(kOther, "QServer"),
       true},
      {"unexported pointer method through an embedded pointer", f.cur("PtrSrv"),
       m.named(kOther, "QServer"), true},
      {"unexported method declared in another package", f.cur("OwnSrv"), m.named(kOther, "QServer"),
       false},
      {"unexported method, both of one other package", m.named(kOther, "QV"),
       m.named(kOther, "qhidden"), true},
      {"embedded interface satisfied", f.cur("Closer"), f.cur("Emb"), true},
      {"embedded interface, method missing", f.cur("V"), f.cur("Emb"), false},
      {"generic interface", f.cur("IntBox"), f.cur("Getter"), true},
      {"generic interface, consistent", f.cur("IntBox"), f.cur("G2"), true},
      {"generic interface, inconsistent", f.cur("Mixed"), f.cur("G2"), false},
      {"generic type", f.cur("Box"), f.cur("IntGetter"), true},
      {"comparable demanded, slice type", f.cur("SliceStr"), f.cur("Cmp"), false},
      {"comparable demanded, struct", f.cur("V"), f.cur("Cmp"), true},
      {"a func field is no method", f.cur("FnField"), f.cur("Stringer"), false},
      {"type terms admit", f.cur("MyInt"), f.cur("Nums"), true},
      {"type terms exclude", f.cur("V"), f.cur("Nums"), false},
      {"alias in the interface method", f.cur("V"), f.cur("NameI"), true},
      {"any", m.slice(m.int_()), m.builtin("any"), true},
      {"wrong signature", f.cur("IntBox"), m.intfc({}, {{"Get", m.sign({}, {m.string_()})}}),
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ty_implements_intfc(*f.cx, c.ty, c.intfc).has_value(), c.want) << c.what;
}

TEST(RelImplements, SearchesAskTheTypeOrItsPointer) {
  Fx f;
  Mk m = f.mk();
  struct Case {
    const char* what;
    TyId ty;
    TyId intfc;
    bool want;
  } cases[] = {
      {"pointer receivers count for the type", f.cur("W"), f.cur("Stringer"), true},
      {"value receivers", f.cur("V"), f.cur("Stringer"), true},
      {"a pointer as it is", m.ptr(f.cur("W")), f.cur("Stringer"), true},
      {"an interface as it is", f.cur("Emb"), f.cur("Stringer"), true},
      {"method missing either way", f.cur("V"), f.cur("Emb"), false},
      // *Box[T] is asked: its methods still name T.
      {"a generic type", f.cur("Box"), f.cur("IntGetter"), true},
      {"a generic type and a generic interface", f.cur("Box"), f.cur("Getter"), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ty_or_ptr_implements_intfc(*f.cx, c.ty, c.intfc).has_value(), c.want) << c.what;
}

TEST(RelImplements, MapsEveryInterfaceMethodToItsImplementation) {
  Fx f;
  auto r = ty_implements_intfc(*f.cx, f.cur("Closer"), f.cur("Emb"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  for (const char* name : {"Close", "String"}) {
    ASSERT_TRUE(r->contains(name)) << name;
    const auto* meth = r->at(name).decl.get_if<OwnedDeclRef::Method>();
    ASSERT_TRUE(meth);
    const auto& q = std::get<OwnedTyTarget::QName>(meth->recv_ty.v);
    EXPECT_EQ(q.name, "Closer");
    EXPECT_EQ(meth->name, name);
  }
  auto empty = ty_implements_intfc(*f.cx, f.cur("V"), f.mk().builtin("any"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace rel_impl_tests
}  // namespace qelvish::go_ty
