/*
 * Keeps one process-wide hook behind a mutex and, for each thread, the number of open containment
 * scopes and whether the hook is running; both failure paths run the hook only at depth zero, and
 * fatal() throws in either case.
 */
#include "core/core/base/fatal.hpp"
#include "core/core/base/fatal_hook.hpp"

#include <mutex>

namespace qelvish::core {
namespace {
std::mutex hook_mu;
FatalHook& hook_slot() {
  static FatalHook h;
  return h;
}
thread_local bool in_hook = false;
thread_local int contain_depth = 0;
}  // namespace

ContainScope::ContainScope() {
  ++contain_depth;
}
ContainScope::~ContainScope() {
  --contain_depth;
}
bool ContainScope::active() {
  return contain_depth > 0;
}
int ContainScope::set_depth(int depth) {
  return std::exchange(contain_depth, depth);
}

FatalHook set_fatal_hook(FatalHook hook) {
  std::lock_guard lk(hook_mu);
  FatalHook old = std::move(hook_slot());
  hook_slot() = std::move(hook);
  return old;
}

namespace {
void run_hook(std::string_view msg) noexcept {
  // The hook is copied under the lock and called after its release, so a hook may itself call
  // set_fatal_hook() without deadlocking.
  FatalHook h;
  try {
    std::lock_guard lk(hook_mu);
    h = hook_slot();
  } catch (...) {
    return;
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
}
}  // namespace

void fatal(std::string_view msg) {
  if (!ContainScope::active()) run_hook(msg);
  throw FatalError(std::string(msg));
}

void report_failure(std::string_view msg) noexcept {
  if (!ContainScope::active()) run_hook(msg);
}

}  // namespace qelvish::core
