#pragma once
// The factories of the if/else, declaration-form and function-literal commands, for their tests.

#include <memory>

#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmds {

using CmdPtr = std::shared_ptr<const go_code_cmd::RawCodeCmd>;
CmdPtr make_invert_if_condition();
CmdPtr make_apply_de_morgan_laws();
CmdPtr make_add_else();
CmdPtr make_else_and_if_to_else_if();
CmdPtr make_unwrap_else();
CmdPtr make_remove_unreach_stmt();
CmdPtr make_assign_to_short_decl();
CmdPtr make_short_var_decl_to_var();
CmdPtr make_var_to_short_var_decl();
CmdPtr make_to_multi_line_defer();
CmdPtr make_to_multi_line_func_lit();
CmdPtr make_to_single_line_func_lit();

}  // namespace qelvish::go_code_cmds
