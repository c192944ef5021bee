/*
 * Exercises `VOwnerIdx`, which holds a container of keys per owner and, in reverse, the owners
 * listed under a key, both readable at past versions. Tests change the index while a write scope
 * of their `VData` is open, and read it back through views, some of them on snapshots taken
 * between the writes. Results are sorted before comparison, since the containers are hashed and
 * have no fixed order. Where a view can't show the difference, the tests look at the histories and
 * collection queues of `by_key` and `by_owner` directly.
 */
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include "core/vdata/owner_idx.hpp"
#include "core/vdata/tests/test_util.hpp"

namespace qelvish::vdata {
namespace {

using testing::sorted;
using testing::write_at;

// A package identity as the project uses it: path and kind, hashed by content.
struct PackId {
  std::string path;
  std::uint8_t kind = 0;
  bool operator==(const PackId&) const = default;
  template <class H>
  friend H AbslHashValue(H h, const PackId& p) {
    // Combines the same two fields that equality compares, so equal identities hash alike and the
    // same path with another kind is a separate owner.
    return H::combine(std::move(h), p.path, p.kind);
  }
};
using Pack = Shared<PackId>;
Pack pack(std::string path, std::uint8_t kind = 0) {
  return Pack::make(PackId{std::move(path), kind});
}

using Names = absl::flat_hash_set<std::string>;
using NameIdx = VOwnerIdx<std::string, Names, Pack>;
using Imports = absl::flat_hash_map<std::string, std::uint64_t>;
using ImportIdx = VOwnerIdx<std::string, Imports, Pack>;

// Gives the paths alone, so two owners that differ just in kind would show up as the same path
// twice.
std::vector<std::string> owners(const NameIdx::View& v, const std::string& key) {
  std::vector<std::string> out;
  for (const Pack& p : v.owners_with_key(key)) out.push_back(p->path);
  return sorted(out);
}

std::vector<std::string> keys_of(const NameIdx::View& v, const PackId& p) {
  auto c = v.container(p);
  if (!c) return {"<none>"};
  return sorted(std::vector<std::string>(c->begin(), c->end()));
}

// The index invariant at one version: the keys listing an owner in by_key are exactly the keys
// of its container in by_owner.
void check_consistent(const NameIdx& idx, const VSnapshot& s,
                      const std::vector<std::string>& all_keys,
                      const std::vector<PackId>& all_owners) {
  // `all_keys` has to name every key the given owners hold at this version: a held key left out of
  // it would appear in `held` but not in `listed` and fail the comparison.
  auto v = idx.view(s);
  for (const auto& p : all_owners) {
    std::vector<std::string> listed;
    for (const auto& k : all_keys)
      if (v.by_key().contains_at(k, p)) listed.push_back(k);
    auto c = v.container(p);
    std::vector<std::string> held =
        c ? sorted(std::vector<std::string>(c->begin(), c->end())) : std::vector<std::string>{};
    EXPECT_EQ(sorted(listed), held) << p.path << " at " << s.version();
  }
}

using S = std::vector<std::string>;

TEST(VOwnerIdx, SetReplaceAndRemove) {
  VData vd;
  NameIdx idx(vd.reader());
  std::vector<VSnapshot> snaps;
  { auto w = write_at(vd, 3); }
  snaps.push_back(vd.snapshot());  // 3
  {
    auto w = vd.begin_write();  // 4
    idx.set_owner(pack("p"), Names{"a", "b"});
  }
  snaps.push_back(vd.snapshot());
  {
    // A version in which the index isn't touched, so the history of "p" has a gap between 4 and 6.
    auto w = vd.begin_write();  // 5
  }
  {
    auto w = vd.begin_write();  // 6
    // Replacing {a, b} by {b, c} has to withdraw "a", keep "b" and add "c".
    idx.set_owner(pack("p"), Names{"b", "c"});
  }
  snaps.push_back(vd.snapshot());
  {
    auto w = vd.begin_write();  // 7
    idx.remove_owner(PackId{"p", 0});
  }
  snaps.push_back(vd.snapshot());

  // The views are opened after the last write, so the older ones show that later changes don't
  // leak into earlier versions.
  auto v3 = idx.view(snaps[0]), v4 = idx.view(snaps[1]), v6 = idx.view(snaps[2]),
       v7 = idx.view(snaps[3]);
  EXPECT_EQ(owners(v3, "a"), S{});
  EXPECT_EQ(keys_of(v3, {"p", 0}), S{"<none>"});
  EXPECT_EQ(owners(v4, "a"), S{"p"});
  EXPECT_EQ(owners(v4, "b"), S{"p"});
  EXPECT_EQ(owners(v6, "a"), S{});
  EXPECT_EQ(owners(v6, "b"), S{"p"});
  EXPECT_EQ(owners(v6, "c"), S{"p"});
  EXPECT_EQ(keys_of(v6, {"p", 0}), (S{"b", "c"}));
  EXPECT_EQ(owners(v7, "b"), S{});
  EXPECT_EQ(keys_of(v7, {"p", 0}), S{"<none>"});
  EXPECT_EQ(keys_of(v7, {"p", 1}), S{"<none>"});  // kind is part of the identity
  for (const auto& s : snaps) check_consistent(idx, s, {"a", "b", "c"}, {{"p", 0}});

  // Withdrawing an owner with no container (again, or never set) records nothing.
  auto w = vd.begin_write();
  size_t q1 = idx.by_key().gc_queue().size(), q2 = idx.by_owner().gc_queue().size();
  idx.remove_owner(PackId{"p", 0});
  idx.remove_owner(PackId{"never", 0});
  EXPECT_EQ(idx.by_key().gc_queue().size(), q1);
  EXPECT_EQ(idx.by_owner().gc_queue().size(), q2);
}

TEST(VOwnerIdx, ApplyBatches) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Names>> before;
    std::vector<PackId> removed;
    std::vector<std::pair<std::string, Names>> updates;
    std::vector<std::pair<std::string, S>> want;  // per owner, its keys afterwards (or <none>)
  } cases[] = {
      {"removed and updated: new container wins",
       {{"p", {"a"}}},
       {{"p", 0}},
       {{"p", {"b"}}},
       {{"p", {"b"}}}},
      {"twice in the update list: later wins",
       {},
       {},
       {{"p", {"a", "b"}}, {"p", {"b", "c"}}},
       {{"p", {"b", "c"}}}},
      {"removal only",
       {{"p", {"a"}}, {"q", {"a"}}},
       {{"p", 0}},
       {},
       {{"p", {"<none>"}}, {"q", {"a"}}}},
      {"empty container is a container", {{"p", {"a"}}}, {}, {{"p", {}}}, {{"p", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VData vd;
    NameIdx idx(vd.reader());
    {
      auto w = vd.begin_write();
      for (const auto& [p, n] : c.before) idx.set_owner(pack(p), n);
    }
    // Taken between the two scopes, so that the state before the batch can be checked again once
    // the batch is in.
    auto before = vd.snapshot();
    {
      auto w = vd.begin_write();
      std::vector<std::pair<Pack, Names>> ups;
      for (const auto& [p, n] : c.updates) ups.emplace_back(pack(p), n);
      // Removals and updates go in together within one scope, so an owner named in both, or twice
      // among the updates, is settled at a single version.
      idx.apply(c.removed, std::move(ups));
    }
    auto v = idx.view();
    std::vector<PackId> owners_seen;
    for (const auto& [p, keys] : c.want) {
      EXPECT_EQ(keys_of(v, {p, 0}), keys) << p;
      owners_seen.push_back({p, 0});
    }
    check_consistent(idx, vd.snapshot(), {"a", "b", "c"}, owners_seen);
    check_consistent(idx, before, {"a", "b", "c"}, owners_seen);
    // Every pair has at most one history entry at the update's version.
    for (const auto& k : {"a", "b", "c"})
      idx.by_key().with_history(k, PackId{"p", 0}, [&](const History<Unit>* h) {
        // Versions in a history don't decrease, so it's enough that the entry before the last is
        // older than the current version. In the case that updates "p" twice, "a" is gained and
        // lost within one version and may leave no more than one entry there.
        if (h && h->size() > 1) {
          EXPECT_LT(h->entry(h->size() - 2).version, vd.version()) << k;
        }
      });
  }
}

// Setting an equal container again at the same version must leave one entry per history, and that
// entry must be a value. Withdrawing the old keys after adding the new ones would turn "a" into a
// removal.
TEST(VOwnerIdx, SameContainerTwiceAtOneVersion) {
  VData vd;
  NameIdx idx(vd.reader());
  auto w = vd.begin_write();
  idx.set_owner(pack("p"), Names{"a"});
  idx.set_owner(pack("p"), Names{"a"});
  idx.by_key().with_history("a", PackId{"p", 0}, [](const History<Unit>* h) {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size(), 1u);
    EXPECT_TRUE(h->entry(0).value.has_value());
  });
  idx.by_owner().with_history(PackId{"p", 0}, [](const History<std::shared_ptr<const Names>>* h) {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size(), 1u);
  });
}

TEST(VOwnerIdx, OwnerEntriesCopyTheDatum) {
  VData vd;
  ImportIdx idx(vd.reader());
  {
    auto w = vd.begin_write();
    idx.set_owner(pack("a"), Imports{{"fmt", 1}, {"os", 2}});
    idx.set_owner(pack("b"), Imports{{"fmt", 7}});
  }
  // Opened before "b" is replaced, so it must go on giving 7 for "fmt" after the second write.
  auto v1 = idx.view();
  {
    auto w = vd.begin_write();
    idx.set_owner(pack("b"), Imports{{"os", 9}});
  }
  auto entries = [](const ImportIdx::View& v, const std::string& path) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (auto& [p, d] : v.owner_entries(path)) out.emplace_back(p->path, d);
    return sorted(out);
  };
  using R = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(entries(v1, "fmt"), (R{{"a", 1}, {"b", 7}}));
  EXPECT_EQ(entries(v1, "os"), (R{{"a", 2}}));
  EXPECT_EQ(entries(v1, "net"), R{});
  // The same queries at the newer version: "b" has left "fmt" and joined "os" with its own number,
  // 9.
  auto v2 = idx.view();
  EXPECT_EQ(entries(v2, "fmt"), (R{{"a", 1}}));
  EXPECT_EQ(entries(v2, "os"), (R{{"a", 2}, {"b", 9}}));
}

