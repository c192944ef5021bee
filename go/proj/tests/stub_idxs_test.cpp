/*
 * Builds small package stubs by hand, derives the method-shape and type-embedding indexes from
 * them, and checks which names land under which keys. The helpers flatten an index into a map with
 * readable string keys, so one comparison covers both the entries that must exist and those that
 * must not. Two tests then move a payload into a versioned owner index and read it back through
 * views, one of them at two versions. The last test checks that records built for a list of stubs
 * line up with that list.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/core/tests/fatal_matchers.hpp"
#include "core/vdata/owner_idx.hpp"
#include "go/proj/idxs/stub_idxs.hpp"
#include "go/ty/tests/fixtures.hpp"

namespace qelvish::go_proj {
namespace stub_idxs_tests {
namespace {

using go_ty::BasicKind;
using go_ty::GenericId;
using go_ty::TyId;
using go_ty::TyTable;
using go_ty::testing::Mk;

const GoPackId kPid{"example.com/p", go_lang::GoPackKind::Prod};

// The generic is interned in `t`, so `t` has to be the table of the builder that receives the
// entry. With no `tps` the declaration has an empty parameter list.
GenericId decl(TyTable& t, TyId body, std::vector<go_ty::TParamPart> tps = {}) {
  return t.intern_generic(go_ty::GenericDecl{t.intern_params(tps), body});
}

// "Name/params/results" -> type names, sorted by key.
std::map<std::string, std::vector<std::string>> shapes(const MethodMap& m) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [k, v] : m) {
    // A key exists only because some type declares the shape, so an empty name list would be a
    // stray entry.
    EXPECT_FALSE(v.empty());
    out[k.name + "/" + std::to_string(k.params) + "/" + std::to_string(k.results)] = v;
  }
  return out;
}

// "path[ (test)].Name" -> embedding type names, sorted by key.
std::map<std::string, std::vector<std::string>> embs(const TyEmbIdx& idx) {
  std::map<std::string, std::vector<std::string>> out;
  // The kind is part of the printed pack, so a package and its test variant get separate keys. The
  // name lists are copied as they are, duplicates included.
  for (const auto& [k, v] : idx.embedders) out[k.pack.to_string() + "." + k.name] = v;
  return out;
}

// A package with methods and interfaces of every kind the index tells apart.
std::shared_ptr<const go_ty::Stub> methods_stub() {
  go_ty::StubBuilder b("p", kPid);
  TyTable& t = b.table_mut();
  Mk m{t};
  const TyId err = m.builtin("error");
  const TyId bytes = m.slice(m.basic(BasicKind::Uint8));
  // Reader is named before its entry is inserted below: a named type is just a path and a name
  // here, so the order does not matter.
  const TyId reader = m.named(kPid.path, "Reader");
  b.insert_ty("S", decl(t, m.strct({{"f", m.int_(), false}})));
  // Close is declared with `false` on S and with `true` on A, yet both must share the key
  // Close/0/1: that flag is no part of the shape.
  b.insert_method("S", std::nullopt, "Close", false, m.sign({}, {err}));
  b.insert_method("S", std::nullopt, "Read", true, m.sign({bytes}, {m.int_(), err}));
  // Differs from Read only in case and must keep a key of its own.
  b.insert_method("S", std::nullopt, "read", true, m.sign({bytes}, {m.int_(), err}));
  // The slice counts as one parameter whatever its flag, which gives Sum/1/1.
  b.insert_method("S", std::nullopt, "Sum", false, m.sign({m.slice(m.int_(), true)}, {m.int_()}));
  b.insert_ty("A", decl(t, m.int_()));
  b.insert_method("A", std::nullopt, "Close", true, m.sign({}, {err}));
  b.insert_ty("Reader", decl(t, m.intfc({}, {{"Read", m.sign({bytes}, {m.int_(), err})}})));
  // Only its own method: the embedded Reader and the term add nothing.
  b.insert_ty("RW", decl(t, m.intfc({reader, t.mk_ty(go_ty::TyData::Tilde{m.int_()})},
                                    {{"Write", m.sign({bytes}, {m.int_(), err})}})));
  b.insert_ty("OnlyEmbeds", decl(t, m.intfc({reader}, {})));
  // Methods of a receiver name without a type entry are never visited.
  b.insert_method("Gone", std::nullopt, "Close", false, m.sign({}, {err}));
  // `t` and `m` refer to the table inside `b`, so everything must be interned before the builder
  // is moved away.
  return go_ty::freeze(std::move(b));
}

// Methods of concrete types and of interfaces go to separate maps: Read/1/2 lists S in one and
// Reader in the other. A package without declarations still gives an index, with both maps empty.
TEST(MethodIdx, Shapes) {
  MethodIdx idx = MethodIdx::build(methods_stub());
  EXPECT_EQ(*idx.pack, kPid);
  EXPECT_EQ(shapes(idx.methods), (std::map<std::string, std::vector<std::string>>{
                                     {"Close/0/1", {"A", "S"}},
                                     {"Read/1/2", {"S"}},
                                     {"read/1/2", {"S"}},
                                     {"Sum/1/1", {"S"}},
                                 }));
  EXPECT_EQ(shapes(idx.intfc_methods), (std::map<std::string, std::vector<std::string>>{
                                           {"Read/1/2", {"Reader"}},
                                           {"Write/1/2", {"RW"}},
                                       }));
  EXPECT_TRUE(idx.methods.contains(MethodKey{"Close", 0, 1}));
  // The result count is part of the key, so Close without results misses the entry for Close with
  // one.
  EXPECT_FALSE(idx.methods.contains(MethodKey{"Close", 0, 0}));

  MethodIdx empty = MethodIdx::build(go_ty::testing::empty_stub("q", "example.com/q"));
  EXPECT_TRUE(empty.methods.empty());
  EXPECT_TRUE(empty.intfc_methods.empty());
}

// The interface-method payload as the project's versioned multimap stores it: a shape finds the
// packages that list it and, in each, the interface names.
TEST(MethodIdx, ThroughTheVersionedIndex) {
  using Pack = vdata::Shared<GoPackId>;
  using Idx = vdata::VOwnerIdx<MethodKey, MethodMap, Pack>;
  MethodIdx built = MethodIdx::build(methods_stub());
  vdata::VData vd;
  Idx idx(vd.reader());
  {
    // The write lasts as long as `w`; the block ends it before the view below is taken.
    auto w = vd.begin_write();
    idx.set_owner(Pack(built.pack), std::move(built.intfc_methods));
  }
  // Only Reader is found: RW embeds Reader but does not declare Read itself.
  auto found = idx.view().owner_entries(MethodKey{"Read", 1, 2});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0].first, kPid);
  EXPECT_EQ(found[0].second, std::vector<std::string>{"Reader"});
  EXPECT_TRUE(idx.view().owner_entries(MethodKey{"Read", 1, 1}).empty());
  // Close exists only among the methods of concrete types, and that map was not stored.
  EXPECT_TRUE(idx.view().owner_entries(MethodKey{"Close", 0, 1}).empty());
}

// Each declaration is one case of what counts as embedding. A key names the embedded type with
// pointers and type arguments stripped, and its list names the embedding types. Plain fields,
// embedded type parameters, `~` terms, definitions from another named type and aliases must leave
// no key.
TEST(TyEmbIdx, Embedders) {
  const GoPackId other{"example.com/o", go_lang::GoPackKind::Prod};
  go_ty::StubBuilder b("p", kPid);
  TyTable& t = b.table_mut();
  Mk m{t};
  const TyId own_b = m.named(kPid.path, "B");
  const TyId list = m.named(other.path, "List");
  // Gives two keys, B and, through the pointer, P. The field `x` is not embedded, so X gets none.
  b.insert_ty("A", decl(t, m.strct({{"B", own_b, true},
                                    {"P", m.ptr(m.named(other.path, "P")), true},
                                    {"x", m.named(other.path, "X"), false}})));
  b.insert_ty("C", decl(t, m.strct({{"B", own_b, true}})));
  b.insert_ty("I",
              decl(t, m.intfc({m.named(other.path, "J"), t.mk_ty(go_ty::TyData::Tilde{m.int_()}),
                               m.named(other.path, "J")},
                              {})));
  // List[int] here and *List[int] in M are both filed under the generic List, giving {"L", "M"}.
  b.insert_ty("L", decl(t, m.strct({{"List", m.inst(list, {m.int_()}), true}})));
  b.insert_ty("M", decl(t, m.strct({{"List", m.ptr(m.inst(list, {m.int_()})), true}})));
  // The embedded T is G's own type parameter, not a declared type, so there is nothing to key it
  // by.
  b.insert_ty("G", decl(t, m.strct({{"T", m.tv("T"), true}}), {{"T", std::nullopt}}));
  b.insert_ty("Q",
              decl(t, m.strct({{"T", m.named(kPid.path, "T", go_lang::GoPackKind::Test), true}})));
  // N is defined from X but embeds nothing. With the plain field in A this is why the lookup of X
  // below finds nothing.
  b.insert_ty("N", decl(t, m.named(other.path, "X")));
  // The struct behind an alias embeds Z, but aliases are not indexed, so Z must not appear.
  b.add_alias("Al", m.strct({{"Z", m.named(other.path, "Z"), true}}));
  auto stub = go_ty::freeze(std::move(b));

  TyEmbIdx idx = TyEmbIdx::build(stub);
  EXPECT_EQ(embs(idx), (std::map<std::string, std::vector<std::string>>{
                           {"example.com/p.B", {"A", "C"}},
                           {"example.com/o.P", {"A"}},
                           {"example.com/o.J", {"I", "I"}},
                           {"example.com/o.List", {"L", "M"}},
                           {"example.com/p (test).T", {"Q"}},
                       }));
  // The test variant of a package is another package.
  EXPECT_EQ(idx.find(TyKey{kPid, "T"}), nullptr);

  auto pack = std::make_shared<const GoPackId>(kPid);
  auto got = ty_embedders(&idx.embedders, TyKey{other, "P"}, pack);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, pack);
  EXPECT_EQ(got->second, std::vector<std::string>{"A"});
  EXPECT_FALSE(ty_embedders(&idx.embedders, TyKey{other, "X"}, pack));
  // A null map stands for a package without an index and gives nothing, just as a missing key
  // does.
  EXPECT_FALSE(ty_embedders(nullptr, TyKey{other, "P"}, pack));
  TyEmbIdx none = TyEmbIdx::build(go_ty::testing::empty_stub("q", "example.com/q"));
  EXPECT_TRUE(none.embedders.empty());
  EXPECT_FALSE(ty_embedders(&none.embedders, TyKey{other, "P"}, pack));
}

// The payload as the project's versioned embedding index stores it: readers of a version see
// the package's embedders from the write at that version until the package is removed.
TEST(TyEmbIdx, ThroughTheVersionedIndex) {
  using Pack = vdata::Shared<GoPackId>;
  using Idx = vdata::VOwnerIdx<TyKey, TyEmbIdx::Map, Pack>;
  go_ty::StubBuilder b("p", kPid);
  Mk m{b.table_mut()};
  b.insert_ty("A", decl(b.table_mut(), m.strct({{"B", m.named("example.com/o", "B"), true}})));
  TyEmbIdx built = TyEmbIdx::build(go_ty::freeze(std::move(b)));
  const TyKey key{{"example.com/o", go_lang::GoPackKind::Prod}, "B"};

  vdata::VData vd;
  Idx idx(vd.reader());
  const Pack pack = Pack::make(kPid);
  {
    auto w = vd.begin_write();
    idx.set_owner(pack, std::move(built.embedders));
  }
  // Taken between the two writes, so it keeps naming the version in which the package still owns
  // its entries.
  const vdata::VSnapshot written = vd.snapshot();
  {
    auto w = vd.begin_write();
    // The owner is found by the value of its id; the shared `pack` used for the write is not
    // needed.
    idx.remove_owner(kPid);
  }
  const vdata::VSnapshot removed = vd.snapshot();

  // Read after the removal on purpose: the older version must still answer, while the same key in
  // `removed` gives nothing.
  auto before = get_ty_embedders(idx.view(written), key, pack);
  ASSERT_TRUE(before);
  EXPECT_EQ(*before->first, kPid);
  EXPECT_EQ(before->second, std::vector<std::string>{"A"});
  EXPECT_EQ(idx.view(written).owners_with_key(key).size(), 1u);
  EXPECT_FALSE(get_ty_embedders(idx.view(written), TyKey{key.pack, "C"}, pack));
  EXPECT_FALSE(get_ty_embedders(idx.view(removed), key, pack));
  EXPECT_TRUE(idx.view(removed).owners_with_key(key).empty());
}

// The stub at position 2 is the only one with methods, so a record that landed in another slot
// shows up in the id checks and in the emptiness check.
TEST(StubIdxs, RecordsKeepTheOrderOfTheStubs) {
  std::vector<std::shared_ptr<const go_ty::Stub>> stubs;
  for (int i = 0; i < 5; ++i)
    stubs.push_back(i == 2 ? methods_stub()
                           : go_ty::testing::empty_stub("q", "example.com/q" + std::to_string(i)));
  auto records = build_stub_idx_records(stubs);
  ASSERT_EQ(records.size(), stubs.size());
  for (std::size_t i = 0; i < stubs.size(); ++i) {
    EXPECT_EQ(records[i].id, stubs[i]->pack_id());
    EXPECT_EQ(*records[i].methods.pack, stubs[i]->pack_id());
    ASSERT_TRUE(records[i].ty_emb);
    EXPECT_EQ(records[i].methods.methods.empty(), i != 2);
  }
  // The two interface shapes are Read/1/2 and Write/1/2.
  EXPECT_EQ(shapes(records[2].methods.intfc_methods).size(), 2u);
  EXPECT_FATAL_PREFIX(build_stub_idxs(nullptr), "build_stub_idxs:");
}

}  // namespace
}  // namespace stub_idxs_tests
}  // namespace qelvish::go_proj
