#pragma once
// The registry of code commands: every command under its identifier, in registration order
// (the order of the offered actions). Built once per settings value on the state thread, then
// immutable and read by any number of request threads at once.
//
// Each call into one command is guarded: a failure inside a command's `actions` or `postfix`
// (a thrown CmdFailure, a fatal error, any exception) stops that command's part of the answer,
// is logged with its id and listed in `failed`, and the other commands' items are delivered; a
// failure inside `exec_raw` becomes its CmdError. Such failures are contained: they never reach
// the process's fatal-error hook, so they never count toward ending the server. A run whose
// edits would change a file with skipped bodies is refused (file_edits.hpp), whichever command
// computed them.

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "go/code_cmd/postfix.hpp"
#include "go/code_cmd/raw_cmd.hpp"

namespace qelvish::go_code_cmd {

struct CodeCmdEntry {
  std::shared_ptr<const RawCodeCmd> cmd;
  // Asked in every package; otherwise only in packages of the workspace's main modules.
  bool any_module = false;
};

struct ProvidedActions {
  std::vector<CmdAction> actions;
  std::vector<std::string> failed;  // ids of the commands that failed, in entry order
};

struct ProvidedPostfix {
  std::vector<PostfixItem> items;
  std::vector<std::string> failed;  // ids of the commands that failed, in entry order
};

class CodeCmdRegistry {
 public:
  // Adds a command; an identifier registered before is a broken invariant (fatal).
  void register_cmd(std::shared_ptr<const RawCodeCmd> cmd, bool any_module = false);

  // The actions of every entry asked in ctx.pack's module role, in entry order (actions a
  // failing command appended before it failed stay).
  ProvidedActions provide_actions(const CmdCtx& ctx, std::span<const Diag> diags,
                                  CmdChecker* checker) const;

  // The postfix templates of every entry asked in ctx.pack's module role at the cursor
  // ctx.range.start, in entry order and each command's own order (items a failing command
  // appended before it failed stay).
  ProvidedPostfix provide_postfix(const CmdCtx& ctx, const PostfixInput& input) const;

  // Runs the command `id`: an unknown id is the invalid-params error
  // "code_cmd_registry: can't find action".
  CmdOutcome exec(const CmdCtx& ctx, std::string_view id, const nlohmann::json& args) const;

  const RawCodeCmd* find(std::string_view id) const;
  const std::vector<CodeCmdEntry>& entries() const { return entries_; }

 private:
  std::vector<CodeCmdEntry> entries_;
  // Looked up by id only; an ordered map keeps abseil out of this widely included header.
  std::map<std::string, std::shared_ptr<const RawCodeCmd>, std::less<>> action_by_id_;
};

// Whether entries that are not `any_module` are asked for the package: its module is a main
// module of the workspace.
bool in_main_module(const CmdCtx& ctx);

}  // namespace qelvish::go_code_cmd
