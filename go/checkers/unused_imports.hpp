#pragma once
// The unused-import checker: every import spec of the file whose package nothing in the file
// uses, as the error "Unused import" (id "unused.import", data: the ImportSpec's NodeId), in
// file order. Which imports are unused, and which cannot be judged, is decided by the type
// layer's unused_import_specs (go/ty/stubbuild/unused_imports.hpp).

#include "go/checker/checker.hpp"

namespace qelvish::go_checkers {

class UnusedImportsChecker final : public go_checker::Checker {
 public:
  void check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
             std::vector<go_checker::Diag>& out) const override;
};

}  // namespace qelvish::go_checkers
