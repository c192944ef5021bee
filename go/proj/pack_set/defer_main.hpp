#pragma once
// Workspace packages left for later. While a MainDeferral is in scope on the calling thread, a
// package-set update (PackSet::update) does not activate the workspace (Main) packages that only
// their role would activate (nothing asks for them, no active package imports them): it notes
// them in the deferral instead. Their owner takes them a few at a time and asks for their
// activation (GoProj::activation_requests), so that the first load of a large workspace leaves
// the state thread free for the requests about the open documents. Outside a scope nothing is
// deferred.

#include <cstddef>
#include <vector>

#include "go/proj/pack_set/pack_set.hpp"

namespace qelvish::go_proj {

struct MainDeferral {
  PackIdSet ids;

  bool empty() const { return ids.empty(); }
  // Up to `n` of the noted packages that are still registered and inactive in `set`, in id
  // order, taken out of `ids` (the others are dropped from it); all of them when `n` is 0.
  std::vector<GoPackId> take(const PackSet& set, std::size_t n);
};

// Puts a deferral in scope on this thread for its lifetime (the previous one comes back after).
class MainDeferralScope {
 public:
  explicit MainDeferralScope(MainDeferral& d);
  ~MainDeferralScope();
  MainDeferralScope(const MainDeferralScope&) = delete;
  MainDeferralScope& operator=(const MainDeferralScope&) = delete;

 private:
  MainDeferral* prev_;
};

// The deferral in scope on this thread; none outside a scope.
MainDeferral* current_main_deferral();

}  // namespace qelvish::go_proj
