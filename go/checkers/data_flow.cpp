/*
 * Runs the data-flow analysis over one top-level node and turns each finding, in the order found,
 * into a warning. The switches go to the analysis itself; nothing is filtered here.
 */
#include "go/checkers/data_flow.hpp"

#include <nlohmann/json.hpp>

namespace qelvish::go_checkers {

using go_checker::Diag;

void DataFlowChecker::check_decl(const go_checker::FileCheckCtx&, go_checker::FileTyChecker& cx,
                                 const core::RawRef& top, std::vector<Diag>& out) const {
  std::vector<df::DfFinding> found;
  df::check_decl_data_flow(flags_, cx, top, found);
  for (const df::DfFinding& f : found) {
    if (f.kind == df::DfFinding::Kind::UnreachableStmt) {
      out.push_back(Diag::with_node("Unreachable statement", go_checker::DiagSeverity::Warning,
                                    f.range, go_checker::kUnreachableWriteId, f.node));
    } else {
      // Built field by field because its data pairs the node with is_decl, while with_node takes
      // the node alone.
      out.push_back(Diag{"Unused Write",
                         go_checker::DiagSeverity::Warning,
                         f.range.start,
                         f.range.len,
                         std::string(go_checker::kUnusedWriteId),
                         Diag::data_of(go_checker::UnusedWriteData{f.node, f.is_decl}),
                         {}});
    }
  }
}

}  // namespace qelvish::go_checkers
