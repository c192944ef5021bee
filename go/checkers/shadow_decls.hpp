#pragma once
// The shadowed-declaration checker: every name declared inside a function of the file that hides
// a declaration of an enclosing scope, as the warning "Declaration shadows " + what it hides
// (id "shadow.decl", data: the NodeId of the declaring node). The detection is the resolver's
// shadow listener (go/ty/resolve/shadow.hpp), run over the package and the file's functions.

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class ShadowDeclChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
};

}  // namespace qelvish::go_checkers
