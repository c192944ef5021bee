/*
 * Checks a package stub in its two forms: the StubBuilder, which takes entries one by one, and the
 * frozen stub that freeze makes by taking the builder over. sample() builds a package that several
 * tests share, and kSampleText is the text that both forms, and a copy made with copy_stub, must
 * print for it. Type and declaration ids belong to one table, so the tests make their types on the
 * table they enter them into. Further tests cover helpers around stubs: receiver names, the
 * merging of duplicate struct declarations, and the index entry.
 */
#include "go/ty/stub/stub.hpp"

#include <gtest/gtest.h>

#include "go/ty/stub/stub_idx.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace {

using testing::Mk;

// Interns the parameter list first, because the declaration refers to it by range. Without tps
// that is the empty list, which marks a type that is not generic.
GenericId decl(TyTable& t, TyId body, std::vector<TParamPart> tps = {}) {
  return t.intern_generic(GenericDecl{t.intern_params(tps), body});
}

// A package with a little of everything, entered out of order.
StubBuilder sample() {
  StubBuilder b("p", GoPackId{"example.com/p", GoPackKind::Test});
  TyTable& t = b.table_mut();
  Mk m{t};
  b.insert_ty("abc", decl(t, m.int_()));
  // tv("T") refers to the parameter by its text alone, so the body needs no link to the list that
  // declares T.
  b.insert_ty("a", decl(t, m.slice(m.tv("T")), {{"T", m.empty_intfc()}}));
  TyId b_ty = m.named("example.com/p", "B", GoPackKind::Test);
  b.insert_ty("Z", decl(t, m.strct({{"a", m.int_(), false}, {"B", b_ty, true}})));
  b.insert_ty("ab", decl(t, m.map(m.string_(), m.int_())));
  b.add_alias("Alias", m.string_());
  b.insert_var_const("v", m.int_(), false);
  // An untyped constant is the Untyped type under a constant wrapper, which prints as cnst(Float,
  // unt).
  b.insert_var_const("Pi", t.mk_ty(TyData::Untyped{}, ConstKind::Float), true);
  b.insert_func("New", m.sign({m.tv("T")}, {m.ptr(m.named("example.com/p", "Z", GoPackKind::Test))},
                              {{"T", std::nullopt}}));
  b.insert_func("F", m.sign({m.int_(), m.slice(m.string_(), true)}, {m.builtin("error")}));
  b.insert_method("Z", std::nullopt, "String", false, m.sign({}, {m.string_()}));
  b.insert_method("Z", std::nullopt, "Set", true, m.sign({m.int_()}, {}));
  // Entered under Q with the receiver spelled Alias. Q has no type entry of its own here, so this
  // also shows that methods are kept without one.
  b.insert_method("Q", "Alias", "M", false, t.mk_empty_sign());
  // Types made while checking that no entry reaches.
  m.map(m.int_(), m.map(m.int_(), m.string_()));
  return b;
}

// Entries are sorted by byte value within each section, so upper case comes first: Z before a, Pi
// before v. The flag after a variable's name marks a constant, the one after a method's name a
// pointer receiver. A type parameter prints a constraint only if it has one, as [T:intfc{[]}]
// against [T].
const char* const kSampleText =
    "Module: example.com/p (test) p\n"
    "Types:\n"
    "  Z struct{a:bi(Int)B:named(example.com/p (test),B)emb}\n"
    "  a [T:intfc{[]}]sl(false,tv(T))\n"
    "  ab m(bi(String),bi(Int))\n"
    "  abc bi(Int)\n"
    "Aliases:\n"
    "  Alias = bi(String)\n"
    "Vars/Consts:\n"
    "  Pi true cnst(Float, unt)\n"
    "  v false bi(Int)\n"
    "Funcs:\n"
    "  F: (bi(Int),sl(true,bi(String)))->(named(builtin,error))\n"
    "  New: [T](tv(T))->(*named(example.com/p (test),Z))\n"
    "Methods:\n"
    "  Q\n"
    "    M false: ()->() (recv: Alias)\n"
    "  Z\n"
    "    Set true: (bi(Int))->()\n"
    "    String false: ()->(bi(String))\n";

