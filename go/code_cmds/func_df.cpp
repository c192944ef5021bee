/*
 * Thin forwarding layer that binds the generic data-flow lowering and variable queries to the
 * commands' CmdChecker.
 */
#include "go/code_cmds/func_df.hpp"

namespace qelvish::go_code_cmds {

using Lowering = df::FnLowering<CmdChecker>;
using Vars = df::VarQueries<CmdChecker>;

std::optional<df::Program> build_func_df(const CmdChecker& cx, const core::RawRef& fn) {
  return Lowering::build_func_df(cx, fn);
}

// Takes no checker: the signature node is the only input.
std::pair<std::vector<df::VarKey>, std::vector<df::VarKey>> fn_sig_vars(const core::RawRef& sign) {
  return Vars::collect_sign_vars(sign);
}

// Nothing here clears `out` before handing it on.
void param_list_vars(const core::RawRef& list, std::vector<df::VarKey>& out) {
  Vars::collect_param_list_vars(list, out);
}

}  // namespace qelvish::go_code_cmds
