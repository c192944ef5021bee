/*
 * Propagates shared variables forward from the entry, joining paths by union; the transfer only
 * sets bits, so a later Write leaves a variable shared.
 */
#include "go/code_analysis_df/core/sharing.hpp"

namespace qelvish::df {

void sharing_transfer(const Program& p, InstrId i, BitSet& state) {
  if (p.instr(i).op == Op::Share) state.set(p.instr(i).arg);
}

SharingResult run_sharing(const Program& p) {
  return run_analysis<BitSet>(
      p, Direction::Forward, BitSet(p.var_count()),
      [](BitSet& into, const BitSet& o) { into.unite(o); },
      [&](InstrId i, BitSet& s) { sharing_transfer(p, i, s); });
}

}  // namespace qelvish::df