TEST(Stub, BuilderAndFrozenStubPrintTheSameText) {
  StubBuilder b = sample();
  EXPECT_EQ(b.to_string(), kSampleText);
  // Read before the move below, after which the builder's table can no longer be counted on.
  std::size_t builder_tys = b.table().ty_count();
  auto s = freeze(std::move(b));
  EXPECT_EQ(s->to_string(), kSampleText);
  EXPECT_LT(s->table().ty_count(), builder_tys) << "the frozen table holds only what entries reach";
}

TEST(Stub, CopyOfFrozenStubHoldsEveryEntry) {
  auto s = freeze(sample());
  StubBuilder copy = copy_stub(s);
  EXPECT_EQ(copy.to_string(), kSampleText);
  EXPECT_EQ(copy.pack_id(), s->pack_id());
  // The copy has a table of its own: freezing it again gives the same stub.
  EXPECT_EQ(freeze(std::move(copy))->to_string(), kSampleText);
}

TEST(Stub, EmptyStubPrintsAllHeaders) {
  // The path x does not show, because an anonymous package prints as (anon) whatever its path.
  // Headers print even when their sections are empty.
  const char* want = "Module: (anon) main\nTypes:\nAliases:\nVars/Consts:\nFuncs:\nMethods:\n";
  StubBuilder b("main", GoPackId{"x", GoPackKind::Anon});
  EXPECT_EQ(b.to_string(), want);
  EXPECT_EQ(freeze(std::move(b))->to_string(), want);
}

// Every lookup and listing, asked of both forms.
void check_lookups(const PackStub& s) {
  // The type count tells the two forms apart in a failure message, since freezing the sample
  // leaves fewer types.
  SCOPED_TRACE(s.table().ty_count());
  EXPECT_EQ(s.pack_name(), "p");
  EXPECT_EQ(s.pack_id(), (GoPackId{"example.com/p", GoPackKind::Test}));
  std::vector<std::string_view> names;
  for (const TyEntry& e : s.tys()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Z", "a", "ab", "abc"}));
  ASSERT_TRUE(s.lookup_ty("ab"));
  EXPECT_EQ(generic_debug_text(s.table(), s.lookup_ty("ab")->decl), "m(bi(String),bi(Int))");
  // "aa" sorts between the entries "a" and "ab", so a binary search that returned the nearest
  // neighbour would be caught here.
  EXPECT_FALSE(s.lookup_ty("aa"));
  EXPECT_FALSE(s.lookup_ty("z"));
  EXPECT_FALSE(s.lookup_ty("Alias")) << "an alias is not a type entry";
  EXPECT_FALSE(s.lookup_ty(""));
  ASSERT_TRUE(s.lookup_alias("Alias"));
  // The range {0, 0} is the empty parameter list, so the alias was entered as a declaration that
  // is not generic.
  EXPECT_EQ(s.table().generic(s.lookup_alias("Alias")->decl).tparams, (RecList{0, 0}));
  EXPECT_EQ(s.aliases().size(), 1u);

  auto pi = s.lookup_var_const("Pi");
  ASSERT_TRUE(pi);
  EXPECT_TRUE(pi->is_const);
  EXPECT_EQ(ty_debug_string(s.table(), pi->ty), "cnst(Float, unt)");
  auto v = s.lookup_var_const("v");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->is_const);
  EXPECT_FALSE(s.lookup_var_const("V"));
  EXPECT_EQ(s.vars_consts().size(), 2u);
  // Pi sorts before v, so the first entry is the constant.
  EXPECT_TRUE(s.vars_consts()[0].is_const);

  auto f = s.lookup_func("F");
  ASSERT_TRUE(f);
  // A function entry holds both a type and a signature, and the signature inside the type must be
  // the very same id.
  EXPECT_EQ(s.table().data_of(f->func.ty).as<TyData::Func>().sign, f->func.sign);
  EXPECT_FALSE(s.lookup_func("Fo"));
  EXPECT_EQ(s.funcs().size(), 2u);

  EXPECT_EQ(s.method_tys(), (std::vector<std::string_view>{"Q", "Z"}));
  auto set = s.lookup_method("Z", "Set");
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->ptr);
  EXPECT_FALSE(set->recv_name);
  EXPECT_FALSE(s.lookup_method("Z", "M"));
  EXPECT_FALSE(s.lookup_method("a", "Set")) << "a type without methods";
  auto m = s.lookup_method("Q", "M");
  ASSERT_TRUE(m);
  // The lookup goes by the base type Q, while the entry remembers the name the receiver was
  // written with.
  EXPECT_EQ(m->recv_name, "Alias");
  auto of = s.methods_of_ty("Z");
  ASSERT_EQ(of.size(), 2u);
  EXPECT_EQ(of[0].name, "Set");
  EXPECT_EQ(of[1].name, "String");
  EXPECT_TRUE(s.methods_of_ty("ab").empty());
}

