/*
 * Tracks which Write instructions may have supplied a variable's current value, going forward and
 * joining paths by union. The writes of each variable are collected once per run and serve the
 * transfer as its kill sets.
 */
#include "go/code_analysis_df/core/reaching_defs.hpp"

namespace qelvish::df {

std::vector<BitSet> writes_by_var(const Program& p) {
  std::vector<BitSet> w(p.var_count(), BitSet(p.size()));
  for (InstrId i = 0; i < p.size(); ++i)
    if (p.instr(i).op == Op::Write) w[p.instr(i).arg].set(i);
  return w;
}

void reaching_defs_transfer(const Program& p, const std::vector<BitSet>& writes, InstrId i,
                            BitSet& state) {
  const Instr& in = p.instr(i);
  if (in.op == Op::Write) {
    // These writes include i itself, so the bit for i has to be set after the subtraction. With
    // writes of v at 1 and 4, a state {1} becomes {4} after instruction 4.
    state.subtract(writes[in.arg]);
    state.set(i);
  }
}

AnalysisResult<BitSet> reaching_defs(const Program& p) {
  const std::vector<BitSet> writes = writes_by_var(p);
  return run_analysis<BitSet>(
      p, Direction::Forward, BitSet(p.size()), [](BitSet& into, const BitSet& o) { into.unite(o); },
      [&](InstrId i, BitSet& s) { reaching_defs_transfer(p, writes, i, s); });
}

std::vector<InstrId> defs_of(const Program& p, const BitSet& state, VarId v) {
  std::vector<InstrId> out;
  for (InstrId i = 0; i < p.size(); ++i)
    if (state.test(i) && p.instr(i).op == Op::Write && p.instr(i).arg == v) out.push_back(i);
  return out;
}

}  // namespace qelvish::df
