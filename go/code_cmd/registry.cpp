/*
 * Keeps the commands and runs them so that the failure of one stays its own. Offers go through
 * ask_entries, which filters entries by module role and calls each inside contained; a failed
 * command is logged and its id recorded, and the loop goes on. exec looks up one command, runs it
 * inside contained as well, and then puts the resulting edits to the skipped-bodies guard before
 * handing them out.
 */
#include "go/code_cmd/registry.hpp"

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "go/code_cmd/file_edits.hpp"

namespace qelvish::go_code_cmd {

namespace {

const log::Logger& registry_log() {
  static const log::Logger lg = log::get("qelvish_go_code_cmd::registry");
  return lg;
}

// Runs one call into a command with failures contained: nothing reaches the process's
// fatal-error hook, and whatever the call throws comes back as an error value.
template <typename Fn>
std::expected<void, CmdError> contained(Fn&& fn) {
  // Declared outside the try block so that it is still in force while the handlers below build the
  // error value.
  core::ContainScope scope;
  // The order of handlers matters: CmdFailure is itself a std::exception, so caught later it would
  // lose its kind and a plain refusal would come back as Internal.
  try {
    std::forward<Fn>(fn)();
    return {};
  } catch (const CmdFailure& e) {
    return std::unexpected(e.error());
  } catch (const core::FatalError& e) {
    return std::unexpected(CmdError::internal(e.what()));
  } catch (const std::exception& e) {
    return std::unexpected(CmdError::internal(e.what()));
  } catch (...) {
    return std::unexpected(CmdError::internal("unknown exception"));
  }
}

}  // namespace

void CodeCmdRegistry::register_cmd(std::shared_ptr<const RawCodeCmd> cmd, bool any_module) {
  std::string id(cmd->id());
  if (action_by_id_.contains(id))
    core::fatal("assertion failed: !self.action_by_id.contains_key(id)");
  // Copies the pointer into the map first; the next line moves `cmd` away, so the two cannot be
  // swapped as written.
  action_by_id_.emplace(std::move(id), cmd);
  entries_.push_back(CodeCmdEntry{std::move(cmd), any_module});
}

const RawCodeCmd* CodeCmdRegistry::find(std::string_view id) const {
  auto it = action_by_id_.find(id);
  return it == action_by_id_.end() ? nullptr : it->second.get();
}

namespace {

// Calls ask(cmd) for every entry asked in ctx.pack's module role, each call contained; the ids
// of the entries whose call failed go to `failed`.
template <typename Ask>
void ask_entries(const std::vector<CodeCmdEntry>& entries, const CmdCtx& ctx,
                 std::vector<std::string>& failed, Ask&& ask) {
  // The module role, worked out at the first entry that depends on it and reused for the rest; if
  // every entry is any_module it is never asked for.
  std::optional<bool> main;
  for (const CodeCmdEntry& e : entries) {
    if (!e.any_module) {
      if (!main) main = in_main_module(ctx);
      if (!*main) continue;
    }
    auto done = contained([&] { ask(*e.cmd); });
    if (!done) {
      registry_log()->error("Failed to provide items from {}", e.cmd->id());
      registry_log()->debug("{} failed: {}", e.cmd->id(), done.error().message);
      failed.emplace_back(e.cmd->id());
    }
  }
}

}  // namespace

ProvidedActions CodeCmdRegistry::provide_actions(const CmdCtx& ctx, std::span<const Diag> diags,
                                                 CmdChecker* checker) const {
  ProvidedActions r;
  ask_entries(entries_, ctx, r.failed, [&](const RawCodeCmd& c) {
    // Returning from the callback counts as success, so a command passed over here is not listed
    // in `failed`.
    if (c.needs_types() && !file_checked(ctx)) return;
    c.actions(ctx, diags, checker, r.actions);
  });
  return r;
}

ProvidedPostfix CodeCmdRegistry::provide_postfix(const CmdCtx& ctx,
                                                 const PostfixInput& input) const {
  ProvidedPostfix r;
  ask_entries(entries_, ctx, r.failed,
              [&](const RawCodeCmd& c) { c.postfix(ctx, input, r.items); });
  return r;
}

CmdOutcome CodeCmdRegistry::exec(const CmdCtx& ctx, std::string_view id,
                                 const nlohmann::json& args) const {
  const RawCodeCmd* cmd = find(id);
  if (!cmd) return std::unexpected(CmdError::invalid("code_cmd_registry: can't find action"));
  // A placeholder that the callback overwrites; it stays only if exec_raw throws, and then the
  // error in `done` is returned instead.
  CmdOutcome out = std::unexpected(CmdError::failed());
  auto done = contained([&] { out = cmd->exec_raw(ctx, args); });
  if (!done) {
    // Only Internal is logged as an error; bad arguments and refusals are warnings.
    if (done.error().kind == CmdError::Internal)
      registry_log()->error("code command {} failed: {}", id, done.error().message);
    else
      registry_log()->warn("code command {} failed: {}", id, done.error().message);
    return std::unexpected(done.error());
  }
  // Whatever the command computed, a file with skipped bodies is never changed.
  if (out)
    if (std::optional<std::string> why = refuse_skipped_bodies(out->edits, ctx.snap)) {
      registry_log()->info("code command {} refused: {}", id, *why);
      return std::unexpected(CmdError::refused(std::move(*why)));
    }
  // An error that the command returned rather than threw also leaves here, unchanged and without a
  // log line.
  return out;
}

}  // namespace qelvish::go_code_cmd
