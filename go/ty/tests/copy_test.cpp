/*
 * Copies types, signatures and generic declarations between two separate type tables and checks
 * that nothing is lost or duplicated. Equality of ids within one table stands for equality of
 * types, so most checks copy from a to b, then back to a, and expect the id they started with.
 * Debug text is compared where ids belong to different tables. The later tests set the single-shot
 * copy functions against a reusable TyCopier, and end with types too deep or too large for a
 * single copy.
 */
#include "go/ty/ty/copy.hpp"

#include <gtest/gtest.h>

#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/limits.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace {

using testing::Mk;

TEST(CopyTy, RoundTripGivesBackTheOriginalIdsAndRepeatsAddNothing) {
  TyTable a;
  Mk m{a};
  std::vector<TParamPart> tps = {{"T", m.empty_intfc()}, {"U", std::nullopt}};
  std::vector<TyId> tys = {
      m.int_(),
      m.map(m.string_(), m.slice(m.int_())),
      m.strct({{"x", m.int_(), false}, {"Reader", m.named("io", "Reader"), true}}),
      m.func({m.int_(), m.slice(m.string_(), true)}, {m.builtin("error")}),
      m.func({m.tv("T")}, {m.tv("U")}, tps),
      m.intfc({m.named("io", "Reader")}, {{"M", m.sign({m.int_()}, {m.int_(), m.int_()})}}),
      m.inst(m.named("p", "List"), {m.int_()}),
      m.tuple({m.int_(), m.string_()}),
      m.uni({m.int_(), a.mk_ty(TyData::Tilde{m.string_()})}),
      m.arr(7, m.chan(ChanDirection::Receive, m.ptr(m.int_()))),
      a.mk_ty(TyData::Untyped{}, ConstKind::Int),
      a.mk_ty(TyData::TyConst{m.named("p", "T", GoPackKind::Test)}),
      a.mk_ty(TyData::Pack{"fmt"}),
      a.mk_ty(TyData::Nil{}),
      m.err("bad \"x\""),
      a.mk_ty(TyData::Local{"p", GoPackKind::Prod, url::Url::parse_own("file:///w/a.go"), "L",
                            core::NodeId{9}}),
  };
  // A fresh destination for each type means its parts, such as the key and element of a map, must
  // come across with it and cannot be left over from an earlier round.
  for (TyId id : tys) {
    TyTable b;
    TyId in_b = copy_ty(a, id, b);
    EXPECT_EQ(ty_debug_string(b, in_b), ty_debug_string(a, id));
    std::size_t n = b.ty_count();
    std::size_t signs = b.sign_count();
    EXPECT_EQ(copy_ty(a, id, b), in_b);
    EXPECT_EQ(b.ty_count(), n) << "copying twice adds nothing";
    EXPECT_EQ(b.sign_count(), signs);
    // The count is taken before copying back, so a part that was changed on the way through b
    // would show up as a new type in a.
    std::size_t in_a = a.ty_count();
    EXPECT_EQ(copy_ty(b, in_b, a), id) << ty_debug_string(a, id);
    EXPECT_EQ(a.ty_count(), in_a) << "copying back adds nothing";
  }
}

// The constant kind is passed to mk_ty beside the TyData, so comparing the data alone would not
// reveal its loss.
TEST(CopyTy, ConstantsAndLocalsKeepTheirParts) {
  TyTable a;
  TyTable b;
  TyId ci = a.mk_ty(TyData::Basic{BasicKind::Int}, ConstKind::Int);
  TyId cb = copy_ty(a, ci, b);
  EXPECT_EQ(b.cnst_kind_of(cb), cnst_byte(ConstKind::Int));

  url::Url u = url::Url::parse_own("file:///w/a.go");
  TyId l = a.mk_ty(TyData::Local{"p", GoPackKind::Prod, u, "T", core::NodeId{3}});
  // lb below refers into d, so the data has to be held in a named variable.
  TyData d = b.data_of(copy_ty(a, l, b));
  const auto& lb = d.as<TyData::Local>();
  EXPECT_EQ(lb.file, u);
  EXPECT_EQ(lb.node, core::NodeId{3});

  // Equal error types are one type in the destination.
  EXPECT_EQ(copy_ty(a, a.mk_ty(TyData::Err{"m"}), b), b.mk_ty(TyData::Err{"m"}));
}

