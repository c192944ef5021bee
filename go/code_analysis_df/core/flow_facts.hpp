#pragma once
// The analyses' answers for one function as the code commands ask for them: which writes of a
// variable may reach an instruction, and whether a variable may be shared or live there. Each
// class runs its analysis when made and keeps the states behind this header, so that its clients
// see neither the fixpoint driver nor the bit sets (core/analysis.hpp, common/bit_set.hpp).
//
// "Before i" is the state on entry to instruction i, whatever the analysis' direction. A variable
// id at or past the program's var_count is in no set and has no writes; an instruction id past
// the program is a broken invariant of the caller.

#include <memory>
#include <vector>

#include "go/code_analysis_df/core/program.hpp"

namespace qelvish::df {

// The states of one analysis (defined with the queries).
struct FlowStates;

// Reaching definitions (core/reaching_defs.hpp).
class ReachingDefs {
 public:
  explicit ReachingDefs(const Program& p);
  ReachingDefs(ReachingDefs&&) noexcept;
  ReachingDefs& operator=(ReachingDefs&&) noexcept;
  ~ReachingDefs();

  // The Write instructions of v that may reach instruction i, in ascending order.
  std::vector<InstrId> defs_before(InstrId i, VarId v) const;
  // Whether the Write instruction d may reach instruction i.
  bool reaches(InstrId d, InstrId i) const;

 private:
  std::unique_ptr<const FlowStates> s_;
};

// Sharing (core/sharing.hpp).
class SharedVars {
 public:
  explicit SharedVars(const Program& p);
  SharedVars(SharedVars&&) noexcept;
  SharedVars& operator=(SharedVars&&) noexcept;
  ~SharedVars();

  // Whether v may have been shared on some path from the entry to instruction i (i excluded).
  bool shared_before(InstrId i, VarId v) const;

 private:
  friend class LiveVars;
  std::unique_ptr<const FlowStates> s_;
};

// Liveness (core/liveness.hpp), which counts shared variables as live.
class LiveVars {
 public:
  // `shared` is the sharing of the same program.
  LiveVars(const Program& p, const SharedVars& shared);
  LiveVars(LiveVars&&) noexcept;
  LiveVars& operator=(LiveVars&&) noexcept;
  ~LiveVars();

  // Whether the value v holds when instruction i starts may still be read.
  bool live_before(InstrId i, VarId v) const;

 private:
  std::unique_ptr<const FlowStates> s_;
};

}  // namespace qelvish::df
