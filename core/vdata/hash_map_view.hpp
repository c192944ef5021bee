#pragma once
// The pinned view of a versioned hash map (VHashMap<...>::View), declared apart from the map and
// its sharded table: a snapshot of several maps can be held and passed around by code that
// never reads them. Reading through a view needs hash_map.hpp.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/vdata/core.hpp"
#include "core/vdata/history.hpp"
#include "core/vdata/shard_fwd.hpp"

namespace qelvish::vdata {

template <class K, class V, class Hash = VHash, class Eq = VEq, class Locks = SlotShardLocks>
class VHashMap;

namespace detail {
// A snapshot together with a shared handle to a map's contents: reads at the snapshot's version
// stay valid (and keep answering as at that version) after the map itself is gone.
template <class Contents>
class PinnedContents {
 public:
  PinnedContents() = default;
  PinnedContents(std::shared_ptr<const Contents> c, VSnapshot s)
      : c_(std::move(c)), snap_(std::move(s)) {}
  Version version() const { return snap_.version(); }
  const VSnapshot& snapshot() const { return snap_; }
  // The identity of the contents read (the same for every view of one map).
  const void* contents_id() const { return c_.get(); }

 protected:
  std::shared_ptr<const Contents> c_;
  VSnapshot snap_;
};

}  // namespace detail

// A pinned read: a snapshot together with a shared handle to the contents. Stays valid (and
// keeps answering as at its version) after the map itself is gone.
template <class K, class V, class Hash = VHash, class Eq = VEq, class Locks = SlotShardLocks>
class VHashMapView : public detail::PinnedContents<ShardedMap<K, History<V>, Hash, Eq, Locks>> {
  using Contents = ShardedMap<K, History<V>, Hash, Eq, Locks>;
  using Map = VHashMap<K, V, Hash, Eq, Locks>;
  using detail::PinnedContents<Contents>::c_;
  using detail::PinnedContents<Contents>::snap_;

 public:
  using detail::PinnedContents<Contents>::PinnedContents;
  std::optional<V> get(const auto& k) const { return Map::get(*c_, k, snap_.version()); }
  bool contains(const auto& k) const { return get(k).has_value(); }
  std::vector<K> keys() const { return Map::keys_at(*c_, snap_.version()); }
  std::vector<V> values() const { return Map::values_at(*c_, snap_.version()); }
};

}  // namespace qelvish::vdata