TEST(Stub, LookupsOfBothForms) {
  // The builder is checked first, because freeze takes it over.
  StubBuilder b = sample();
  check_lookups(b);
  auto s = freeze(std::move(b));
  check_lookups(*s);
}

// A copy takes each entry from the frozen stub when it is first read. Whatever is read first, it
// answers as a copy made up front would: entries entered into the copy before their first read
// replace the frozen ones, a method entered for a receiver type joins that type's frozen methods,
// a frozen constant can be changed, and a listing after some lookups lists every entry once.
TEST(Stub, CopyAnswersAsIfEveryEntryWereCopiedUpFront) {
  auto s = freeze(sample());
  {
    // Lookups first (each copying its entry), then listings.
    StubBuilder copy = copy_stub(s);
    EXPECT_TRUE(copy.lookup_method("Z", "Set"));
    EXPECT_TRUE(copy.lookup_func("New"));
    EXPECT_TRUE(copy.lookup_ty("Z"));
    // A miss must leave no entry behind, or the full text compared next would gain a line.
    EXPECT_FALSE(copy.lookup_ty("missing"));
    EXPECT_EQ(copy.to_string(), kSampleText);
    check_lookups(copy);
  }
  {
    // Lookups only, in a fresh copy.
    StubBuilder copy = copy_stub(s);
    EXPECT_EQ(generic_debug_text(copy.table(), copy.lookup_ty("Z")->decl),
              "struct{a:bi(Int)B:named(example.com/p (test),B)emb}");
    EXPECT_EQ(copy.methods_of_ty("Z").size(), 2u);
  }
  {
    StubBuilder copy = copy_stub(s);
    // The types must be made in the copy's own table, since an id from the table of s could name
    // another type there.
    Mk m{copy.table_mut()};
    // Nothing has been read from this copy yet. abc turns from int to string, Extra joins the
    // frozen Set and String of Z, and v changes its type although its entry has not been looked up
    // before.
    copy.insert_ty("abc", decl(copy.table_mut(), m.string_()));
    copy.insert_method("Z", std::nullopt, "Extra", false, copy.table_mut().mk_empty_sign());
    copy.set_var_const_ty("v", m.string_());
    EXPECT_EQ(generic_debug_text(copy.table(), copy.lookup_ty("abc")->decl), "bi(String)");
    std::vector<std::string_view> methods;
    for (const StubMethodView& v : copy.methods_of_ty("Z")) methods.push_back(v.name);
    EXPECT_EQ(methods, (std::vector<std::string_view>{"Extra", "Set", "String"}));
    EXPECT_EQ(ty_debug_string(copy.table(), copy.lookup_var_const("v")->ty), "bi(String)");
    // Still four, as abc was replaced and not added a second time.
    EXPECT_EQ(copy.tys().size(), 4u);
    // Freezing the copy keeps both what was entered and what was never read.
    auto again = freeze(std::move(copy));
    EXPECT_EQ(generic_debug_text(again->table(), again->lookup_ty("abc")->decl), "bi(String)");
    EXPECT_TRUE(again->lookup_func("F"));
    EXPECT_TRUE(again->lookup_method("Q", "M"));
    EXPECT_EQ(again->methods_of_ty("Z").size(), 3u);
  }
}

