#include "go/checkers/data_flow.hpp"

#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;

void DataFlowChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                            std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::data_flow");
  log::Span span(lg, "dataflow_checker");
  const core::RawNode root = ctx.file.ast();
  for (const df::DfFinding& f : df::check_file_data_flow(flags_, cx, core::RawRef(root))) {
    if (f.kind == df::DfFinding::Kind::UnreachableStmt) {
      out.push_back(Diag::with_node("Unreachable statement", go_checker::DiagSeverity::Warning,
                                    f.range, go_checker::kUnreachableWriteId, f.node));
    } else {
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
