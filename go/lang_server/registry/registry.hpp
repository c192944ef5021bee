#pragma once
// The composition root: from one value of the settings, the checkers that the open-file checks
// run, the code commands that code actions, command execution and postfix completion consult,
// and the shortcuts after them, built together and shared, immutable, by every job scheduled
// while they are current. Nothing below the server knows this list; each checker, command and
// shortcut is defined in its own room and only registered here.
//
// Checkers, in this order, each under its settings: the code-command inspections (always, with
// /unhandledErrorsEnabled, /iterableExprStmtsEnabled, /checkEmptyIntfcsEnabled and
// /checkRedundantParensEnabled), broken references (/brokenRefsEnabled),
// unused imports (/unusedImportsEnabled), deprecated references (fullLsp and /deprRefsEnabled),
// shadowed declarations (/shadowInspectionEnabled), data flow (always), then top level,
// assignments, local rules and syntax errors (fullLsp and /go/checks).
//
// The code commands are registered in the order of go/code_cmds/cmd_list.def, those of the
// "/internal" and "/postfixCompletionEnabled" groups only under their settings; the server's
// check set (registry_checks) adds the shortcuts after them, in the order of
// go/lang_server/shortcuts/common.hpp.

#include <memory>

#include "go/checker/checker.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/server/diags/file_check.hpp"

namespace qelvish::go_ls {

// The checkers and the code commands (no shortcuts) of one value of the settings.
struct Registry {
  std::shared_ptr<const go_code_cmd::CodeCmdRegistry> code_cmds =
      std::make_shared<const go_code_cmd::CodeCmdRegistry>();
  std::shared_ptr<const go_checker::CheckerList> checkers =
      std::make_shared<const go_checker::CheckerList>();

  // Both parts from the settings.
  static Registry build(const go_config::GoLsConfig& settings);
};

// Rebuilds `reg` from `settings` when `dirty` is set and clears it; returns whether it rebuilt.
// Handles held by running jobs stay valid.
bool update_registry(Registry& reg, bool& dirty, const go_config::GoLsConfig& settings);

// The ChecksFactory of the server: the registry built from the settings, the shortcuts after its
// code commands. An open-file check type-checks the file's package with the snapshot's stubs,
// every declaration of the file on demand, runs the checkers, and turns their findings into
// protocol diagnostics carrying their payload (document version and text hash of the checked
// text). The findings of the checkers registered by declaration (data flow, assignments) are kept
// for the next check of the file, which after edits inside function bodies runs them on the
// edited functions only (go_checker::DeclReuse).
FileChecksPtr registry_checks(const go_config::GoLsConfig& settings);

}  // namespace qelvish::go_ls
