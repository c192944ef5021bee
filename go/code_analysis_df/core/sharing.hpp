#pragma once
// Sharing: the variables that may have escaped (been Shared) on some path from the entry up to
// and including each instruction. Forward; nothing ever removes a variable.

#include "go/code_analysis_df/core/analysis.hpp"

namespace qelvish::df {

using SharingResult = AnalysisResult<BitSet>;

// Adds v to the state when instruction i shares v.
void sharing_transfer(const Program& p, InstrId i, BitSet& state);
SharingResult run_sharing(const Program& p);

}  // namespace qelvish::df
