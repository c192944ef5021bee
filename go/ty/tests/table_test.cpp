/*
 * Exercises the type table and the interner it builds on. Equal content must give equal ids, ids
 * count up from 0, and a list is a range, start included and end excluded, into one growing store.
 * Each TyTable test starts from a fresh table, so exact ids, counts and ranges can be compared,
 * and the order in which types are made matters where they are. Constants are ordinary types under
 * a single wrapper record, which the reading functions look through. The closing tests drive
 * RecordInterner directly, for its refusal to insert once optimized and for moves.
 */
#include "go/ty/table/table.hpp"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace {

using testing::Mk;

// Calls with the same text give separate Url instances, which the test of local types depends on.
url::Url file(std::string_view u) {
  return url::Url::parse_own(u);
}

TEST(TyTable, InterningIsIdempotentAndIdsAreDense) {
  TyTable t;
  Mk m{t};
  // Each row makes a type in a fresh position; making it again must give the same id.
  std::vector<std::function<TyId()>> makers = {
      [&] { return m.int_(); },
      [&] { return m.named("fmt", "Stringer"); },
      [&] { return m.named("fmt", "Stringer", GoPackKind::Test); },
      [&] { return m.slice(m.int_()); },
      [&] { return m.slice(m.int_(), true); },
      [&] { return m.arr(3, m.int_()); },
      [&] { return m.arr(4, m.int_()); },
      [&] { return m.arr(std::nullopt, m.int_()); },
      [&] { return m.arr(std::uint64_t{1} << 40, m.int_()); },
      [&] { return m.map(m.string_(), m.int_()); },
      [&] { return m.chan(ChanDirection::Send, m.int_()); },
      [&] { return m.func({m.int_()}, {m.string_()}); },
      [&] {
        return m.intfc({}, {{"M", m.sign({}, {m.int_()})}});
      },
      [&] { return m.err("boom"); },
      [&] { return t.mk_ty(TyData::Nil{}); },
      [&] { return t.mk_ty(TyData::Untyped{}); },
      [&] {
        return t.mk_ty(
            TyData::Local{"p", GoPackKind::Prod, file("file:///a.go"), "T", core::NodeId{7}});
      },
  };
  std::vector<TyId> first;
  for (auto& mk : makers) first.push_back(mk());
  // Taken after the first round. The count includes the inner types the makers need, such as the
  // string in the map row, so it can exceed the number of rows.
  std::size_t n = t.ty_count();
  for (std::size_t i = 0; i < makers.size(); ++i) EXPECT_EQ(makers[i](), first[i]) << i;
  EXPECT_EQ(t.ty_count(), n) << "nothing new on the second round";
  // Dense: every id below the count is issued, the first one is 0.
  EXPECT_EQ(first[0], TyId{0});
  std::set<std::uint32_t> distinct;
  for (TyId id : first) distinct.insert(id.v);
  EXPECT_EQ(distinct.size(), first.size()) << "each row is a different type";
  for (TyId id : first) EXPECT_LT(id.v, t.ty_count());
}

TEST(TyTable, ArrayLengthsRoundTripAndDistinguishTypes) {
  TyTable t;
  Mk m{t};
  // Unknown, zero and the largest 64-bit value are the edge cases. No length may double as the
  // mark for an unknown one.
  for (std::optional<std::uint64_t> n :
       {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0},
        std::optional<std::uint64_t>{3}, std::optional<std::uint64_t>{UINT64_MAX}}) {
    TyId a = m.arr(n, m.int_());
    EXPECT_EQ(t.data_of(a).as<TyData::Arr>().len, n);
  }
  EXPECT_NE(m.arr(3, m.int_()), m.arr(std::nullopt, m.int_()));
  EXPECT_NE(m.arr(0, m.int_()), m.arr(std::nullopt, m.int_()));
  // (1 << 32) + 1 has the same low 32 bits as 1, so a length cut to 32 bits would make these two
  // arrays one type.
  EXPECT_NE(m.arr(1, m.int_()), m.arr((std::uint64_t{1} << 32) + 1, m.int_()));
}

