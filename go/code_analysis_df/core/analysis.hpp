#pragma once
// The worklist fixpoint driver over a Program, and its result.
//
// An analysis is a direction, a bottom state, a join, an equality and a transfer. The driver
// queues every instruction once in ascending order; it joins the outputs of an instruction's
// neighbours (predecessors going forward, successors going backward) into a fresh bottom state,
// skips the transfer when the instruction was visited before with an equal input, and wakes the
// dependents (the other direction's neighbours) only when the output changed. An instruction is
// at most once in the queue. States only grow, so the loop ends.
//
// For a forward analysis `inputs[i]` is the state before instruction i and `outputs[i]` the
// state after it; for a backward one the reverse.

#include <deque>
#include <utility>
#include <vector>

#include "go/code_analysis_df/common/bit_set.hpp"
#include "go/code_analysis_df/core/program.hpp"

namespace qelvish::df {

enum class Direction : std::uint8_t { Forward, Backward };

template <typename S>
struct AnalysisResult {
  std::vector<S> outputs;
  std::vector<S> inputs;
};

// The queue of instructions still to transfer, each at most once.
struct Worklist {
  explicit Worklist(std::size_t n) : in_queue(n, false) {}
  void push(InstrId i) {
    if (in_queue[i]) return;
    in_queue[i] = true;
    queue.push_back(i);
  }
  bool empty() const { return queue.empty(); }
  InstrId pop() {
    const InstrId i = queue.front();
    queue.pop_front();
    in_queue[i] = false;
    return i;
  }
  std::vector<bool> in_queue;
  std::deque<InstrId> queue;
};

// join(S& into, const S& other); transfer(InstrId, S& state) turns the instruction's input into
// its output in place.
template <typename S, typename Join, typename Transfer>
AnalysisResult<S> run_analysis(const Program& p, Direction dir, const S& bottom, Join join,
                               Transfer transfer) {
  const std::size_t n = p.size();
  AnalysisResult<S> r{std::vector<S>(n, bottom), std::vector<S>(n, bottom)};
  std::vector<bool> visited(n, false);
  Worklist wl(n);
  for (InstrId i = 0; i < n; ++i) wl.push(i);
  const bool fwd = dir == Direction::Forward;
  // Two scratch states serve every step: a new state is swapped into the result and the one it
  // replaces becomes scratch, so a step copies states but never allocates one.
  S joined = bottom, out = bottom;
  using std::swap;
  while (!wl.empty()) {
    const InstrId i = wl.pop();
    joined = bottom;
    for (InstrId j : fwd ? p.preds(i) : p.succs(i)) join(joined, r.outputs[j]);
    if (visited[i] && joined == r.inputs[i]) continue;
    visited[i] = true;
    out = joined;
    transfer(i, out);
    swap(r.inputs[i], joined);
    if (out == r.outputs[i]) continue;
    swap(r.outputs[i], out);
    for (InstrId j : fwd ? p.succs(i) : p.preds(i)) wl.push(j);
  }
  return r;
}

// Whether control can reach each instruction (outputs); instruction 0 always can.
AnalysisResult<bool> run_reachability(const Program& p);

}  // namespace qelvish::df
