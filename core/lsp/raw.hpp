#pragma once
// The transport: reader and writer threads, the dispatch loop, and the two handles through
// which the rest of the server talks to the editor (`Client`, `Responder`).
//
// Threads: the reader turns framed input into messages, the dispatch thread (the caller of
// run_lsp) routes every message and runs the handlers, the writer frames and writes. Every
// message to the editor passes through the dispatch thread: Clients and Responders on any thread
// post to its queue, which it forwards to the writer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/lsp/channel.hpp"
#include "core/lsp/msg.hpp"

namespace qelvish::lsp {

// Success with the editor's result (absent when it sent none), or the editor's error, always
// reported with code -32603, its message and no data. An error -32601 is also recorded as the
// editor's refusal of the method (EditorCaps::refuses).
using CallResult = std::expected<std::optional<Json>, JsonRpcError>;

// How long server-to-client calls from worker threads wait for the editor before giving up.
inline constexpr std::chrono::seconds kClientCallLimit{10};
// How long a request that waits on the user (a list to pick from, an input box) waits before it
// counts as dismissed: a dialogue never parks a request-pool worker without a time limit.
inline constexpr std::chrono::minutes kUserChoiceLimit{15};

// What the editor announced in `initialize` that decides which server-to-client requests may be
// sent. Set once by the `initialize` handler; before that every flag is false. window/showMessage
// and window/showMessageRequest need no flag: they are base protocol, which every editor takes
// (its `window.showMessage` capability only refines how the actions of a request are shown).
struct EditorCaps {
  bool watched_files_dynamic_registration =
      false;                          // workspace.didChangeWatchedFiles.dynamicRegistration
  bool configuration = false;         // workspace.configuration
  bool code_lens_refresh = false;     // workspace.codeLens.refreshSupport
  bool inlay_hint_refresh = false;    // workspace.inlayHint.refreshSupport
  bool inline_value_refresh = false;  // workspace.inlineValue.refreshSupport
  bool snippets = false;              // textDocument.completion.completionItem.snippetSupport
  bool apply_edit = false;            // workspace.applyEdit
  bool document_changes = false;      // workspace.workspaceEdit.documentChanges
  bool show_document = false;         // window.showDocument.support
  bool ws_symbol_resolve = false;     // workspace.symbol.resolveSupport is present
  // textDocument.codeAction.resolveSupport.properties holds "edit".
  bool code_action_resolve_edit = false;
  bool rename = false;              // textDocument.rename is present
  bool work_done_progress = false;  // window.workDoneProgress
  // textDocument.codeAction.codeActionLiteralSupport: code actions may be answered as
  // CodeAction literals (else as Command only).
  bool code_action_literals = false;
  // The server-to-client requests outside the protocol that the editor handles:
  // experimental.qelvishMethods, an array of method names ("qelvish/show-chooser", ...). Only
  // these may be sent; strings only, in the order given.
  std::vector<std::string> custom_methods;
  // The requests the editor answered with -32601 (method not found) in this session: it does not
  // take them, whatever it declared.
  std::vector<std::string> refused;
  Json raw;  // the ClientCapabilities as sent (null before)
  // The `initializationOptions` of `initialize` as sent (null when absent): settings an editor
  // pushes at start.
  Json init_options;

  // Whether the editor declared the custom request `method` and has not refused it.
  bool declares(std::string_view method) const;
  // Whether the editor answered a request of `method` with -32601.
  bool refuses(std::string_view method) const;

  // Reads the flags leniently: a missing or non-boolean member counts as false, a missing or
  // malformed method list as empty (its non-string elements are skipped).
  static EditorCaps from_capabilities(const Json& caps);
};

// A message for the dispatch loop to send to the editor.
struct ClientNotification {
  std::string method;
  Json params;
};
struct ClientResponse {
  JsonRpcReqId id;
  std::optional<JsonRpcError> error;
  std::optional<Json> result;
  // The result already written as compact JSON text, in place of `result`.
  std::optional<std::string> result_text;
};
struct ClientRequest {
  std::string method;
  Json params;
  Sender<CallResult> reply;
};
using ClientMsg = std::variant<ClientNotification, ClientResponse, ClientRequest>;

namespace detail {
// Everything the dispatch loop waits for, on one queue (arrival order, no priorities).
struct InputEnded {
  std::string reason;
};
struct BadInput {  // a body that is not a message, or broken framing
  ReadError error;
};
struct RequestDone {
  JsonRpcReqId id;
};
struct StopLoop {};
struct ExitRequested {  // `exit`: drain the output, then end through exit_fn
  int status = 1;
  std::function<void(int)> exit_fn;
};
// Where `exit` leaves its request for the dispatch loop, which looks right after the message
// that asked for it, before any later message runs.
struct ExitSlot {
  std::mutex mu;
  std::optional<ExitRequested> req;
  void put(ExitRequested r) {
    std::lock_guard lk(mu);
    req = std::move(r);
  }
  std::optional<ExitRequested> take() {
    std::lock_guard lk(mu);
    return std::exchange(req, std::nullopt);
  }
};
using DispatchEvent = std::variant<RawRpcMessage, BadInput, InputEnded, ClientMsg, RequestDone,
                                   StopLoop, ExitRequested>;

struct EditorCapsCell {
  mutable std::mutex mu;
  std::shared_ptr<const EditorCaps> caps = std::make_shared<const EditorCaps>();

