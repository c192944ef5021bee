#pragma once
// The process hook that fatal() and report_failure() run (fatal.hpp). Kept apart so that the
// many files that only call fatal() don't pull in std::function.

#include <functional>
#include <string_view>

namespace qelvish::core {

// The process hook run by fatal() before it throws (telemetry once the server installs it).
using FatalHook = std::function<void(std::string_view msg)>;

// Installs the hook; returns the previous one. Thread-safe.
FatalHook set_fatal_hook(FatalHook hook);

}  // namespace qelvish::core