TEST(TyTable, LocalsWithEqualUrlTextsAreOneType) {
  TyTable t;
  url::Url a = file("file:///w/a.go");
  url::Url b = file("file:///w/a.go");
  // Makes sure the two urls are separate objects. Otherwise the equal ids below could come from
  // comparing instances and not texts.
  ASSERT_FALSE(a.same_instance(b));
  TyId x = t.mk_ty(TyData::Local{"p", GoPackKind::Prod, a, "T", core::NodeId{3}});
  TyId y = t.mk_ty(TyData::Local{"p", GoPackKind::Prod, b, "T", core::NodeId{3}});
  EXPECT_EQ(x, y);
  // The same declaration name at another node is another type, as with two local types T in one
  // file.
  TyId z = t.mk_ty(TyData::Local{"p", GoPackKind::Prod, a, "T", core::NodeId{4}});
  EXPECT_NE(x, z);
  TyData d = t.data_of(x);
  const auto& l = d.as<TyData::Local>();
  EXPECT_EQ(l.file.as_str(), "file:///w/a.go");
  EXPECT_EQ(l.node, core::NodeId{3});
  EXPECT_EQ(l.name, "T");
  EXPECT_EQ(l.path, "p");
}

TEST(TyTable, ConstantWrapperIsNeverNested) {
  TyTable t;
  Mk m{t};
  TyId i = m.int_();
  // Passing a constant kind to mk_ty gives the id of the wrapper, not of the plain type inside.
  TyId ci = t.mk_ty(TyData::Basic{BasicKind::Int}, ConstKind::Int);
  EXPECT_NE(ci, i);
  EXPECT_EQ(t.mk_ty(TyData::Basic{BasicKind::Int}, ConstKind::Int), ci);
  EXPECT_EQ(t.cnst_kind_of(ci), cnst_byte(ConstKind::Int));
  EXPECT_EQ(t.cnst_kind_of(i), kNoConst);
  EXPECT_EQ(strip_cnst(t, ci), i);
  EXPECT_EQ(strip_cnst(t, i), i);

  // Re-kinding replaces the wrapper instead of adding one.
  TyId cf = t.with_cnst_kind(ci, cnst_byte(ConstKind::Float));
  EXPECT_EQ(t.rec(cf).kind, TyKind::Cnst);
  EXPECT_EQ(TyId{t.rec(cf).x}, i);
  EXPECT_EQ(t.cnst_kind_of(cf), cnst_byte(ConstKind::Float));
  // kNoConst takes the wrapper off, and on a type without one it changes nothing.
  EXPECT_EQ(t.with_cnst_kind(ci, kNoConst), i);
  EXPECT_EQ(t.with_cnst_kind(i, kNoConst), i);
  EXPECT_EQ(t.with_cnst_kind(i, cnst_byte(ConstKind::Int)), ci);

  // Readers look through the wrapper.
  EXPECT_TRUE(t.data_of(ci).is<TyData::Basic>());
  // data_of drops the constant kind; this variant returns it next to the inner data.
  auto [d, k] = t.data_of_with_cnst(ci);
  EXPECT_TRUE(d.is<TyData::Basic>());
  EXPECT_EQ(k, cnst_byte(ConstKind::Int));
  EXPECT_EQ(ty_debug_string(t, ci), "cnst(Int, bi(Int))");
}

TEST(TyTable, SmallAccessors) {
  TyTable t;
  Mk m{t};
  TyId i = m.int_();
  TyId s = m.string_();
  TyId empty = m.tuple({});
  TyId pair = m.tuple({i, s});
  // An empty tuple has no first element, so it comes back itself, as a type that is no tuple does.
  EXPECT_EQ(tuple_first_or_self(t, empty), empty);
  EXPECT_EQ(tuple_first_or_self(t, pair), i);
  EXPECT_EQ(tuple_first_or_self(t, s), s);

  TyId p = m.ptr(i);
  // Both layers go: the constant wrapper and then the pointer, leaving int.
  EXPECT_EQ(deref_ptr_or_self(t, t.with_cnst_kind(p, cnst_byte(ConstKind::Unk))), i);
  TyId cs = t.with_cnst_kind(s, cnst_byte(ConstKind::String));
  EXPECT_EQ(deref_ptr_or_self(t, cs), cs) << "a wrapped non-pointer keeps its wrapper";

  TyId list = m.named("x/list", "List", GoPackKind::Test);
  // The name is found through the instantiation, so List[int] answers with the path and kind of
  // List.
  auto n = named_of(t, m.inst(list, {i}));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, "x/list");
  EXPECT_EQ(n->second, GoPackKind::Test);
  EXPECT_FALSE(named_of(t, i));
  // A local type has a path and a kind too, but it does not count as a named one.
  EXPECT_FALSE(named_of(t, t.mk_ty(TyData::Local{"p", GoPackKind::Prod, file("file:///a.go"), "T",
                                                 core::NodeId{1}})));
}

