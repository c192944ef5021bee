/*
 * Turns each import spec returned by go_ty::unused_import_specs into an error that carries the
 * spec's range and node id; the checker adds no rule of its own about use.
 */
#include "go/checkers/unused_imports.hpp"

#include "go/ty/stubbuild/unused_imports.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;

void UnusedImportsChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                                 std::vector<Diag>& out) const {
  for (const core::RawNode& spec : go_ty::unused_import_specs(cx, ctx.file))
    out.push_back(Diag::with_node("Unused import", go_checker::DiagSeverity::Error, spec.range(),
                                  go_checker::kUnusedImportId, spec.id()));
}

}  // namespace qelvish::go_checkers
