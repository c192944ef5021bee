#pragma once
// The shadowed-declaration checker: every name declared inside a function of the file that hides
// a declaration of an enclosing scope, as the warning "Declaration shadows " + what it hides
// (id "shadow.decl", data: the NodeId of the declaring node). The detection is the resolver's
// shadow listener (go/ty/resolve/shadow.hpp), run over the file's declarations in the package's
// scopes.
//
// The scopes of a package are made once for the checks of all its files: the checker keeps those
// of the few packages it checked last, each reused only for the same package object over the
// same stubs (so an edit, which makes a new package, or a changed dependency makes new scopes),
// the longest unused dropped first, as are the scopes of a package's older version once a newer
// one is checked. A release of free memory (memory::release_free_memory) empties them.
// That memo is the checker's only state; checks on several threads share it under a lock.

#include <memory>
#include <mutex>
#include <vector>

#include "go/checker/checker.hpp"

namespace qelvish::go_ty {
class ShadowScopes;
}

namespace qelvish::go_checkers {

class ShadowDeclChecker final : public go_checker::Checker {
 public:
  ShadowDeclChecker();
  ~ShadowDeclChecker() override;

  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;

  // Drops every kept scope.
  void drop_kept() const;

  // The package's scopes: kept ones that serve the package and stubs, else made afresh.
  std::shared_ptr<const go_ty::ShadowScopes> scopes_for(const go_lang::GoPack& pack,
                                                        const go_ty::StubProvider& stubs) const;

 private:
  // As many packages as are likely checked at once, one file after another each.
  static constexpr std::size_t kRecent = 8;
  mutable std::mutex mu_;
  mutable std::vector<std::shared_ptr<const go_ty::ShadowScopes>> recent_;
};

}  // namespace qelvish::go_checkers
