#pragma once
// Function data flow and type context for the code commands.
//
// build_func_df builds the data-flow program of a function (found by enclosing_func,
// func_like.hpp) with the lowering of go/code_analysis_df over the document's shared tree, in the
// type-check context of the command (CmdChecker) in which the function's top-level declaration
// has been checked. Variables are registered receiver first, then parameters, named results and
// the locals of the body, in source order.

#include <optional>
#include <utility>
#include <vector>

#include "go/code_analysis_df/go/build_fns.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/code_cmds/func_like.hpp"
#include "go/lang/ast/ast.hpp"

namespace qelvish::go_code_cmds {

using go_code_cmd::CmdChecker;

// The data-flow program of the function; none for a function without a body. The function's
// top-level declaration must have been checked in `cx` (check_decl_on_demand).
std::optional<df::Program> build_func_df(const CmdChecker& cx, const core::RawRef& fn);
inline std::optional<df::Program> build_func_df(const CmdChecker& cx,
                                                const FuncLike<core::RawRef>& fn) {
  return build_func_df(cx, fn.node);
}

// The variables of a function signature: (parameters followed by named results, named results
// alone). A single result type written without parentheses declares no result variable.
std::pair<std::vector<df::VarKey>, std::vector<df::VarKey>> fn_sig_vars(const core::RawRef& sign);
// Appends the names each ParamSpec of a ParamList declares (blank names left out).
void param_list_vars(const core::RawRef& list, std::vector<df::VarKey>& out);

// The first instruction of the program attributed to the declaring node (the name node of a
// DeclSite, written.hpp) and the variable it writes. Fatal when there is none ("No decl
// instruction") or it is no write ("Write expected").
std::pair<df::InstrId, df::VarId> decl_write_instr(const df::Program& p, core::NodeId decl_node);

}  // namespace qelvish::go_code_cmds
