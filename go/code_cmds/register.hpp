#pragma once
// Registers the code commands of cmd_list.def into a registry, in that order.

#include "go/code_cmd/registry.hpp"

namespace qelvish::go_code_cmds {

struct CmdGroups {
  bool internal = false;  // "/internal"
  bool postfix = false;   // "/postfixCompletionEnabled"
};

void register_code_cmds(go_code_cmd::CodeCmdRegistry& reg, CmdGroups groups);

}  // namespace qelvish::go_code_cmds
