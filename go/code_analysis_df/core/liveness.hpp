#pragma once
// Liveness: the variables whose value may still be read. Backward: outputs[i] holds the variables
// live just before instruction i, inputs[i] those live just after it. A variable the sharing
// result holds at an instruction counts as live there (an alias may read it); a Write still
// removes its variable from the set live before it.

#include "go/code_analysis_df/core/sharing.hpp"

namespace qelvish::df {

// The sharing result of the same program, and the program.
struct LivenessInput {
  const SharingResult& sharing;
  const Program& program;
};

// Turns the variables live after instruction i into those live before it.
void liveness_transfer(const Program& p, const SharingResult& sharing, InstrId i, BitSet& state);
AnalysisResult<BitSet> run_liveness(const LivenessInput& in);

}  // namespace qelvish::df
