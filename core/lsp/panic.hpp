#pragma once
// The process-wide fatal-error hook: reports every fatal error to the editor as the telemetry
// event "error.panic" and ends the process (status 1, one second later) at the 20th fatal error
// without a pause of more than 600 s between two of them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lsp/raw.hpp"

namespace qelvish::lsp {

struct PanicHookOptions {
  std::function<void(int)> exit_fn = exit_process;
  std::chrono::milliseconds exit_delay{1000};
  // Monotonic seconds since installation; replaceable for tests.
  std::function<uint64_t()> now_seconds;
};

// Installs the hook for the whole process, chaining the one installed before (called first).
// `known_messages` are the program's own fatal-error texts that may be reported verbatim.
void install_panic_hook(Client client, std::vector<std::string> known_messages,
                        PanicHookOptions opts = {});

// The `message` member of "error.panic": "Prefix: \"<known>\"" for the first known message
// the text starts with, else null.
Json panic_message_member(std::string_view text, const std::vector<std::string>& known_messages);

// The current thread's backtrace, "Backtrace [ ... ]", or "<disabled>" unless the environment
// variable ZORVANTIC_BACKTRACE is set to a value other than "0".
std::string capture_backtrace();

// Counts fatal errors: returns true exactly when this one is the 20th since the last reset; the
// count restarts when more than 600 s passed since the previous one.
class PanicCounter {
 public:
  bool record(uint64_t now_seconds);

 private:
  std::atomic<uint64_t> last_{0};
  std::atomic<uint64_t> count_{0};
};

}  // namespace qelvish::lsp