// Keys built from several fields (a method's name and shape) with a list per key.
TEST(VOwnerIdx, TupleKeysWithLists) {
  using Shape = std::tuple<std::string, std::uint16_t, std::uint16_t>;
  using Methods = absl::flat_hash_map<Shape, std::vector<int>>;
  VData vd;
  VOwnerIdx<Shape, Methods, Pack> idx(vd.reader());
  {
    auto w = vd.begin_write();
    idx.set_owner(pack("a"), Methods{{{"Read", 1, 2}, {1, 2}}, {{"Close", 0, 1}, {3}}});
    idx.set_owner(pack("b"), Methods{{{"Read", 1, 2}, {4}}});
  }
  // The view is a temporary that is gone by the next statement, so the entries have to remain
  // usable without it.
  auto got = idx.view().owner_entries(Shape{"Read", 1, 2});
  std::vector<std::pair<std::string, std::vector<int>>> flat;
  for (auto& [p, list] : got) flat.emplace_back(p->path, list);
  EXPECT_EQ(sorted(flat),
            (std::vector<std::pair<std::string, std::vector<int>>>{{"a", {1, 2}}, {"b", {4}}}));
  // One differing field makes another key: ("Read", 2, 2) has no owners although ("Read", 1, 2)
  // has two.
  EXPECT_TRUE(idx.view().owner_entries(Shape{"Read", 2, 2}).empty());
}

