/*
 * Computes which variables may still be read, going backward and joining paths by union, with the
 * sharing result as a further source of live variables.
 */
#include "go/code_analysis_df/core/liveness.hpp"

namespace qelvish::df {

void liveness_transfer(const Program& p, const SharingResult& sharing, InstrId i, BitSet& state) {
  // Shared variables join first, so a Write below still removes its own variable.
  state.unite(sharing.outputs[i]);
  const Instr& in = p.instr(i);
  if (in.op == Op::Read) state.set(in.arg);
  if (in.op == Op::Write) state.reset(in.arg);
}

AnalysisResult<BitSet> run_liveness(const LivenessInput& in) {
  const Program& p = in.program;
  return run_analysis<BitSet>(
      p, Direction::Backward, BitSet(p.var_count()),
      [](BitSet& into, const BitSet& o) { into.unite(o); },
      [&](InstrId i, BitSet& s) { liveness_transfer(p, in.sharing, i, s); });
}

}  // namespace qelvish::df
