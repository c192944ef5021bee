/*
 * Computes reachability forward over booleans: joining is logical or, and the transfer makes
 * instruction 0 true even without predecessors.
 */
#include "go/code_analysis_df/core/analysis.hpp"

namespace qelvish::df {

AnalysisResult<bool> run_reachability(const Program& p) {
  return run_analysis<bool>(
      p, Direction::Forward, false, [](bool& into, bool other) { into = into || other; },
      [](InstrId i, bool& state) { state = state || i == 0; });
}

}  // namespace qelvish::df
