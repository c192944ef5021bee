#pragma once
// The data-flow checker: statements that control can never reach ("Unreachable statement", id
// "unreacheable.write", data: the statement's NodeId) and writes whose value is never used
// ("Unused Write", id "unused.write", data {"id": NodeId, "is_decl": bool}), both warnings, in
// every function of the file, literals included. Each report has its own switch
// (/unreachableStmtsEnabled, /unusedWritesEnabled); with both off the checker still
// type-checks every declaration and builds every function's program. The analysis itself is
// go/code_analysis_df/go/file_check.hpp.

#include "go/checker/checker.hpp"
#include "go/code_analysis_df/go/file_check.hpp"

namespace qelvish::go_checkers {

// Each function's analysis reads its own body and the types it sees, one top-level node at a time.
class DataFlowChecker final : public go_checker::DeclChecker {
 public:
  DataFlowChecker(bool unreachable_stmts, bool unused_writes)
      : flags_{unreachable_stmts, unused_writes} {}
  void check_decl(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                  const core::RawRef& top, std::vector<go_checker::Diag>& out) const override;

 private:
  df::DfFlags flags_;
};

}  // namespace qelvish::go_checkers