TEST(CopyTy, SignaturesAndGenericDeclarations) {
  TyTable a;
  Mk m{a};
  std::vector<TParamPart> tps = {{"T", m.empty_intfc()}, {"U", std::nullopt}};
  SignId s = m.sign({m.tv("T")}, {m.tv("U")}, tps);
  TyTable b;
  SignId sb = copy_sign(a, s, b);
  const Sign& rec = b.sign(sb);
  ASSERT_EQ(rec.tparams.size(), 2u);
  const Param& t0 = b.param(b.param_list(rec.tparams)[0]);
  const Param& t1 = b.param(b.param_list(rec.tparams)[1]);
  EXPECT_EQ(b.str(t0.name), "T");
  ASSERT_TRUE(t0.constraint());
  EXPECT_EQ(ty_debug_string(b, *t0.constraint()), "intfc{[]}");
  EXPECT_EQ(b.str(t1.name), "U");
  EXPECT_FALSE(t1.constraint());
  EXPECT_EQ(copy_sign(b, sb, a), s);

  GenericId plain = a.intern_generic(GenericDecl{a.empty_param_list(), m.int_()});
  GenericId gb = copy_generic(a, plain, b);
  EXPECT_EQ(b.generic(gb).tparams, (RecList{0, 0}));
  // The body mentions only T, so U reaches the copy solely through the parameter list.
  GenericId gen = a.intern_generic(GenericDecl{a.intern_params(tps), m.slice(m.tv("T"))});
  GenericId gen_b = copy_generic(a, gen, b);
  EXPECT_EQ(generic_debug_text(b, gen_b), generic_debug_text(a, gen));
  EXPECT_EQ(copy_generic(b, gen_b, a), gen);
}

TEST(CopyTy, BulkCopierGivesTheIdsOfSingleCopies) {
  TyTable a;
  Mk m{a};
  std::vector<TParamPart> tps = {{"T", m.empty_intfc()}};
  std::vector<TyId> tys = {
      m.strct({{"x", m.int_(), false}, {"y", m.ptr(m.named("p", "S")), false}}),
      m.func({m.tv("T"), m.slice(m.int_(), true)}, {m.builtin("error")}, tps),
      m.map(m.string_(), m.strct({{"x", m.int_(), false}})),
      m.intfc({}, {{"M", m.sign({m.int_()}, {})}}),
      a.mk_ty(TyData::Untyped{}, ConstKind::Int),
  };
  // Both destinations live through the whole loop. Their ids can only agree if the two ways of
  // copying create types in the same order, including parts shared between list entries.
  TyTable single;
  TyTable bulk;
  TyCopier copier(a, bulk);
  for (TyId id : tys) EXPECT_EQ(copier.ty(id), copy_ty(a, id, single));
  EXPECT_EQ(bulk.ty_count(), single.ty_count());
  EXPECT_EQ(bulk.sign_count(), single.sign_count());

  // Shared parts are copied once, so a type with 2^60 leaves copies whole.
  TyId huge = m.int_();
  // Each round adds one struct that uses the previous one twice: 3 rounds give 8 leaves but only 3
  // new types, and 60 rounds give 2^60 leaves from 60 structs and one int.
  for (int i = 0; i < 60; ++i) huge = m.strct({{"a", huge, false}, {"b", huge, false}});
  TyTable b;
  TyCopier c2(a, b);
  TyId hb = c2.ty(huge);
  EXPECT_TRUE(b.data_of(hb).is<TyData::Struct>());
  // An error type could sit far below a root that is still a struct, so every type in the table is
  // looked at.
  for (std::uint32_t k = 0; k < b.ty_count(); ++k) EXPECT_NE(b.rec(TyId{k}).kind, TyKind::Err);
  EXPECT_LE(b.ty_count(), 70u);
}

// The two inputs strain different bounds: 5000 nested pointers are deep but never branch, while 60
// doubled structs are shallow but huge when counted leaf by leaf. The same doubled shape copies
// whole through TyCopier in the test above.
TEST(CopyTy, TypesBeyondTheBoundsCopyAsErrors) {
  TyTable a;
  Mk m{a};
  TyId deep = m.int_();
  for (int i = 0; i < 5000; ++i) deep = m.ptr(deep);
  TyId huge = m.int_();
  for (int i = 0; i < 60; ++i) huge = m.strct({{"a", huge, false}, {"b", huge, false}});
  TyTable b;
  EXPECT_NE(ty_debug_string(b, copy_ty(a, deep, b)).find(kTyTooDeep), std::string::npos);
  EXPECT_NE(ty_debug_string(b, copy_ty(a, huge, b)).find(kTyTooLarge), std::string::npos);
}

}  // namespace
}  // namespace qelvish::go_ty
