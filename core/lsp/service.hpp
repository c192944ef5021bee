#pragma once
// The service: the tables of request and notification handlers and the init hooks, filled once
// before the transport starts; the typed replies (LspError, reply) and the server's own messages
// to the editor.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lsp/json_map.hpp"
#include "core/lsp/json_text.hpp"
#include "core/lsp/msg.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/types.hpp"

namespace qelvish::lsp {

// A boolean shared between handlers and threads.
using Flag = std::shared_ptr<std::atomic<bool>>;
inline Flag make_flag(bool v = false) {
  return std::make_shared<std::atomic<bool>>(v);
}

using InitHook = std::move_only_function<void(Client)>;
using RequestFn = std::move_only_function<void(Client, std::optional<Json> params, Responder)>;
using NotificationFn = std::move_only_function<void(Client, std::optional<Json> params)>;

// Routes a request to the one handler of its method. An unknown method is answered -32601 and
// logged at DEBUG only ("Method impl for request <m> isn't registered"): editors ask for what
// they support, whatever the server announced.
class RequestHandler {
 public:
  void handle(Client client, const std::string& method, std::optional<Json> params,
              Responder responder);
  std::map<std::string, RequestFn> table;
};

// Calls every handler of the notification's method in registration order, each with its own
// copy of the Client and params, each guarded: a fatal error in one is logged ("Panic during
// notification handling: Any { .. }") and the next still runs. An unknown method is logged.
class NotificationHandler {
 public:
  void handle(Client client, const std::string& method, std::optional<Json> params);
  std::map<std::string, std::vector<NotificationFn>> table;
};

// Runs the hooks once, in order, each with its own copy of the Client.
void run_init_hooks(std::vector<InitHook> hooks, Client client);

class Service {
 public:
  Service();
  Service(Service&&) noexcept = default;
  Service& operator=(Service&&) noexcept = default;

  void add_init_hook(InitHook hook);
  // A second handler for one method is a fatal error "request handler is already registered".
  void on_request(std::string method, RequestFn handler);
  void on_notification(std::string method, NotificationFn handler);

  // Set by `initialize`; shims refuse work before.
  const Flag& initialized() const { return initialized_; }
  // Set by `shutdown`; decides the exit status of `exit` and of the end of input.
  const Flag& shutdown_requested() const { return shutdown_requested_; }

  bool has_request(const std::string& method) const { return requests_.table.contains(method); }
  size_t notification_handler_count(const std::string& method) const;

  // Takes the service apart into the dispatch state of the transport.
  DispatchState into_dispatch_state() &&;

 private:
  std::vector<InitHook> hooks_;
  RequestHandler requests_;
  NotificationHandler notifications_;
  Flag initialized_;
  Flag shutdown_requested_;
};

// ---- Handler errors and typed replies ------------------------------------------------------

enum class ErrorKind {
  ParseError,
  InvalidRequest,
  MethodNotFound,
  InvalidParams,
  InternalError,
  Cancelled,
  ServerError
};

class ErrorCode {
 public:
  constexpr ErrorCode(ErrorKind k = ErrorKind::InternalError) : kind_(k) {}  // NOLINT
  static constexpr ErrorCode server(int64_t code) {
    ErrorCode c(ErrorKind::ServerError);
    c.server_code_ = code;
    return c;
  }
  // The kind whose number matches, else ServerError with that number.
  static ErrorCode from_number(int64_t n);

  ErrorKind kind() const { return kind_; }
  int64_t number() const;
  // ParseError, ..., ServerError(-32002)
  std::string debug() const;
  bool operator==(const ErrorCode&) const = default;

 private:
  ErrorKind kind_;
  int64_t server_code_ = 0;
};

inline constexpr int64_t kServerNotInitialized = -32002;
// RequestFailed: the request was valid and the server declined it for a reason the user reads.
inline constexpr int64_t kRequestFailed = -32803;

struct LspError {
  std::string message;
  ErrorCode code = ErrorKind::InternalError;
  std::optional<Json> data;

  LspError() = default;
  // Without data the member is left empty rather than moved from an empty optional, which g++
  // flags as a read of uninitialised JSON (-Wmaybe-uninitialized) once it inlines the move.
  LspError(std::string m, ErrorCode c) : message(std::move(m)), code(c) {}
  LspError(std::string m, ErrorCode c, std::optional<Json> d)
      : message(std::move(m)), code(c), data(std::move(d)) {}

