/*
 * Expands cmd_list.def twice, into factory declarations and then into registration calls, so a
 * single list drives both.
 */
#include "go/code_cmds/register.hpp"

#include <memory>

namespace qelvish::go_code_cmds {

using go_code_cmd::RawCodeCmd;

#define QELVISH_CODE_CMD(group, factory) std::shared_ptr<const RawCodeCmd> factory();
#include "go/code_cmds/cmd_list.def"
#undef QELVISH_CODE_CMD

void register_code_cmds(go_code_cmd::CodeCmdRegistry& reg, CmdGroups groups) {
  // An entry's group becomes the condition of an if, so it has to match a name in scope here.
  [[maybe_unused]] const bool Base = true;
  [[maybe_unused]] const bool Internal = groups.internal;
  [[maybe_unused]] const bool Postfix = groups.postfix;
#define QELVISH_CODE_CMD(group, factory) \
  if (group) reg.register_cmd(factory());
#include "go/code_cmds/cmd_list.def"
#undef QELVISH_CODE_CMD
}

}  // namespace qelvish::go_code_cmds