TEST(Stub, BuilderReplacesEntries) {
  StubBuilder b("p", GoPackId{"p", GoPackKind::Prod});
  TyTable& t = b.table_mut();
  Mk m{t};
  b.add_alias("x", m.int_());
  GenericId first = b.lookup_alias("x")->decl;
  b.add_alias("x", m.int_());
  EXPECT_EQ(b.lookup_alias("x")->decl, first) << "an equal type gives the same declaration";
  b.add_alias("x", m.string_());
  EXPECT_NE(b.lookup_alias("x")->decl, first);
  EXPECT_EQ(b.aliases().size(), 1u);

  b.insert_var_const("c", m.int_(), true);
  // Only the type changes. The constant flag given to insert_var_const stays, as the next check
  // shows.
  b.set_var_const_ty("c", t.mk_ty(TyData::Untyped{}, ConstKind::Int));
  EXPECT_TRUE(b.lookup_var_const("c")->is_const);
  EXPECT_EQ(ty_debug_string(t, b.lookup_var_const("c")->ty), "cnst(Int, unt)");
  // Changing a type needs an existing entry; an unknown name throws instead of creating one.
  EXPECT_THROW(b.set_var_const_ty("missing", m.int_()), core::FatalError);

  b.insert_method("T", std::nullopt, "M", false, t.mk_empty_sign());
  // The receiver type and method name are the same as above, so this entry replaces the first one
  // and its pointer flag is the one kept.
  b.insert_method("T", std::nullopt, "M", true, t.mk_empty_sign());
  ASSERT_EQ(b.methods_of_ty("T").size(), 1u);
  EXPECT_TRUE(b.methods_of_ty("T")[0].ptr);
}

// The result pairs the type's name with whether a pointer was taken off. One pointer at most is
// removed, and the named type must belong to the stub's own package in both path and kind: T of p
// as a Test package is refused by a Prod stub.
TEST(Stub, ReceiverBaseTypeName) {
  StubBuilder b("p", GoPackId{"p", GoPackKind::Prod});
  Mk m{b.table_mut()};
  TyId own = m.named("p", "T");
  struct Case {
    TyId ty;
    std::optional<std::pair<std::string_view, bool>> want;
  };
  for (const Case& c : std::vector<Case>{
           {own, std::pair<std::string_view, bool>{"T", false}},
           {m.ptr(own), std::pair<std::string_view, bool>{"T", true}},
           {m.ptr(m.ptr(own)), std::nullopt},
           {m.named("q", "T"), std::nullopt},
           {m.named("p", "T", GoPackKind::Test), std::nullopt},
           {m.int_(), std::nullopt},
       }) {
    EXPECT_EQ(recv_base_ty_name(b, c.ty), c.want) << ty_debug_string(b.table(), c.ty);
  }
}

