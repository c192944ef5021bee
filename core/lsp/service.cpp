/*
 * Routes incoming messages to registered handlers and builds the answers and the server's own
 * messages to the editor. Handlers and hooks are registered on a Service first;
 * into_dispatch_state then moves them into closures that the transport calls, so nothing can be
 * registered for that transport afterwards. Replies are encoded in full before the one-shot
 * Responder is used, which leaves it free to carry an error when encoding throws. Helpers that
 * call the editor turn its failures into LspError, while notifications are sent without waiting.
 */
#include "core/lsp/service.hpp"

#include "core/core/base/fatal.hpp"
#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"

namespace qelvish::lsp {

namespace {

// Created on the first call rather than during static initialisation, so it doesn't depend on the
// order in which other globals are set up.
log::Logger& service_log() {
  static log::Logger lg = log::get("qelvish_lsp::service");
  return lg;
}

}  // namespace

// ---- tables ----

void RequestHandler::handle(Client client, const std::string& method, std::optional<Json> params,
                            Responder responder) {
  auto it = table.find(method);
  if (it == table.end()) {
    service_log()->debug("Method impl for request {} isn't registered", method);
    // Answered here explicitly: a Responder released unanswered would report -32603 instead of
    // method not found.
    responder.respond(std::unexpected(
        JsonRpcError{-32601, "service: method not found: " + method, std::nullopt}));
    return;
  }
  // The Responder moves into the handler, which may answer after this call has returned.
  it->second(std::move(client), std::move(params), std::move(responder));
}

void NotificationHandler::handle(Client client, const std::string& method,
                                 std::optional<Json> params) {
  auto it = table.find(method);
  if (it == table.end()) {
    service_log()->debug("Method impl for notification {} isn't registered", method);
    return;
  }
  for (auto& h : it->second) {
    // `client` and `params` are passed as lvalues on purpose; moving them would leave the next
    // handler of the same method with emptied params.
    core::run_guarded(
        method, [&] { h(client, params); },
        [](const core::Failure&) {
          service_log()->error("Panic during notification handling: Any {{ .. }}");
        });
  }
}

void run_init_hooks(std::vector<InitHook> hooks, Client client) {
  for (auto& h : hooks) {
    // Moving the hook into a local destroys it, with whatever it captured, before the next hook
    // runs.
    InitHook hook = std::move(h);
    hook(client);
  }
}

// The flags exist from construction on, so handlers can capture copies of them while they are
// being registered.
Service::Service() : initialized_(make_flag(false)), shutdown_requested_(make_flag(false)) {}

void Service::add_init_hook(InitHook hook) {
  hooks_.push_back(std::move(hook));
}

void Service::on_request(std::string method, RequestFn handler) {
  // Checked first because emplace on an existing key would silently keep the old handler and drop
  // the new one.
  if (requests_.table.contains(method)) core::fatal("request handler is already registered");
  requests_.table.emplace(std::move(method), std::move(handler));
}

void Service::on_notification(std::string method, NotificationFn handler) {
  notifications_.table[std::move(method)].push_back(std::move(handler));
}

// Uses find, since operator[] would insert an empty list for an unknown method and isn't available
// on a const map.
size_t Service::notification_handler_count(const std::string& method) const {
  auto it = notifications_.table.find(method);
  return it == notifications_.table.end() ? 0 : it->second.size();
}

// The tables move to the heap and each closure shares ownership of its own, so they outlive this
// Service. Registrations must be complete before this call.
DispatchState Service::into_dispatch_state() && {
  auto requests = std::make_shared<RequestHandler>(std::move(requests_));
  auto notifications = std::make_shared<NotificationHandler>(std::move(notifications_));
  // The closure moves the vector out when it runs, so a second run would find no hooks.
  auto hooks = std::make_shared<std::vector<InitHook>>(std::move(hooks_));
  // Drops only this object's reference. Handlers that copied the flag keep it alive, but
  // initialized() on this Service is null from here on.
  initialized_.reset();
  // shutdown_requested_ is copied, not moved: the transport must read the same flag that the
  // `shutdown` handler sets.
  return DispatchState(
      [requests](Client c, const std::string& m, std::optional<Json> p, Responder r) {
        requests->handle(std::move(c), m, std::move(p), std::move(r));
      },
      [notifications](Client c, const std::string& m, std::optional<Json> p) {
        notifications->handle(std::move(c), m, std::move(p));
      },
      [hooks](Client c) { run_init_hooks(std::move(*hooks), std::move(c)); }, shutdown_requested_);
}

// ---- errors ----

ErrorCode ErrorCode::from_number(int64_t n) {
  switch (n) {
    case -32700:
      return ErrorKind::ParseError;
    case -32600:
      return ErrorKind::InvalidRequest;
    case -32601:
      return ErrorKind::MethodNotFound;
    case -32602:
      return ErrorKind::InvalidParams;
    case -32603:
      return ErrorKind::InternalError;
    case -32800:
      return ErrorKind::Cancelled;
    default:
      // Numbers without a kind of their own survive a round trip: -32803 becomes ServerError
      // holding -32803, and number() returns -32803 again.
      return server(n);
  }
}

int64_t ErrorCode::number() const {
  switch (kind_) {
    case ErrorKind::ParseError:
      return -32700;
    case ErrorKind::InvalidRequest:
      return -32600;
    case ErrorKind::MethodNotFound:
      return -32601;
    case ErrorKind::InvalidParams:
      return -32602;
    case ErrorKind::InternalError:
      return -32603;
    case ErrorKind::Cancelled:
      return -32800;
    case ErrorKind::ServerError:
      return server_code_;
  }
  // Reached only if kind_ holds a value outside the enum; debug() falls back to the same kind.
  return -32603;
}

std::string ErrorCode::debug() const {
  switch (kind_) {
    case ErrorKind::ParseError:
      return "ParseError";
    case ErrorKind::InvalidRequest:
      return "InvalidRequest";
    case ErrorKind::MethodNotFound:
      return "MethodNotFound";
    case ErrorKind::InvalidParams:
      return "InvalidParams";
    case ErrorKind::InternalError:
      return "InternalError";
    case ErrorKind::Cancelled:
      return "Cancelled";
    case ErrorKind::ServerError:
      return "ServerError(" + std::to_string(server_code_) + ")";
  }
  return "InternalError";
}

std::string LspError::debug() const {
  // Dumping the message as JSON quotes and escapes it, and the `replace` handler substitutes
  // invalid UTF-8, where the default handler would throw.
  std::string out =
      "LspError { message: " + Json(message).dump(-1, ' ', false, Json::error_handler_t::replace) +
      ", code: " + code.debug() + ", data: ";
  out += data ? "Some(" + data->dump(-1, ' ', false, Json::error_handler_t::replace) + ")"
              : std::string("None");
  return out + " }";
}

LspError refusal(std::string why) {
  // is_refusal recognises the error by this number alone, so the code must stay kRequestFailed.
  return LspError(std::move(why), ErrorCode::server(kRequestFailed));
}

JsonRpcError invalid_params_error(std::string_view method) {
  return {-32602, "service: invalid param for request " + std::string(method), std::nullopt};
}
JsonRpcError not_initialized_error() {
  return {kServerNotInitialized, "lsp: not initialized", std::nullopt};
}
JsonRpcError cancelled_error() {
  return {-32800, "cancelled", std::nullopt};
}

void reply_json(Responder& responder, std::expected<Json, JsonRpcError> outcome) {
  responder.respond(std::move(outcome));
}

namespace {
// Runs `make`; empty with the reason when it throws.
template <typename V, typename Make>
std::optional<V> made(Make&& make, std::string& why) {
  // Only building the value is guarded. An empty result means that `make` threw; a JSON null it
  // returns is still a present value.
  try {
    return make();
  } catch (const std::exception& e) {
    why = log::clip(e.what());
  } catch (...) {
    why = "unknown exception";
  }
  return std::nullopt;
}

// Must be called before anything has been answered, because it uses up the Responder.
void reply_unwritten(Responder& responder, const std::string& why) {
  service_log()->warn("the answer to {} could not be written: {}", log::clip(responder.id().text()),
                      why);
  responder.respond(std::unexpected(
      JsonRpcError{-32603, "lsp: the answer could not be written: " + why, std::nullopt}));
}
}  // namespace

void reply_made(Responder& responder, const std::function<Json()>& make) {
  std::string why;
  std::optional<Json> j = made<Json>(make, why);
  if (!j) return reply_unwritten(responder, why);
  // Sent outside the guarded part, so a failure while sending can't lead to a second answer, which
  // would be fatal.
  responder.respond(std::move(*j));
}

void reply_written(Responder& responder, const std::function<void(std::string&)>& write) {
  std::string why;
  std::optional<std::string> text = made<std::string>(
      [&] {
        // The text grows in a local string: if `write` throws halfway, the partial JSON is
        // discarded and never reaches the editor.
        std::string out;
        write(out);
        return out;
      },
      why);
  if (!text) return reply_unwritten(responder, why);
  responder.respond_text(std::move(*text));
}

// ---- messages to the client ----

namespace {

// Keeps the member present with an explicit null, unlike `encode`, which leaves absent optional
// members out.
Json or_null(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}
Json or_null(const std::optional<Json>& v) {
  return v ? *v : Json(nullptr);
}
template <typename T>
Json or_null_num(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

LspError unexpected_answer(const char* what) {
  return LspError(std::string(what) + ": unexpected answer from the editor",
                  ErrorKind::InternalError);
}

}  // namespace

void send_telemetry_event(const Client& client, TelemetryData data) {
  Json params = Json::object();
  params["event"] = std::move(data.event);
  params["data"] = data.data ? std::move(*data.data) : Json(nullptr);
  // The result of notify is ignored: once the transport has shut down, the event is simply lost.
  client.notify("telemetry/event", std::move(params));
}

// By the protocol each publication replaces the editor's earlier list for the uri, so pass the
// complete set, not just the changes.
void publish_diagnostics(const Client& client, std::string uri, std::vector<Diagnostic> diagnostics,
                         std::optional<int32_t> version) {
  PublishDiagnosticsParams p{std::move(uri), std::move(diagnostics), version};
  client.notify("textDocument/publishDiagnostics", encode(p));
}

Json navigate_params_json(const NavigateParams& p) {
  Json j = Json::object();
  j["url"] = p.url;
  j["range"] = encode(p.range);
  j["selectRange"] = p.select_range ? encode(*p.select_range) : Json(nullptr);
  return j;
}

std::expected<void, LspError> send_navigate(const Client& client, NavigateParams params) {
  auto r = client.call_within("qelvish/navigate", navigate_params_json(params), kClientCallLimit);
  // A refusal by the editor and a timeout both arrive as -32603, hence as InternalError; only the
  // message tells them apart. On success the answer's content is ignored.
  if (!r) return std::unexpected(LspError::from_rpc(std::move(r.error())));
  return {};
}

std::expected<void, LspError> send_show_refs_view(const Client& client, Json refs_view_data) {
  Json p = Json::object();
  p["data"] = std::move(refs_view_data);
  auto r = client.call_within("qelvish.go/show-refs-view", std::move(p), kClientCallLimit);
  if (!r) return std::unexpected(LspError::from_rpc(std::move(r.error())));
  return {};
}

Json chooser_params_json(const ChooserParams& p) {
  Json j = Json::object();
  j["id"] = or_null_num(p.id);
  j["selectIdx"] = or_null_num(p.select_idx);
  j["title"] = or_null(p.title);
  j["multi"] = p.multi;
  // Made an array explicitly, since a default Json is null and an empty list would otherwise be
  // sent as null instead of []. The same holds for `buttons`.
  Json items = Json::array();
  for (const auto& it : p.items) {
    Json item = Json::object();
    item["label"] = or_null(it.label);
    item["desc"] = or_null(it.desc);
    item["detail"] = or_null(it.detail);
    Json buttons = Json::array();
    for (const auto& b : it.buttons) {
      Json bj = Json::object();
      bj["icon"] = b.icon;
      bj["color"] = or_null(b.color);
      bj["tooltip"] = or_null(b.tooltip);
      bj["value"] = or_null(b.value);
      buttons.push_back(std::move(bj));
    }
    item["buttons"] = std::move(buttons);
    item["separator"] = it.separator;
    item["alwaysShow"] = it.always_show;
    item["picked"] = it.picked;
    item["value"] = or_null(it.value);
    items.push_back(std::move(item));
  }
  j["items"] = std::move(items);
  return j;
}

std::expected<std::optional<std::vector<Json>>, LspError> show_chooser(const Client& client,
                                                                       ChooserParams params) {
  auto r = client.call("qelvish/show-chooser", chooser_params_json(params));
  if (!r) return std::unexpected(LspError::from_rpc(std::move(r.error())));
  // Tests for a missing result before dereferencing it. Null and an empty array differ for the
  // caller: null gives an absent list, [] a present list with no elements.
  if (!*r || (*r)->is_null()) return std::optional<std::vector<Json>>();
  // An answer of another type, such as a string or an object, becomes an InternalError instead of
  // being read as a choice.
  if (!(*r)->is_array()) return std::unexpected(unexpected_answer("chooser"));
  std::vector<Json> out;
  // The elements can be moved out because `r` is local and isn't read again.
  for (auto& e : **r) out.push_back(std::move(e));
  return std::optional<std::vector<Json>>(std::move(out));
}

}  // namespace qelvish::lsp
