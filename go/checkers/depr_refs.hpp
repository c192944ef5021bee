#pragma once
// The deprecated-reference checker: every identifier of the file that resolution binds to a
// package-level declaration documented as deprecated (the project's deprecation index at the
// snapshot's version), as a warning "Deprecated: " + the note, tagged Deprecated, id
// "depr.ref", data: the identifier token's NodeId; in document order. Local declarations and
// packages the snapshot does not index give nothing.

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class DeprRefsChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
};

go_checker::Diag mk_depr_ref_diag(const core::RawRef& id, std::string note);

}  // namespace qelvish::go_checkers
