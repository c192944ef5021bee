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
// The code-command list keeps every command with its "in all modules" flag in registration
// order; an identifier registered twice is a broken invariant. No command exists yet, so the
// list is empty whatever the settings say.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/checker/checker.hpp"
#include "go/lang_server/config/config.hpp"

namespace qelvish::go_checker {

// A code command as the registry knows it: its identifier. The command framework extends it.
class RawCodeCmd {
 public:
  virtual ~RawCodeCmd() = default;
  virtual std::string_view id() const = 0;
};

struct RegisteredCmd {
  std::shared_ptr<const RawCodeCmd> cmd;
  // Offered in every module, not only in packages of the main modules.
  bool in_all_modules = false;
};

class CodeCmdRegistry {
 public:
  // Adds a command; an identifier already registered is a broken invariant.
  void register_cmd(std::shared_ptr<const RawCodeCmd> cmd, bool in_all_modules = false);

  const RawCodeCmd* by_id(std::string_view id) const;
  const std::vector<RegisteredCmd>& cmds() const { return cmds_; }

 private:
  std::map<std::string, std::shared_ptr<const RawCodeCmd>, std::less<>> action_by_id_;
  std::vector<RegisteredCmd> cmds_;
};

struct Registry {
  std::shared_ptr<const CodeCmdRegistry> code_cmds = std::make_shared<const CodeCmdRegistry>();
  std::shared_ptr<const CheckerList> checkers = std::make_shared<const CheckerList>();

  // Both parts from the settings.
  static Registry build(const go_ls::GoLsConfig& settings);
};

// Rebuilds `reg` from `settings` when `dirty` is set and clears it; returns whether it rebuilt.
// Handles held by running jobs stay valid.
bool update_registry(Registry& reg, bool& dirty, const go_ls::GoLsConfig& settings);

}  // namespace qelvish::go_checker
