#pragma once
// The broken-reference checker: every identifier of the file that name resolution (with the
// type checker's later bindings, such as selected members) left without a declaration, as
// "Unresolved Reference" (id "broken.ref", data: the identifier token's NodeId), in document
// order. Identifiers of the package's other files are theirs.

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class BrokenRefsChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
};

// The diagnostic of one unresolved identifier token.
go_checker::Diag mk_broken_ref_diag(const core::RawRef& id);

}  // namespace qelvish::go_checkers
