#include "go/code_cmds/checker.hpp"

namespace qelvish::go_code_cmds {

void CodeCmdChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                           std::vector<go_checker::Diag>& out) const {}

bool redundant_parens(const core::RawRef& parens) {
  return false;
}

}  // namespace qelvish::go_code_cmds