TEST(Stub, MergingDuplicateStructDeclarations) {
  TyTable t;
  Mk m{t};
  TyId i = m.int_();
  TyId s = m.string_();
  TyId bl = m.basic(BasicKind::Bool);
  GenericId a = decl(t, m.strct({{"A", i, false}, {"B", s, false}}));
  GenericId b = decl(t, m.strct({{"B", i, false}, {"C", bl, false}}));
  // The fields of a come first, then those of b whose names a lacks. B is in both, so b's int
  // version is dropped and B stays a string.
  auto ab = same_generic_decl(t, a, b);
  ASSERT_TRUE(ab);
  EXPECT_EQ(generic_debug_text(t, *ab), "struct{A:bi(Int)B:bi(String)C:bi(Bool)}");

  // The later declaration's type parameters; earlier fields keep their types as written.
  GenericId gt = decl(t, m.strct({{"X", m.tv("T"), false}}), {{"T", std::nullopt}});
  GenericId gu = decl(t, m.strct({{"Y", m.tv("U"), false}}), {{"U", m.empty_intfc()}});
  // The result takes [U] from gu in place of [T], yet X still reads tv(T), because field types are
  // carried over and not renamed.
  auto g = same_generic_decl(t, gt, gu);
  ASSERT_TRUE(g);
  EXPECT_EQ(generic_debug_text(t, *g), "[U:intfc{[]}]struct{X:tv(T)Y:tv(U)}");

  // Embedded fields with one type name: the second is dropped.
  TyId e = m.named("p", "E");
  GenericId e1 = decl(t, m.strct({{"E", e, true}}));
  // *E has the field name E just as the plain E does, so it clashes with the field of e1 in spite
  // of the different type.
  GenericId e2 = decl(t, m.strct({{"E", m.ptr(e), true}, {"z", i, false}}));
  EXPECT_EQ(generic_debug_text(t, *same_generic_decl(t, e1, e2)),
            "struct{E:named(p,E)embz:bi(Int)}");

  // Both sides must be structs. A first or second declaration of another kind gives no merged
  // result.
  EXPECT_FALSE(same_generic_decl(t, a, decl(t, m.empty_intfc())));
  EXPECT_FALSE(same_generic_decl(t, decl(t, i), a));
}

TEST(Stub, IndexEntry) {
  StubBuilder b("p", GoPackId{"p", GoPackKind::Prod});
  TyTable& t = b.table_mut();
  Mk m{t};
  TyId reader = m.named("io", "Reader");
  // B and *C are embedded and so appear in the index under A. The plain field x does not.
  b.insert_ty("A", decl(t, m.strct({{"B", m.named("p", "B"), true},
                                    {"C", m.ptr(m.named("p", "C")), true},
                                    {"x", m.int_(), false}})));
  b.insert_ty(
      "I",
      decl(t, m.intfc({reader}, {{"M", m.sign({m.int_()}, {m.string_(), m.builtin("error")})}})));
  b.insert_ty("S", decl(t, m.int_()));
  b.insert_method("S", std::nullopt, "String", false, m.sign({}, {m.string_()}));
  // A variadic parameter counts as one, which gives Add 2 parameters and 0 results. Its pointer
  // receiver does not keep it out of the index.
  b.insert_method("S", std::nullopt, "Add", true, m.sign({m.int_(), m.slice(m.int_(), true)}, {}));
  auto s = freeze(std::move(b));
  auto e = stub_index_entry(s);
  EXPECT_EQ(e.pid, (GoPackId{"p", GoPackKind::Prod}));
  std::vector<std::pair<std::string, std::string>> emb;
  // The ids in the index entry belong to the frozen stub's table, so their text has to be taken
  // from s.
  for (auto& [ty, name] : e.embeddings) emb.emplace_back(ty_debug_string(s->table(), ty), name);
  EXPECT_EQ(emb, (std::vector<std::pair<std::string, std::string>>{
                     {"named(p,B)", "A"}, {"*named(p,C)", "A"}, {"named(io,Reader)", "I"}}));
  // A shape is the method name with its parameter and result counts: M(int) (string, error) gives
  // {"M", 1, 2}. The embedded Reader is listed as an embedding and adds no shape to I.
  EXPECT_EQ(e.intfc_shapes, (std::multimap<MethodShape, std::string>{{{"M", 1, 2}, "I"}}));
  EXPECT_EQ(e.ty_shapes, (std::multimap<MethodShape, std::string>{{{"Add", 2, 0}, "S"},
                                                                  {{"String", 0, 1}, "S"}}));
}

}  // namespace
}  // namespace qelvish::go_ty
