#pragma once
// The guard of a unit of work: a request, a notification, a state-thread task or a pool job.
//
// run_guarded(what, fn, on_failure) runs fn. Whatever fn throws stops there: a FatalError
// (already reported by fatal() through the process hook), any std::exception or anything else.
// A failure that did not come through fatal() is reported through the hook here, so every
// failure is reported exactly once. Then on_failure(const Failure&) answers as the unit must:
// a request answers a JSON-RPC error, a notification is dropped with a log line, a state-thread
// task is abandoned, a pool job tells whoever waits for it. Nothing escapes the guard, not even
// from on_failure.

#include <string>
#include <string_view>
#include <utility>

namespace qelvish::core {

struct Failure {
  enum Kind { Fatal, Exception, Unknown };
  Kind kind = Unknown;
  std::string message;  // the FatalError's or exception's text, or "unknown exception"
};

namespace guard_detail {
// Called inside a catch block: classifies the exception in flight and reports it through the
// process hook unless it came through fatal().
Failure take_failure(std::string_view what) noexcept;
}  // namespace guard_detail

// Runs one unit of work; true when fn returned normally.
template <typename Fn, typename OnFailure>
bool run_guarded(std::string_view what, Fn&& fn, OnFailure&& on_failure) noexcept {
  Failure failure;
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (...) {
    failure = guard_detail::take_failure(what);
  }
  try {
    std::forward<OnFailure>(on_failure)(std::as_const(failure));
  } catch (...) {
    (void)guard_detail::take_failure(what);
  }
  return false;
}

}  // namespace qelvish::core
