/*
 * Runs one data-flow analysis per class and answers point queries from the finished result. Each
 * constructor that takes a Program computes the states once into a const FlowStates, and every
 * query goes through FlowStates::before to get the state on entry to an instruction. SharedVars
 * has to be built before LiveVars, which feeds the sharing states into its own run.
 */
#include "go/code_analysis_df/core/flow_facts.hpp"

#include <string>

#include "core/core/base/fatal.hpp"
#include "go/code_analysis_df/core/liveness.hpp"
#include "go/code_analysis_df/core/reaching_defs.hpp"

namespace qelvish::df {

struct FlowStates {
  AnalysisResult<BitSet> r;
  // The set of each variable's writes (reaching definitions only).
  std::vector<BitSet> writes;

  // The state on entry to instruction i.
  const BitSet& before(InstrId i, Direction dir) const {
    // A backward analysis works from the end of an instruction to its start, so its output is the
    // state on entry; for a forward one that is the input.
    const std::vector<BitSet>& states = dir == Direction::Forward ? r.inputs : r.outputs;
    if (i >= states.size())
      core::fatal("df: instruction " + std::to_string(i) + " past a program of " +
                  std::to_string(states.size()));
    return states[i];
  }
};

ReachingDefs::ReachingDefs(const Program& p)
    : s_(std::make_unique<const FlowStates>(FlowStates{reaching_defs(p), writes_by_var(p)})) {}
// Moves and destructors are defaulted here, where FlowStates is complete, because unique_ptr needs
// the full type to delete it.
ReachingDefs::ReachingDefs(ReachingDefs&&) noexcept = default;
ReachingDefs& ReachingDefs::operator=(ReachingDefs&&) noexcept = default;
ReachingDefs::~ReachingDefs() = default;

std::vector<InstrId> ReachingDefs::defs_before(InstrId i, VarId v) const {
  // This lookup comes first, so an instruction id past the program is fatal even when v is
  // unknown.
  const BitSet& state = s_->before(i, Direction::Forward);
  std::vector<InstrId> out;
  if (v >= s_->writes.size()) return out;
  const BitSet& writes = s_->writes[v];
  for (InstrId d = 0; d < writes.width(); ++d)
    if (writes.test(d) && state.test(d)) out.push_back(d);
  return out;
}

bool ReachingDefs::reaches(InstrId d, InstrId i) const {
  return s_->before(i, Direction::Forward).test(d);
}

SharedVars::SharedVars(const Program& p)
    : s_(std::make_unique<const FlowStates>(FlowStates{run_sharing(p), {}})) {}
SharedVars::SharedVars(SharedVars&&) noexcept = default;
SharedVars& SharedVars::operator=(SharedVars&&) noexcept = default;
SharedVars::~SharedVars() = default;

bool SharedVars::shared_before(InstrId i, VarId v) const {
  return s_->before(i, Direction::Forward).test(v);
}

// The friend access to s_ hands over the sharing states by reference; `shared` must not be
// moved-from, as its s_ would be null.
LiveVars::LiveVars(const Program& p, const SharedVars& shared)
    : s_(std::make_unique<const FlowStates>(
          FlowStates{run_liveness(LivenessInput{shared.s_->r, p}), {}})) {}
LiveVars::LiveVars(LiveVars&&) noexcept = default;
LiveVars& LiveVars::operator=(LiveVars&&) noexcept = default;
LiveVars::~LiveVars() = default;

bool LiveVars::live_before(InstrId i, VarId v) const {
  return s_->before(i, Direction::Backward).test(v);
}

}  // namespace qelvish::df
