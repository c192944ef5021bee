#include "core/core/base/fatal.hpp"

#include <mutex>

namespace qelvish::core {
namespace {
std::mutex hook_mu;
FatalHook& hook_slot() {
  static FatalHook h;
  return h;
}
thread_local bool in_hook = false;
}  // namespace

FatalHook set_fatal_hook(FatalHook hook) {
  std::lock_guard lk(hook_mu);
  FatalHook old = std::move(hook_slot());
  hook_slot() = std::move(hook);
  return old;
}

void fatal(std::string_view msg) {
  FatalHook h;
  {
    std::lock_guard lk(hook_mu);
    h = hook_slot();
  }
  // A fatal error raised by the hook itself must not recurse.
  if (h && !in_hook) {
    in_hook = true;
    try {
      h(msg);
    } catch (...) {
    }
    in_hook = false;
  }
  throw FatalError(std::string(msg));
}

}  // namespace qelvish::core
