#pragma once
// Broken invariants of our own code, and error values for everything else.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/core/base/text_format.hpp"

namespace qelvish::core {

// Thrown by fatal(); caught at the boundary of the unit of work that hit it.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(std::string msg) : std::runtime_error(std::move(msg)) {}
};

// Reports a broken invariant of our own code: runs the process hook (fatal_hook.hpp), then
// throws FatalError.
[[noreturn]] void fatal(std::string_view msg);

// Runs the hook for a failure that did not come through fatal() (an exception caught at the
// boundary of a unit of work), so that it is reported like a fatal error. Does not throw.
void report_failure(std::string_view msg) noexcept;

// A region of work on the current thread whose failures its opener contains and reports its own
// way (a lens provider left out of the answer, a command answered with an error). While one is
// open, fatal() and report_failure() skip the process hook: such a failure is neither reported
// as a fatal error of the process nor counted toward ending it. Work handed to other threads
// carries the state along with `inherit`. Scopes nest.
class ContainScope {
 public:
  ContainScope();
  ~ContainScope();
  ContainScope(const ContainScope&) = delete;
  ContainScope& operator=(const ContainScope&) = delete;

  // Whether a scope is open on this thread.
  static bool active();
  // Runs fn with the state `contained` (what active() said on the thread that handed the work
  // out), whatever this thread had open, and restores this thread's state afterwards.
  template <typename Fn>
  static void inherit(bool contained, Fn&& fn) {
    struct Restore {
      int depth;
      ~Restore() { set_depth(depth); }
    } restore{set_depth(contained ? 1 : 0)};
    std::forward<Fn>(fn)();
  }

 private:
  // Sets this thread's nesting depth; returns the previous one.
  static int set_depth(int depth);
};

// fatal() with a message built by core::format (text_format.hpp).
template <typename... Args>
[[noreturn]] void fatalf(std::string_view f, const Args&... args) {
  fatal(::qelvish::core::format(f, args...));
}

// Checks an invariant; the message is built only on failure.
#define QELVISH_ASSERT(cond, ...)           \
  do {                                      \
    if (!(cond)) [[unlikely]]               \
      ::qelvish::core::fatalf(__VA_ARGS__); \
  } while (0)

// An error value: a message that names its component ("lsp: not initialized").
struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  bool operator==(const Error&) const = default;
};

// An Error whose message is built by core::format (text_format.hpp).
template <typename... Args>
Error make_error(std::string_view f, const Args&... args) {
  return Error(::qelvish::core::format(f, args...));
}

}  // namespace qelvish::core