  JsonRpcError to_rpc() const& { return {code.number(), message, data}; }
  JsonRpcError to_rpc() && { return {code.number(), std::move(message), std::move(data)}; }
  static LspError from_rpc(JsonRpcError e) {
    return {std::move(e.message), ErrorCode::from_number(e.code), std::move(e.data)};
  }
  // LspError { message: "x", code: InternalError, data: None }
  std::string debug() const;
  bool operator==(const LspError&) const = default;
};

// A refusal the user should read: -32803 (RequestFailed) with `why`. Whoever answers it also
// shows it (window/showMessage) and logs it at INFO, never as an ERROR.
LspError refusal(std::string why);
inline bool is_refusal(const LspError& e) {
  return e.code.number() == kRequestFailed;
}

// -32602 "service: invalid param for request <method>".
JsonRpcError invalid_params_error(std::string_view method);
// -32002 "lsp: not initialized".
JsonRpcError not_initialized_error();
// -32800 "cancelled".
JsonRpcError cancelled_error();

// Answers a request with a JSON value or an error.
void reply_json(Responder& responder, std::expected<Json, JsonRpcError> outcome);

// Answers with what `make` returns; when it throws, answers -32603 "lsp: the answer could not be
// written: <reason>" and logs the reason at WARN, so that the request still ends in an error.
void reply_made(Responder& responder, const std::function<Json()>& make);
// The same for a result that `write` appends as JSON text (json_text.hpp).
void reply_written(Responder& responder, const std::function<void(std::string&)>& write);

namespace detail {
// Results of plain records that json_text writes go out as text; any other through `encode`.
template <typename T>
void reply_value(Responder& responder, const T& v) {
  if constexpr (json_text::Direct<T>)
    reply_written(responder, [&](std::string& out) { json_text::append(out, v); });
  else
    reply_made(responder, [&] { return encode(v); });
}
}  // namespace detail

// Answers a request with a typed result (encoded with the protocol's mapping: an absent
// optional result becomes null, absent optional members are left out) or an error. A result
// that cannot be encoded is answered as reply_made says.
template <typename T>
void reply(Responder& responder, std::expected<T, JsonRpcError> outcome) {
  if (!outcome) {
    responder.respond(std::unexpected(std::move(outcome.error())));
    return;
  }
  detail::reply_value(responder, *outcome);
}

// The same with a handler's LspError.
template <typename T>
void reply(Responder& responder, std::expected<T, LspError> outcome) {
  if (!outcome) {
    responder.respond(std::unexpected(std::move(outcome.error()).to_rpc()));
    return;
  }
  detail::reply_value(responder, *outcome);
}

// ---- Messages to the client ----------------------------------------------------------------
// Params are JSON objects ordered by member name. Requests block the calling thread until the
// editor answers and must not be made on the dispatch thread.

struct TelemetryData {
  std::string event;
  std::optional<Json> data;
};

// "telemetry/event" with {data (or null), event}.
void send_telemetry_event(const Client& client, TelemetryData data);

// "textDocument/publishDiagnostics"; no `version` member when absent; an empty list clears.
void publish_diagnostics(const Client& client, std::string uri, std::vector<Diagnostic> diagnostics,
                         std::optional<int32_t> version);

struct NavigateParams {
  std::string url;
  Range range;
  std::optional<Range> select_range;
};
// "qelvish/navigate" with {range, selectRange (or null), url}; waits at most kClientCallLimit.
std::expected<void, LspError> send_navigate(const Client& client, NavigateParams params);

// "qelvish.go/show-refs-view" with {data}; waits at most kClientCallLimit.
std::expected<void, LspError> send_show_refs_view(const Client& client, Json refs_view_data);

struct ChooserButton {
  std::string icon;
  std::optional<std::string> color;
  std::optional<std::string> tooltip;
  std::optional<Json> value;
};
struct ChooserItem {
  std::vector<ChooserButton> buttons;
  std::optional<std::string> label;
  std::optional<std::string> desc;
  std::optional<std::string> detail;
  std::optional<Json> value;
  bool separator = false;
  bool always_show = false;
  bool picked = false;
};
struct ChooserParams {
  std::optional<uint64_t> id;
  std::optional<uint64_t> select_idx;
  std::vector<ChooserItem> items;
  std::optional<std::string> title;
  bool multi = false;
};
// "qelvish/show-chooser": null gives success without a list, an array its elements.
std::expected<std::optional<std::vector<Json>>, LspError> show_chooser(const Client& client,
                                                                       ChooserParams params);

// The params objects, exposed for tests.
Json navigate_params_json(const NavigateParams& p);
Json chooser_params_json(const ChooserParams& p);

}  // namespace qelvish::lsp
