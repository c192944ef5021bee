#pragma once
// Reaching definitions: per variable, the Write instructions whose value the variable may hold.
// Forward; a Write of v replaces v's set by itself alone.
//
// Every Write names exactly one variable, so the sets of all variables are kept together as one
// bit set over instruction ids: the set of v is the members that write v (defs_of). A Write of v
// clears v's writes and adds itself; union and equality are word-wise.

#include <vector>

#include "go/code_analysis_df/core/analysis.hpp"

namespace qelvish::df {

// The Write instructions of every variable, as bit sets over instruction ids.
std::vector<BitSet> writes_by_var(const Program& p);
// A Write of v kills the other writes of v and reaches on.
void reaching_defs_transfer(const Program& p, const std::vector<BitSet>& writes, InstrId i,
                            BitSet& state);
AnalysisResult<BitSet> reaching_defs(const Program& p);
// The definitions of v in a state, in ascending order.
std::vector<InstrId> defs_of(const Program& p, const BitSet& state, VarId v);

}  // namespace qelvish::df
