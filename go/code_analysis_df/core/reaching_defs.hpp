#pragma once
// Reaching definitions: per variable, the Write instructions whose value the variable may hold.
// Forward; a Write of v replaces v's set by itself alone. Sets are kept sorted, so equality does
// not depend on the order in which definitions arrived.

#include "go/code_analysis_df/core/analysis.hpp"

namespace qelvish::df {

// One sorted set of Write instructions per VarId (var_count of them).
using DefSets = std::vector<std::vector<InstrId>>;

DefSets reaching_defs_transfer(const Program& p, InstrId i, const DefSets& input);
AnalysisResult<DefSets> reaching_defs(const Program& p);

}  // namespace qelvish::df
