#pragma once
// Broken invariants of our own code, and error values for everything else.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qelvish::core {

// Thrown by fatal(); caught at the boundary of the unit of work that hit it.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(std::string msg) : std::runtime_error(std::move(msg)) {}
};

// The process hook run by fatal() before it throws (telemetry once the server installs it).
using FatalHook = std::function<void(std::string_view msg)>;

// Installs the hook; returns the previous one. Thread-safe.
FatalHook set_fatal_hook(FatalHook hook);

// Reports a broken invariant of our own code: runs the hook, then throws FatalError.
[[noreturn]] void fatal(std::string_view msg);

// Runs the hook for a failure that did not come through fatal() (an exception caught at the
// boundary of a unit of work), so that it is reported like a fatal error. Does not throw.
void report_failure(std::string_view msg) noexcept;

template <typename... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> f, Args&&... args) {
  fatal(fmt::format(f, std::forward<Args>(args)...));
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

template <typename... Args>
Error make_error(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace qelvish::core
