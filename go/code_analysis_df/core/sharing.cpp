#include "go/code_analysis_df/core/sharing.hpp"

namespace qelvish::df {

BitSet sharing_transfer(const Program& p, InstrId i, const BitSet& input) {
  BitSet out = input;
  if (p.instr(i).op == Op::Share) out.set(p.instr(i).arg);
  return out;
}

SharingResult run_sharing(const Program& p) {
  return run_analysis<BitSet>(
      p, Direction::Forward, BitSet(p.var_count()),
      [](BitSet& into, const BitSet& o) { into.unite(o); },
      [&](InstrId i, const BitSet& in) { return sharing_transfer(p, i, in); });
}

}  // namespace qelvish::df