// A withdrawn package leaves both maps at the first collection whose bound passes the
// withdrawal; keys another package still contributes stay.
TEST(VOwnerIdx, CollectionDropsWithdrawnOwners) {
  VData vd;
  NameIdx idx(vd.reader());
  {
    auto w = vd.begin_write();
    idx.set_owner(pack("p"), Names{"a", "shared"});
    idx.set_owner(pack("q"), Names{"shared"});
  }
  {
    auto w = vd.begin_write();
    idx.remove_owner(PackId{"p", 0});
  }
  // The snapshot stays alive at version 2, the version of the withdrawal, while the empty scope
  // after it moves on to 3. The bound expected from `vd.gc()` is therefore 2.
  std::optional<VSnapshot> pin = vd.snapshot();
  { auto w = vd.begin_write(); }
  auto b = vd.gc();
  ASSERT_EQ(b, std::optional<Version>(2));
  // `vd.gc()` gives the bound, and the index has to be pruned with it in a separate call.
  idx.gc(*b);
  // Left over are "q" as the one owner and "shared" as the one key; "a" had no other owner than
  // "p".
  EXPECT_EQ(idx.by_owner().tracked_keys(), 1u);
  EXPECT_EQ(idx.by_key().tracked_keys(), 1u);
  EXPECT_EQ(owners(idx.view(*pin), "shared"), S{"q"});
  // Work queued at or below the bound must be used up by the collection, so what is still queued
  // lies above it.
  for (const auto& [k, val, w] : idx.by_key().gc_queue()) EXPECT_GT(w, *b);
  for (const auto& [k, w] : idx.by_owner().gc_queue()) EXPECT_GT(w, *b);
  // The key "shared" survives through "q", but its history for "p" must be gone altogether, not
  // kept as a removal.
  idx.by_key().with_history("shared", PackId{"p", 0},
                            [](const History<Unit>* h) { EXPECT_EQ(h, nullptr); });
}

}  // namespace
}  // namespace qelvish::vdata