TEST(TyTable, PackIdText) {
  struct Case {
    GoPackKind kind;
    const char* want;
  };
  for (auto c : {Case{GoPackKind::Prod, "fmt"}, Case{GoPackKind::Test, "fmt (test)"},
                 Case{GoPackKind::TestPack, "fmt (test-pack)"}, Case{GoPackKind::Anon, "(anon)"}}) {
    std::string s;
    // The kind shows as a suffix, except that Anon replaces the path altogether.
    write_pack_id("fmt", c.kind, s);
    EXPECT_EQ(s, c.want);
  }
}

TEST(TyTable, ListsAreInternedByContent) {
  TyTable t;
  Mk m{t};
  TyId a = m.int_();
  TyId b = m.string_();
  TyList ab = t.intern_ty_list({a, b});
  EXPECT_EQ(ab, (TyList{0, 2})) << "the first list starts the store";
  // The pair and prepend forms must build the same content as the plain list, so they find the
  // stored range and add nothing.
  EXPECT_EQ(t.intern_ty_pair(a, b), ab);
  EXPECT_EQ(t.intern_ty_list_prepend(a, std::vector<TyId>{b}), ab);
  // The store already starts with a, but a list is matched only as a whole, not as part of
  // another. The third slot is used, giving {2, 3}.
  TyList just_a = t.intern_ty_list({a});
  EXPECT_EQ(just_a, (TyList{2, 3})) << "a new list is stored whole at the end";
  EXPECT_EQ(t.empty_list(), (TyList{0, 0}));
  EXPECT_EQ(t.intern_ty_list(std::vector<TyId>{}), (TyList{0, 0}));
  ASSERT_EQ(t.ty_list(ab).size(), 2u);
  EXPECT_EQ(t.ty_list(ab)[1], b);
  // A range that runs backwards and one that ends beyond the store are both refused, so a bad
  // range cannot read outside it.
  EXPECT_THROW(t.ty_list(TyList{2, 1}), core::FatalError);
  EXPECT_THROW(t.ty_list(TyList{0, 99}), core::FatalError);
  // A new list given as a view of the store itself (which grows while it is interned).
  std::vector<TyId> many(100, a);
  for (int i = 0; i < 50; ++i) {
    // One more leading element becomes b in each round, so every round interns a list not seen
    // before.
    many[i] = b;
    TyList l = t.intern_ty_list(many);
    auto tail = t.ty_list(l).subspan(i);
    // Copied before interning, because the store may move when it grows and tail would then point
    // at freed memory. In round 1 the tail is one b followed by 98 a's.
    std::vector<TyId> want(tail.begin(), tail.end());
    TyList lt = t.intern_ty_list(tail);
    auto got = t.ty_list(lt);
    EXPECT_EQ(std::vector<TyId>(got.begin(), got.end()), want);
  }
}