  // Adds `method` to the refused requests (once).
  void refuse(std::string_view method);
};

// The cancel flags of the work-done progress tokens the server made, by token, for
// window/workDoneProgress/cancel.
struct ProgressTokens {
  std::mutex mu;
  std::uint64_t next = 0;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> cancels;
};
}  // namespace detail

class DispatchState;

// The per-message handle every hook and handler receives. Cheap to copy; copies share the
// cancel flag. May be moved to and used from any thread.
class Client {
 public:
  // The method being handled (absent for the start-up hooks).
  const std::optional<std::string>& method() const { return method_; }
  // The request being handled (absent for notifications and hooks).
  const std::optional<JsonRpcReqId>& request_id() const { return request_id_; }

  // True once the editor cancelled this request ($/cancelRequest). Never for notifications.
  bool is_cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }

  // Sends a notification to the editor; never blocks. False (and a WARN) when the transport
  // has shut down. Null `params` (here and in the calls) send none.
  bool notify(std::string method, Json params) const;

  // Calls the editor and waits for its answer, without time limit. Refused on the dispatch
  // thread (fatal error "You can't make calls from processing thread.").
  CallResult call(std::string method, Json params) const;

  // As call(), but gives up after `limit` with a -32603 error "raw: no answer from the editor
  // within N ms to <method>". A late answer is dropped.
  CallResult call_within(std::string method, Json params, std::chrono::milliseconds limit) const;

  // True on the thread that made this Client (the dispatch thread).
  bool on_dispatch_thread() const { return std::this_thread::get_id() == dispatch_thread_; }

  // The editor's capabilities, as recorded by `initialize` (all false before), with the requests
  // it refused since.
  std::shared_ptr<const EditorCaps> editor_caps() const;
  void set_editor_caps(EditorCaps caps) const;
  // Records that the editor answered a request of `method` with -32601: editor_caps() refuses it
  // from then on. The dispatch loop records every such answer before the caller gets it (as
  // -32603, see CallResult); an editor stand-in of a test that answers calls itself does the same.
  void note_refused(std::string_view method) const;

  // A new work-done progress token ("zorvantic/progress/<n>"), and the flag that the editor's
  // window/workDoneProgress/cancel of it sets until release_progress_token (see progress.hpp).
  std::pair<std::string, std::shared_ptr<std::atomic<bool>>> new_progress_token() const;
  void release_progress_token(const std::string& token) const;

  // For tests that drive handlers without a transport: a Client whose messages go to `tx`.
  static Client for_tests(Sender<detail::DispatchEvent> tx, std::optional<std::string> method = {},
                          std::optional<JsonRpcReqId> id = {},
                          std::shared_ptr<std::atomic<bool>> cancelled = {},
                          std::thread::id dispatch_thread = {});

 private:
  friend class DispatchState;
  friend void dispatch_message(DispatchState& st, RawRpcMessage msg);
  friend struct Transport;
  friend void stop_lsp(const Client& client);
  friend void request_exit(const Client& client, int status, std::function<void(int)> exit_fn);

  Sender<detail::DispatchEvent> tx_;
  std::shared_ptr<detail::EditorCapsCell> caps_;
  std::shared_ptr<detail::ProgressTokens> progress_;
  std::optional<std::string> method_;
  std::optional<JsonRpcReqId> request_id_;
  std::thread::id dispatch_thread_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<detail::ExitSlot> exit_;
};

