/*
 * Journals work as labelled spans of time and reports the longest of them within a given window.
 * Writers append under a mutex and trim at once, which bounds the journal, and describe reads
 * under the same lock. Apart from that, a thread-local label lets a unit of work name itself in
 * pieces until it is taken and cleared, so naming and taking must happen on the same thread.
 */
#include "core/lang_server/activity.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/core/base/text_format.hpp"

namespace qelvish::lang_server {
namespace {

// Steps older than this are of no use to a request that arrives now.
constexpr auto kKeep = std::chrono::minutes(5);
constexpr std::size_t kMaxSteps = 256;

thread_local std::string work_label;

}  // namespace

void ActivityLog::begin(std::string label, Clock::time_point at) {
  std::lock_guard lk(mu_);
  if (!steps_.empty() && steps_.back().running) {
    steps_.back().end = at;
    steps_.back().running = false;
  }
  steps_.push_back(Step{std::move(label), at, at, true});
  trim();
}

void ActivityLog::end(Clock::time_point at) {
  std::lock_guard lk(mu_);
  if (steps_.empty() || !steps_.back().running) return;
  steps_.back().end = at;
  steps_.back().running = false;
}

void ActivityLog::add(std::string label, Clock::time_point start, Clock::time_point end) {
  std::lock_guard lk(mu_);
  steps_.push_back(Step{std::move(label), start, end, false});
  trim();
}

// The caller holds mu_. The count limit drops the front step even if it still runs, while the age
// limit spares a running step and stops at the first recent one.
void ActivityLog::trim() {
  const Clock::time_point now = Clock::now();
  while (steps_.size() > kMaxSteps ||
         (!steps_.empty() && !steps_.front().running && now - steps_.front().end > kKeep))
    steps_.pop_front();
}

std::string ActivityLog::describe(Clock::time_point since, Clock::time_point until,
                                  std::size_t max_items, Clock::duration min,
                                  bool ended_only) const {
  struct Item {
    // Points into steps_, so it is valid only while describe holds the lock.
    const std::string* label;
    Clock::duration within;
  };
  std::vector<Item> items;
  std::lock_guard lk(mu_);
  for (const Step& s : steps_) {
    if (ended_only && s.running) continue;
    const Clock::time_point end = s.running ? until : s.end;
    // Only the part inside the window counts: a step from 0 to 900 ms, seen through a window from
    // 500 to 2000 ms, counts as 400 ms.
    const Clock::time_point from = std::max(s.start, since), to = std::min(end, until);
    if (to <= from || to - from < min) continue;
    items.push_back(Item{&s.label, to - from});
  }
  // Stable, so steps of equal length keep their journal order.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.within > b.within; });
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < max_items; ++i) {
    if (i) out += ", ";
    out += core::format(
        "{} {} ms", *items[i].label,
        std::chrono::duration_cast<std::chrono::milliseconds>(items[i].within).count());
  }
  return out;
}

// The journal dies with the calling thread, so the reference must not outlive it.
ActivityLog& state_activity() {
  thread_local ActivityLog log;
  return log;
}

void name_state_work(const std::string& label) {
  if (work_label.empty())
    work_label = label;
  else
    work_label += ": " + label;
}

std::string take_state_work_label() {
  return std::exchange(work_label, {});
}

}  // namespace qelvish::lang_server
