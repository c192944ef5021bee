#include "go/code_analysis_df/core/liveness.hpp"

namespace qelvish::df {

BitSet liveness_transfer(const Program& p, const SharingResult& sharing, InstrId i,
                         const BitSet& input) {
  BitSet out = input;
  out.unite(sharing.outputs[i]);
  const Instr& in = p.instr(i);
  if (in.op == Op::Read) out.set(in.arg);
  if (in.op == Op::Write) out.reset(in.arg);
  return out;
}

AnalysisResult<BitSet> run_liveness(const LivenessInput& in) {
  const Program& p = in.program;
  return run_analysis<BitSet>(
      p, Direction::Backward, BitSet(p.var_count()),
      [](BitSet& into, const BitSet& o) { into.unite(o); },
      [&](InstrId i, const BitSet& s) { return liveness_transfer(p, in.sharing, i, s); });
}

}  // namespace qelvish::df
