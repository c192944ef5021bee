/*
 * Sorts the exception in flight into a Failure by rethrowing it, which ends the process if none is
 * being handled.
 */
#include "core/core/base/guard.hpp"

#include <exception>

#include "core/core/base/fatal.hpp"

namespace qelvish::core::guard_detail {

Failure take_failure(std::string_view what) noexcept {
  Failure f{Failure::Unknown, {}};
  try {
    throw;
  } catch (const FatalError& e) {
    // Returns before the report below, since fatal() has already dealt with the hook.
    return Failure{Failure::Fatal, e.what()};
  } catch (const std::exception& e) {
    f = Failure{Failure::Exception, e.what()};
  } catch (...) {
    f = Failure{Failure::Unknown, "unknown exception"};
  }
  report_failure(std::string(what) + " failed: " + f.message);
  return f;
}

}  // namespace qelvish::core::guard_detail
