#include "go/checker/checker.hpp"

#include <exception>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"

namespace qelvish::go_checker {

std::vector<Diag> run_checkers(const CheckerList& checkers, const FileCheckCtx& ctx,
                               FileTyChecker& cx) {
  static const log::Logger lg = log::get("qelvish_go_checker::registry");
  std::vector<Diag> out;
  for (const auto& c : checkers) {
    try {
      c->check(ctx, cx, out);
    } catch (const core::FatalError&) {
      // Already reported by fatal().
      lg->error("One of the checkers failed");
    } catch (const std::exception& e) {
      core::report_failure(e.what());
      lg->error("One of the checkers failed");
    }
  }
  return out;
}

}  // namespace qelvish::go_checker
