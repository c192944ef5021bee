#pragma once
// A versioned hash multimap: a key maps to a set of values, and whether a value belongs to a
// key is recorded per version (a presence History per pair). Same writer, reader and collection
// scheme as VHashMap.

#include <deque>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/core/base/fatal.hpp"
#include "core/vdata/core.hpp"
#include "core/vdata/hash_map.hpp"
#include "core/vdata/history.hpp"
#include "core/vdata/shard.hpp"

namespace qelvish::vdata {

template <class K, class V, class Hash = VHash, class Eq = VEq, class Locks = SlotShardLocks>
class VHashMMap
    : public detail::VMapBase<
          ShardedMap<K, absl::flat_hash_map<V, History<Unit>, Hash, Eq>, Hash, Eq, Locks>> {
  using Base = detail::VMapBase<
      ShardedMap<K, absl::flat_hash_map<V, History<Unit>, Hash, Eq>, Hash, Eq, Locks>>;
  using Base::map_;
  using Base::vdata_;

 public:
  using ValueTable = absl::flat_hash_map<V, History<Unit>, Hash, Eq>;
  using Contents = ShardedMap<K, ValueTable, Hash, Eq, Locks>;

  // The values present under k at version v, in no defined order; any thread, at a version
  // pinned by a live snapshot.
  static std::vector<V> get_vec(const Contents& c, const auto& k, Version v) {
    return c.read(k, [&](const ValueTable* t) {
      std::vector<V> out;
      if (!t) return out;
      for (const auto& [val, h] : *t)
        if (h.get(v)) out.push_back(val);
      return out;
    });
  }
  // Whether (k, val) is present at version v.
  static bool contains_at(const Contents& c, const auto& k, const auto& val, Version v) {
    return c.read(k, [&](const ValueTable* t) {
      if (!t) return false;
      auto it = t->find(val);
      return it != t->end() && it->second.get(v) != nullptr;
    });
  }

  // A pinned read, as VHashMap::View.
  class View : public detail::PinnedContents<Contents> {
    using detail::PinnedContents<Contents>::c_;
    using detail::PinnedContents<Contents>::snap_;

   public:
    using detail::PinnedContents<Contents>::PinnedContents;
    std::vector<V> get_vec(const auto& k) const {
      return VHashMMap::get_vec(*c_, k, snap_.version());
    }
    bool contains_at(const auto& k, const auto& val) const {
      return VHashMMap::contains_at(*c_, k, val, snap_.version());
    }
  };

  explicit VHashMMap(VDataReader vdata) : Base(std::move(vdata)) {}
  VHashMMap(VHashMMap&&) = default;
  VHashMMap& operator=(VHashMMap&&) = default;

  View view() const { return this->template pinned_now<View>(); }
  View view(const VSnapshot& s) const { return this->template pinned_at<View>(s); }

  // Records (k, val) as present at the current version. Needs an open write scope.
  void insert(K k, V val) {
    vdata_.check_writing("VHashMMap::insert");
    const Version c = vdata_.version();
    map_->write(k, [&](auto& table, auto it) {
      if (it == table.end()) it = table.try_emplace(k).first;
      auto vit = it->second.find(val);
      if (vit == it->second.end()) vit = it->second.try_emplace(val).first;
      vit->second.push(c, Unit{});
    });
    gc_queue_.emplace_back(std::move(k), std::move(val), c);
  }

  // Records (k, val) as absent at the current version, when it is present there. Needs an open
  // write scope.
  void remove(const auto& k, const auto& val) {
    vdata_.check_writing("VHashMMap::remove");
    const Version c = vdata_.version();
    map_->write(k, [&](auto& table, auto it) {
      if (it == table.end()) return;
      auto vit = it->second.find(val);
      if (vit == it->second.end() || !vit->second.get(c)) return;
      vit->second.push(c, std::nullopt);
      gc_queue_.emplace_back(it->first, vit->first, c);
    });
  }

  // Current-version reads (state thread).
  std::vector<V> get_vec_current(const auto& k) const {
    return get_vec(*map_, k, vdata_.version());
  }
  bool contains_current(const auto& k, const auto& val) const {
    return contains_at(*map_, k, val, vdata_.version());
  }

  // Prunes every pair written at a version up to b; drops pairs left with no history and keys
  // left with no values.
  void gc(Version b) {
    while (!gc_queue_.empty() && std::get<2>(gc_queue_.front()) <= b) {
      auto [k, val, w] = std::move(gc_queue_.front());
      gc_queue_.pop_front();
      map_->write(k, [&](auto& table, auto it) {
        if (it == table.end()) return;
        ValueTable& vt = it->second;
        auto vit = vt.find(val);
        if (vit != vt.end()) {
          vit->second.gc(b);
          if (vit->second.is_empty()) vt.erase(vit);
        }
        if (vt.empty()) table.erase(it);
      });
    }
  }

  const std::deque<std::tuple<K, V, Version>>& gc_queue() const { return gc_queue_; }

  // The presence history of (k, val) (tests): runs f(const History<Unit>*).
  template <class F>
  decltype(auto) with_history(const auto& k, const auto& val, F&& f) const {
    return map_->read(k, [&](const ValueTable* t) {
      const History<Unit>* h = nullptr;
      if (t) {
        auto it = t->find(val);
        if (it != t->end()) h = &it->second;
      }
      return f(h);
    });
  }

  // Number of keys held (tests, statistics).
  size_t tracked_keys() const { return map_->entries(); }

 private:
  std::deque<std::tuple<K, V, Version>> gc_queue_;
};

}  // namespace qelvish::vdata
