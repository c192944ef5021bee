#pragma once
// An owner-keyed versioned index: owners (packages) contribute containers of keys; at any pinned
// version it answers which keys an owner contributes and which owners contribute a key.
//
// `by_owner` maps each owner to the shared, never-changed container of its keys; `by_key` maps
// each key to the owners whose container holds it. Both record the versions of one VData, and
// every write keeps them consistent: at every readable version the keys present for an owner in
// `by_key` are exactly the keys of its container in `by_owner`.
//
// The container C is a hash set of K or a hash map from K to a datum. The owner type O is a
// handle hashed and compared by content (normally Shared<T>); operations that take a borrowed
// owner accept anything comparable with it (a bare T for Shared<T>).

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/vdata/core.hpp"
#include "core/vdata/hash_map.hpp"
#include "core/vdata/hash_mmap.hpp"

namespace qelvish::vdata {

namespace detail {
template <class C>
concept KeyedByMap = requires {
  typename C::mapped_type;
};

template <class C>
const auto& container_key(const typename C::value_type& e) {
  if constexpr (KeyedByMap<C>)
    return e.first;
  else
    return e;
}
}  // namespace detail

template <class K, class C, class O>
class VOwnerIdx {
 public:
  using ByKey = VHashMMap<K, O>;
  using ByOwner = VHashMap<O, std::shared_ptr<const C>>;

  // Both maps pinned at one snapshot.
  class View {
   public:
    View() = default;
    View(typename ByKey::View k, typename ByOwner::View o)
        : by_key_(std::move(k)), by_owner_(std::move(o)) {}

    // The owners whose container holds k at the pinned version, each with a copy of the datum
    // its container stores for k (map containers only).
    auto owner_entries(const K& k) const requires detail::KeyedByMap<C> {
      std::vector<std::pair<O, typename C::mapped_type>> out;
      for (O& o : by_key_.get_vec(k)) {
        auto cont = by_owner_.get(o);
        if (!cont || !*cont) continue;
        auto it = (*cont)->find(k);
        if (it == (*cont)->end()) continue;
        out.emplace_back(std::move(o), it->second);
      }
      return out;
    }

    // The owners whose container holds k at the pinned version.
    std::vector<O> owners_with_key(const K& k) const {
      std::vector<O> out;
      for (O& o : by_key_.get_vec(k)) {
        auto cont = by_owner_.get(o);
        if (!cont || !*cont || !(*cont)->contains(k)) continue;
        out.push_back(std::move(o));
      }
      return out;
    }

    // The owner's container at the pinned version, or null.
    std::shared_ptr<const C> container(const auto& owner) const {
      auto c = by_owner_.get(owner);
      return c ? *c : nullptr;
    }

    const typename ByKey::View& by_key() const { return by_key_; }
    const typename ByOwner::View& by_owner() const { return by_owner_; }
    Version version() const { return by_owner_.version(); }

   private:
    typename ByKey::View by_key_;
    typename ByOwner::View by_owner_;
  };

  explicit VOwnerIdx(const VDataReader& r) : by_key_(r), by_owner_(r) {}
  VOwnerIdx(VOwnerIdx&&) = default;
  VOwnerIdx& operator=(VOwnerIdx&&) = default;

  const ByKey& by_key() const { return by_key_; }
  const ByOwner& by_owner() const { return by_owner_; }

  View view() const {
    VSnapshot s = by_owner_.reader().snapshot();
    return View(by_key_.view(s), by_owner_.view(s));
  }
  View view(const VSnapshot& s) const { return View(by_key_.view(s), by_owner_.view(s)); }

  // Withdraws the owner's container, with all its keys, at the current version. No change when
  // the owner has no container there.
  void remove_owner(const auto& owner) {
    auto old = by_owner_.get_current(owner);
    if (!old) return;
    by_owner_.remove(owner);
    for (const auto& e : **old) by_key_.remove(detail::container_key<C>(e), owner);
  }

  // Replaces the owner's container, keys included, at the current version.
  void set_owner(O owner, C cont) {
    remove_owner(owner);
    auto handle = std::make_shared<const C>(std::move(cont));
    by_owner_.insert(owner, handle);
    for (const auto& e : *handle) by_key_.insert(K(detail::container_key<C>(e)), owner);
  }

  // One update batch: the removals, then the replacements in list order.
  template <class Removed>
  void apply(const Removed& removed, std::vector<std::pair<O, C>> updates) {
    for (const auto& r : removed) remove_owner(r);
    for (auto& [o, c] : updates) set_owner(std::move(o), std::move(c));
  }

  // Collects both maps with the bound VData::gc returned.
  void gc(Version b) {
    by_key_.gc(b);
    by_owner_.gc(b);
  }

 private:
  ByKey by_key_;
  ByOwner by_owner_;
};

}  // namespace qelvish::vdata
