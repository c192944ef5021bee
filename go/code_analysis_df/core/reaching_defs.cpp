#include "go/code_analysis_df/core/reaching_defs.hpp"

#include <algorithm>
#include <iterator>

namespace qelvish::df {

DefSets reaching_defs_transfer(const Program& p, InstrId i, const DefSets& input) {
  DefSets out = input;
  const Instr& in = p.instr(i);
  if (in.op == Op::Write) {
    if (out.size() <= in.arg) out.resize(in.arg + 1);
    out[in.arg] = {i};
  }
  return out;
}

AnalysisResult<DefSets> reaching_defs(const Program& p) {
  auto join = [](DefSets& into, const DefSets& o) {
    if (into.size() < o.size()) into.resize(o.size());
    for (std::size_t v = 0; v < o.size(); ++v) {
      if (o[v].empty()) continue;
      std::vector<InstrId> u;
      u.reserve(into[v].size() + o[v].size());
      std::set_union(into[v].begin(), into[v].end(), o[v].begin(), o[v].end(),
                     std::back_inserter(u));
      into[v] = std::move(u);
    }
  };
  return run_analysis<DefSets>(
      p, Direction::Forward, DefSets(p.var_count()), join,
      [&](InstrId i, const DefSets& s) { return reaching_defs_transfer(p, i, s); });
}

}  // namespace qelvish::df
