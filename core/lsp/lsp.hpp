#pragma once
// The protocol's life cycle (initialize, initialized, shutdown, exit), the core handlers every
// server registers, and the announced capabilities.
//
// Set-up order used by the server (all on the main thread, before the transport starts):
//
//   auto [mt, mt_rx] = make_mt_channel<State>();
//   Service svc;
//   svc.on_request("initialize", initialize_handler<State>(mt, full_lsp, svc.initialized(),
//   apply_init)); svc.add_init_hook(...);   // installs the fatal-error hook, starts the state
//   thread with mt_rx svc.on_notification("initialized", initialized_handler<State>(mt,
//   svc.initialized())); register_core_handlers<State>(svc, mt, core_tasks);
//   ... second didOpen/didClose shims, request shims (forward_request / forward_notification)
//   serve_stdio(std::move(svc).into_dispatch_state());

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/lsp/common.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"

namespace qelvish::lsp {

inline constexpr std::string_view kServerName = "zorvantic-ls";
inline constexpr std::string_view kServerVersion = "v.0.1.0";

// The `initialize` answer; full mode (FULL_LSP present) announces more providers. `commands` are
// the command identifiers announced in `executeCommandProvider`, in order.
InitializeResult make_initialize_result(bool full_lsp, std::vector<std::string> commands = {});

// Makes the initialisation task from the request's Client, the params' workspace folders and
// the full-mode flag; it is the first task the state thread runs after Start.
template <typename S>
using ApplyInitializeFactory =
    std::function<MtTask<S>(Client, std::optional<std::vector<WorkspaceFolder>>, bool full_lsp)>;

namespace detail {
// The workspace of an editor that sent no `workspaceFolders` (absent or null): the folder
// `rootUri` names, else the folder `rootPath` names, else none.
std::optional<std::vector<WorkspaceFolder>> root_folders(const InitializeParams& p);
// Steps of `initialize` shared by every state type: decodes the params, sets the flag and the
// editor's capabilities, and takes the root folder when there are no workspace folders. Returns
// the params, or nullopt after answering -32602. A second `initialize` is refused with -32600
// "lsp: already initialized".
std::optional<InitializeParams> begin_initialize(Client& client, const std::optional<Json>& params,
                                                 Responder& responder, const Flag& initialized);
// Decodes `initialized` params (an object, or empty as empty_params says); logs a WARN when
// they do not.
bool decode_initialized_params(const std::optional<Json>& params);
// Starts the detached thread that registers the file watchers and then runs `then`.
void start_registration_thread(Client client, std::move_only_function<void()> then);
}  // namespace detail

// Whether `params` are those of a method whose params the protocol leaves empty (`shutdown`,
// `exit`): absent, null, or an empty object or array, as editors send them.
bool empty_params(const std::optional<Json>& params);

// `initialize`: -32602 "service: invalid param for request initialize" when the params do not
// decode; a second call is the fatal error "lsp: already initialized"; otherwise sets the
// initialized flag, records the editor's capabilities on the Client, queues the initialisation
// task (unless the state thread has stopped) and answers the InitializeResult.
template <typename S>
RequestFn initialize_handler(MtHandle<S> mt, bool full_lsp, Flag initialized,
                             ApplyInitializeFactory<S> apply,
                             std::vector<std::string> commands = {}) {
  auto slot = std::make_shared<std::optional<MtHandle<S>>>(std::move(mt));
  return [slot, full_lsp, initialized = std::move(initialized), apply = std::move(apply),
          commands = std::move(commands)](Client client, std::optional<Json> params,
                                          Responder responder) mutable {
    auto p = detail::begin_initialize(client, params, responder, initialized);
    if (!p) return;
    std::optional<MtHandle<S>> handle = std::move(*slot);
    slot->reset();
    Json result = encode(make_initialize_result(full_lsp, commands));
    if (handle && !handle->stopped()) {
      handle->send_task(apply(std::move(client), std::move(p->workspaceFolders), full_lsp));
    }
    reply_json(responder, std::move(result));
  };
}

// `initialized`: after `initialize`, a short-lived thread registers the file watchers (skipped
// when the editor lacks dynamic registration for them; given up after 10 s; a refusal is logged)
// and then sends Start unless the state thread has stopped. Repeats are ignored, so Start is
// sent once. Before `initialize` nothing happens.
template <typename S>
NotificationFn initialized_handler(MtHandle<S> mt, Flag initialized) {
  auto started = make_flag(false);
  return [mt = std::move(mt), initialized = std::move(initialized), started](
             Client client, std::optional<Json> params) {
    if (!detail::decode_initialized_params(params)) return;
    if (!initialized->load()) return;
    if (started->exchange(true)) return;
    detail::start_registration_thread(std::move(client), [mt]() {
      if (!mt.stopped()) mt.send_start();
    });
  };
}

// Registers the watched-file capability with the editor ("file-watching-reg") and waits for the
// answer (at most kClientCallLimit). Skipped (false) when the editor did not announce dynamic
// registration for watched files; false also when it refused. Not on the dispatch thread.
bool register_file_watching(const Client& client);

// `shutdown`: -32602 unless the params are empty (empty_params); -32002 before `initialize`;
// otherwise sets `shutdown_requested`, sends Stop and answers null (also when Stop can no
// longer be delivered).
template <typename S>
RequestFn shutdown_handler(MtHandle<S> mt, Flag shutdown_requested, Flag initialized) {
  return [mt = std::move(mt), shutdown_requested = std::move(shutdown_requested),
          initialized = std::move(initialized)](Client, std::optional<Json> params,
                                                Responder responder) {
    if (!empty_params(params)) {
      reply_json(responder, std::unexpected(invalid_params_error("shutdown")));
      return;
    }
    if (!initialized->load()) {
      reply_json(responder, std::unexpected(not_initialized_error()));
      return;
    }
    shutdown_requested->store(true);
    mt.send_stop();
    reply_json(responder, Json(nullptr));
  };
}

// `exit`: params must be empty (empty_params; else a WARN and nothing happens); ends the process
// with status 0 after `shutdown`, else 1, through `exit_fn`.
NotificationFn exit_handler(Flag shutdown_requested,
                            std::function<void(int)> exit_fn = exit_process);

// `qelvish/ping`: echoes its params (null when absent) once initialized; -32002 before.
RequestFn ping_handler(Flag initialized);

// An ignoring shim for `$/setTrace`, `textDocument/willSave` and `textDocument/didSave`: decodes
// the params (a WARN when they do not decode) and does nothing else.
NotificationFn ignore_handler(std::string method);

// The state-thread tasks of the forwarded core notifications (bodies belong to the request
// loop). Each is called on the dispatch thread with the notification's Client and decoded
// params once the server is initialized and the state thread runs.
template <typename S>
struct CoreTasks {
  NotificationTaskFactory<S, DidChangeWorkspaceFoldersParams> workspace_folders;
  NotificationTaskFactory<S, DidOpenTextDocumentParams> did_open;
  NotificationTaskFactory<S, DidCloseTextDocumentParams> did_close;
  NotificationTaskFactory<S, DidChangeTextDocumentParams> did_change;
  NotificationTaskFactory<S, Json> config_updated;  // any JSON value, null when absent
  NotificationTaskFactory<S, DidChangeWatchedFilesParams> watched_files;
};

struct CoreOptions {
  std::function<void(int)> exit_fn = exit_process;  // what `exit` calls
};

// Registers, in this order: shutdown, exit, workspace/didChangeWorkspaceFolders,
// textDocument/didOpen, textDocument/didClose, textDocument/didChange,
// workspace/didChangeConfiguration, qelvish/ls-config-updated (both the settings change),
// workspace/didChangeWatchedFiles, $/setTrace,
// textDocument/willSave, textDocument/didSave, qelvish/ping.
template <typename S>
void register_core_handlers(Service& svc, const MtHandle<S>& mt, CoreTasks<S> tasks,
                            CoreOptions opts = {}) {
  const Flag& init = svc.initialized();
  svc.on_request("shutdown", shutdown_handler<S>(mt, svc.shutdown_requested(), init));
  svc.on_notification("exit", exit_handler(svc.shutdown_requested(), std::move(opts.exit_fn)));
  svc.on_notification(
      "workspace/didChangeWorkspaceFolders",
      forward_notification<S, DidChangeWorkspaceFoldersParams>(
          "workspace/didChangeWorkspaceFolders", mt, init, std::move(tasks.workspace_folders)));
  svc.on_notification("textDocument/didOpen",
                      forward_notification<S, DidOpenTextDocumentParams>(
                          "textDocument/didOpen", mt, init, std::move(tasks.did_open)));
  svc.on_notification("textDocument/didClose",
                      forward_notification<S, DidCloseTextDocumentParams>(
                          "textDocument/didClose", mt, init, std::move(tasks.did_close)));
  svc.on_notification("textDocument/didChange",
                      forward_notification<S, DidChangeTextDocumentParams>(
                          "textDocument/didChange", mt, init, std::move(tasks.did_change)));
  // The standard notification carries the settings along ({settings}); ours carries nothing.
  svc.on_notification("workspace/didChangeConfiguration",
                      forward_notification<S, Json>("workspace/didChangeConfiguration", mt, init,
                                                    tasks.config_updated));
  svc.on_notification("qelvish/ls-config-updated",
                      forward_notification<S, Json>("qelvish/ls-config-updated", mt, init,
                                                    std::move(tasks.config_updated)));
  svc.on_notification(
      "workspace/didChangeWatchedFiles",
      forward_notification<S, DidChangeWatchedFilesParams>("workspace/didChangeWatchedFiles", mt,
                                                           init, std::move(tasks.watched_files)));
  svc.on_notification("$/setTrace", ignore_handler("$/setTrace"));
  svc.on_notification("textDocument/willSave", ignore_handler("textDocument/willSave"));
  svc.on_notification("textDocument/didSave", ignore_handler("textDocument/didSave"));
  svc.on_request("qelvish/ping", ping_handler(init));
}

}  // namespace qelvish::lsp