// The one-shot answer of one incoming request. Move-only. Released unanswered it answers
// -32603 "raw: request wasn't handled. callback dropped <id>".
class Responder {
 public:
  Responder(Sender<detail::DispatchEvent> tx, JsonRpcReqId id);
  Responder(Responder&& o) noexcept;
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Sends the response: the result (always present, also when it is null) or the error (logged
  // by whose doing it is, ERROR for the server's own failures). A second call is a fatal error.
  void respond(std::expected<Json, JsonRpcError> outcome);
  // Sends a result already written as compact JSON text (json_text.hpp), which goes to the editor
  // as it is. A second call is a fatal error, as above.
  void respond_text(std::string result);

  const JsonRpcReqId& id() const { return id_; }
  bool consumed() const { return consumed_; }

 private:
  Sender<detail::DispatchEvent> tx_;
  JsonRpcReqId id_;
  bool consumed_ = false;
  bool live_ = true;  // false once moved from
};

using RequestDispatch = std::move_only_function<void(Client, const std::string& method,
                                                     std::optional<Json>, Responder)>;
using NotificationDispatch =
    std::move_only_function<void(Client, const std::string& method, std::optional<Json>)>;
using InitRunner = std::move_only_function<void(Client)>;

// The dispatch thread's state; built by the program entry (usually Service::into_dispatch_state)
// and moved into run_lsp.
class DispatchState {
 public:
  DispatchState(RequestDispatch requests, NotificationDispatch notifications, InitRunner init,
                std::shared_ptr<std::atomic<bool>> shutdown_requested = {});
  DispatchState(DispatchState&&) noexcept;
  ~DispatchState();

  // Set by the `shutdown` handler; decides the exit status when the input ends.
  const std::shared_ptr<std::atomic<bool>>& shutdown_requested() const {
    return shutdown_requested_;
  }

  // A Client with no method, id or cancel flag, made on the calling thread.
  Client make_client(std::optional<std::string> method = {}, std::optional<JsonRpcReqId> id = {},
                     std::shared_ptr<std::atomic<bool>> cancelled = {});

 private:
  friend void dispatch_message(DispatchState& st, RawRpcMessage msg);
  friend struct Transport;

  Sender<detail::DispatchEvent> tx_;
  Receiver<detail::DispatchEvent> rx_;
  std::shared_ptr<detail::EditorCapsCell> caps_;
  std::shared_ptr<detail::ProgressTokens> progress_ = std::make_shared<detail::ProgressTokens>();
  std::shared_ptr<detail::ExitSlot> exit_ = std::make_shared<detail::ExitSlot>();
  RequestDispatch requests_;
  NotificationDispatch notifications_;
  std::optional<InitRunner> init_;
  std::shared_ptr<std::atomic<bool>> shutdown_requested_;
  uint64_t next_call_id_ = 0;
  std::map<JsonRpcReqId, std::shared_ptr<std::atomic<bool>>> cancel_flags_;
  // Each open request's method and arrival (steady clock, nanoseconds), so that an answer that
  // comes late is logged with its method and time whatever handled it.
  std::map<JsonRpcReqId, std::pair<std::string, std::int64_t>> arrivals_;
  // Each call to the editor that waits for its answer: where the answer goes, and the method.
  struct PendingCall {
    Sender<CallResult> reply;
    std::string method;
  };
  std::map<JsonRpcReqId, PendingCall> pending_calls_;
};

// Why run_lsp returned.
enum class RunEnd {
  InputClosed,   // end of input or an I/O error; the output was drained first (up to 1 s)
  OutputFailed,  // the writer could not write
  Stopped,       // stop_lsp was called
};

// Runs the init hooks, starts the reader and writer threads over the given streams and
// dispatches on the calling thread until the input ends, the output fails or stop_lsp.
RunEnd run_lsp(DispatchState state, std::unique_ptr<InputStream> in,
               std::unique_ptr<OutputStream> out);

// Handles one incoming message on the dispatch thread (exposed for tests).
void dispatch_message(DispatchState& st, RawRpcMessage msg);

// Asks the dispatch loop that serves `client` to return (tests and embedding only).
void stop_lsp(const Client& client);

// `exit`: the dispatch loop lets the answers of requests still running and everything queued
// for the editor out (each wait at most 1 s), then calls exit_fn(status).
void request_exit(const Client& client, int status, std::function<void(int)> exit_fn);

// Serves standard input and output; when the input ends, exits the process with status 0 if
// `shutdown` was requested, else 1.
[[noreturn]] void serve_stdio(DispatchState state);

// Process exit used by `exit`, serve_stdio and the fatal-error hook: ends at once, flushing
// nothing.
[[noreturn]] void exit_process(int status);

// Reader thread body: reads until end of input or an I/O error. Framing and body errors are
// reported (BadInput) and reading goes on. Exposed for tests.
void read_messages(BufReader& in, const Sender<detail::DispatchEvent>& tx);

}  // namespace qelvish::lsp