TEST(TyTable, RecordsAndBuilders) {
  TyTable t;
  Mk m{t};
  TyId i = m.int_();
  // Params: an absent constraint differs from any present one.
  ParamId p1 = t.intern_param(Param::make(t.intern_str("T"), std::nullopt));
  ParamId p2 = t.intern_param(Param::make(t.intern_str("T"), i));
  EXPECT_NE(p1, p2);
  EXPECT_EQ(t.intern_param(Param::make(t.intern_str("T"), std::nullopt)), p1);
  // Fields differing only in the embedded flag are different records.
  FieldId f1 = t.intern_field(Field{t.intern_str("A"), 0, i});
  FieldId f2 = t.intern_field(Field{t.intern_str("A"), 1, i});
  EXPECT_NE(f1, f2);
  FieldView fv = t.field_of(f2);
  EXPECT_EQ(fv.name, "A");
  EXPECT_TRUE(fv.embedded);
  EXPECT_EQ(fv.ty, i);
  // Builders keep order and duplicates.
  std::vector<TParamPart> dup = {{"x", i}, {"x", i}};
  RecList l = t.intern_params(dup);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(t.param_list(l)[0], t.param_list(l)[1]);
  // Signatures.
  EXPECT_EQ(t.mk_sign_from_lists({}, {}), t.mk_empty_sign());
  SignId s = t.mk_sign_from_lists(std::vector<TyId>{i}, std::vector<TyId>{i, i});
  EXPECT_EQ(t.mk_sign_from_parts({}, std::vector<TyId>{i}, std::vector<TyId>{i, i}), s);
  // Generic declarations.
  EXPECT_TRUE(t.iter_generic_tparams(std::nullopt).empty());
  GenericId g0 = t.intern_generic(GenericDecl{t.empty_param_list(), i});
  EXPECT_TRUE(t.iter_generic_tparams(g0).empty());
  EXPECT_EQ(t.generic(g0).tparams, (RecList{0, 0}));
  std::vector<TParamPart> tps = {{"K", std::nullopt}, {"V", i}};
  GenericId g1 = t.intern_generic(GenericDecl{t.intern_params(tps), i});
  auto got = t.iter_generic_tparams(g1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "K");
  EXPECT_FALSE(got[0].constraint);
  EXPECT_EQ(got[1].name, "V");
  EXPECT_EQ(got[1].constraint, i);
}

TEST(TyTable, ForeignIdsAreBrokenInvariants) {
  TyTable t;
  Mk m{t};
  m.int_();
  // Only int has been made, so id 0 is the one valid type id here. There are no signatures, so
  // even id 0 fails in the next check.
  EXPECT_THROW(t.data_of(TyId{5}), core::FatalError);
  EXPECT_THROW(t.sign(SignId{0}), core::FatalError);
  EXPECT_THROW(t.str(77), core::FatalError);
  // A wrapper must name an existing type, so wrapper chains cannot loop.
  EXPECT_THROW(t.mk_ty(TyData::Cnst{ConstKind::Int, TyId{1}}), core::FatalError);
}

TEST(RecordInterner, RefusesInsertionsOnceOptimized) {
  RecordInterner<Field, FieldId> in;
  std::uint32_t a = in.intern(Field{1, 0, TyId{2}});
  in.optimized = true;
  try {
    // The same record is already stored, and interning it must still throw: the refusal comes
    // before any search for an equal one.
    in.intern(Field{1, 0, TyId{2}});
    ADD_FAILURE() << "interning must refuse";
  } catch (const core::FatalError& e) {
    EXPECT_STREQ(e.what(), "assertion failed: !self.optimized");
  }
  // Lists are refused as well, by the same flag.
  EXPECT_THROW(in.intern_list(std::vector<FieldId>{FieldId{a}}), core::FatalError);
  EXPECT_EQ(in.get(a).name, 1u) << "reading still works";
}

TEST(RecordInterner, MovingKeepsListsFindable) {
  RecordInterner<Field, FieldId> a;
  auto r = a.intern_list(std::vector<FieldId>{FieldId{1}, FieldId{2}});
  // Lists must be found by the content of the store that moved along, not through anything left
  // behind in a.
  RecordInterner<Field, FieldId> b = std::move(a);
  auto again = b.intern_list(std::vector<FieldId>{FieldId{1}, FieldId{2}});
  EXPECT_EQ(again.start, r.start);
  EXPECT_EQ(again.end, r.end);
  // Two elements and not four: the second intern_list found the first list.
  EXPECT_EQ(b.store_size(), 2u);
}

}  // namespace
}  // namespace qelvish::go_ty
