#pragma once
// The registry: the checkers that the open-file checks run and the code commands that code
// actions, command execution and postfix completion consult, built together from one value of
// the settings and shared, immutable, by every job scheduled while it is current.
//
// Checkers, in this order, each under its settings: the code-command inspections (always, with
// /unhandledErrorsEnabled, /iterableExprStmtsEnabled, /checkEmptyIntfcsEnabled and
// /checkRedundantParensEnabled), broken references (/brokenRefsEnabled),
// unused imports (/unusedImportsEnabled), deprecated references (fullLsp and /deprRefsEnabled),
// shadowed declarations (/shadowInspectionEnabled), data flow (always), then top level,
// assignments, local rules and syntax errors (fullLsp and /go/checks).
//
// The code commands are registered in the order of go/code_cmds/cmd_list.def, those of the
// "/internal" and "/postfixCompletionEnabled" groups only under their settings.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/checker/checker.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/lang_server/config/config.hpp"

namespace qelvish::go_checker {

struct Registry {
  std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds =
      std::make_shared<const go_code_cmd::CodeCmdRegistry>();
  std::shared_ptr<const CheckerList> checkers = std::make_shared<const CheckerList>();

  // Both parts from the settings.
  static Registry build(const go_ls::GoLsConfig& settings);
};

// Rebuilds `reg` from `settings` when `dirty` is set and clears it; returns whether it rebuilt.
// Handles held by running jobs stay valid.
bool update_registry(Registry& reg, bool& dirty, const go_ls::GoLsConfig& settings);

}  // namespace qelvish::go_checker
