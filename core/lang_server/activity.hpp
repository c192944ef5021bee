#pragma once
// What a thread spent its time on lately, for the log line of a request that waited for it: a
// short journal of steps, each with its label and its span of time. One thread writes it (the
// state thread, or the thread that runs a long synchronisation), any thread reads it.
//
//   ActivityLog log;
//   log.begin("loading packages");
//   log.begin("building stubs");   // ends the step before
//   log.end();
//   log.describe(t0);              // "building stubs 3416 ms, loading packages 1684 ms"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace qelvish::lang_server {

class ActivityLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts a step, ending the one that runs.
  void begin(std::string label, Clock::time_point at = Clock::now());
  // Ends the step that runs, if any.
  void end(Clock::time_point at = Clock::now());
  // A step that ran from `start` to `end`, added whole.
  void add(std::string label, Clock::time_point start, Clock::time_point end);

  // The steps that ran between `since` and `until`, the longest (counted within that span) first,
  // at most `max_items` of those that took at least `min`, as "label 1200 ms, label 300 ms";
  // empty when none did. With `ended_only`, a step that still runs is left out.
  std::string describe(Clock::time_point since, Clock::time_point until = Clock::now(),
                       std::size_t max_items = 3,
                       Clock::duration min = std::chrono::milliseconds(1),
                       bool ended_only = false) const;

 private:
  struct Step {
    std::string label;
    Clock::time_point start, end;
    bool running = false;
  };
  void trim();

  mutable std::mutex mu_;
  std::deque<Step> steps_;
};

// The journal of the state thread that calls it (each state thread has its own): the loop adds
// every unit of work that took a while, under the label the work gave itself.
ActivityLog& state_activity();

// Names the unit of work the state thread runs now ("request textDocument/references"); a
// second call adds detail to the first ("...: the project synchronisation"). State thread only.
void name_state_work(const std::string& label);

// The label of the unit running now, and a fresh start for the next unit. State thread only.
std::string take_state_work_label();

}  // namespace qelvish::lang_server
