#pragma once
// The versioned hash map's class, with the sharded table only declared: a header can hold maps
// without pulling in the concurrent table. Reading or writing a map's contents needs
// hash_map.hpp, which adds the table.

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/vdata/core.hpp"
#include "core/vdata/hash_map_view.hpp"
#include "core/vdata/history.hpp"
#include "core/vdata/shard_fwd.hpp"

namespace qelvish::vdata {

namespace detail {
inline void check_same_vdata(const VDataReader& r, const VSnapshot& s) {
  QELVISH_ASSERT(s.valid(), "vdata: read through an empty snapshot");
  QELVISH_ASSERT(s.origin() == r.origin(), "vdata: snapshot of another VData");
}

// What every versioned map holds: the reader of its VData and its contents behind a shared
// handle, from which pinned views are made.
template <class Contents>
class VMapBase {
 public:
  // The reader of the map's VData, for snapshots.
  const VDataReader& reader() const { return vdata_; }
  // A shared handle to the contents, for pinned reads.
  std::shared_ptr<const Contents> contents() const { return map_; }

 protected:
  explicit VMapBase(VDataReader vdata)
      : vdata_(std::move(vdata)), map_(std::make_shared<Contents>()) {}
  template <class View>
  View pinned_now() const {
    return View(map_, vdata_.snapshot());
  }
  template <class View>
  View pinned_at(const VSnapshot& s) const {
    check_same_vdata(vdata_, s);
    return View(map_, s);
  }

  VDataReader vdata_;
  std::shared_ptr<Contents> map_;
};
}  // namespace detail

template <class K, class V, class Hash, class Eq, class Locks>
class VHashMap : public detail::VMapBase<ShardedMap<K, History<V>, Hash, Eq, Locks>> {
  using Base = detail::VMapBase<ShardedMap<K, History<V>, Hash, Eq, Locks>>;
  using Base::map_;
  using Base::vdata_;

 public:
  using Contents = ShardedMap<K, History<V>, Hash, Eq, Locks>;

  // Reads of a map's contents at a given version; any thread. The version must be pinned by a
  // live snapshot of the map's VData (View does that).
  static std::optional<V> get(const Contents& c, const auto& k, Version v) {
    return c.read(k, [&](const History<V>* h) -> std::optional<V> {
      if (!h) return std::nullopt;
      const V* x = h->get(v);
      return x ? std::optional<V>(*x) : std::nullopt;
    });
  }
  static std::vector<K> keys_at(const Contents& c, Version v) {
    std::vector<K> out;
    c.for_each([&](const K& k, const History<V>& h) {
      if (h.get(v)) out.push_back(k);
    });
    return out;
  }
  static std::vector<V> values_at(const Contents& c, Version v) {
    std::vector<V> out;
    c.for_each([&](const K&, const History<V>& h) {
      if (const V* x = h.get(v)) out.push_back(*x);
    });
    return out;
  }

  // A pinned read (hash_map_view.hpp).
  using View = VHashMapView<K, V, Hash, Eq, Locks>;

  explicit VHashMap(VDataReader vdata) : Base(std::move(vdata)) {}
  VHashMap(VHashMap&&) = default;
  VHashMap& operator=(VHashMap&&) = default;

  // A view pinned at the current version.
  View view() const { return this->template pinned_now<View>(); }
  // A view at the version of a snapshot of the same VData (the snapshot is copied).
  View view(const VSnapshot& s) const { return this->template pinned_at<View>(s); }

  // Records x as k's value at the current version. Needs an open write scope.
  void insert(K k, V x) {
    vdata_.check_writing("VHashMap::insert");
    const Version c = vdata_.version();
    map_->write(k, [&](auto& table, auto it) {
      if (it == table.end()) it = table.try_emplace(k).first;
      it->second.push(c, std::optional<V>(std::move(x)));
    });
    gc_queue_.emplace_back(std::move(k), c);
  }

  // Records that k has no value from the current version on, when it has one now. Needs an
  // open write scope.
  void remove(const auto& k) {
    vdata_.check_writing("VHashMap::remove");
    const Version c = vdata_.version();
    map_->write(k, [&](auto& table, auto it) {
      if (it == table.end() || !it->second.get(c)) return;
      it->second.push(c, std::nullopt);
      gc_queue_.emplace_back(it->first, c);
    });
  }

  // Whether k has a value at the current version (state thread).
  bool contains(const auto& k) const { return get(*map_, k, vdata_.version()).has_value(); }

  // k's value at the current version (state thread).
  std::optional<V> get_current(const auto& k) const { return get(*map_, k, vdata_.version()); }

  // Prunes every key written at a version up to b to what readers at b or later can see, and
  // drops keys left with no history. b comes from VData::gc of the map's VData.
  void gc(Version b) {
    while (!gc_queue_.empty() && gc_queue_.front().second <= b) {
      K k = std::move(gc_queue_.front().first);
      gc_queue_.pop_front();
      map_->write(k, [&](auto& table, auto it) {
        if (it == table.end()) return;
        it->second.gc(b);
        if (it->second.is_empty()) table.erase(it);
      });
    }
  }

  // The pending collection work: (key, version) per recorded write, oldest first.
  const std::deque<std::pair<K, Version>>& gc_queue() const { return gc_queue_; }

  // The history of k (state thread; for tests): runs f(const History<V>*).
  template <class F>
  decltype(auto) with_history(const auto& k, F&& f) const {
    return map_->read(k, std::forward<F>(f));
  }

  // Number of keys held, whatever their value (tests, statistics).
  size_t tracked_keys() const { return map_->entries(); }

 private:
  std::deque<std::pair<K, Version>> gc_queue_;
};

}  // namespace qelvish::vdata
