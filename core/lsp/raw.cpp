/*
 * Runs a JSON-RPC conversation with an editor on three threads: a detached reader turns input into
 * DispatchEvents, the thread inside Transport::run handles them one at a time, and a detached
 * writer puts the resulting messages on the output. Client and Responder write nothing themselves;
 * they queue events for the same loop, from whichever thread they are used on. The loop alone
 * therefore numbers outgoing calls and touches pending_calls_, cancel_flags_ and arrivals_,
 * without a lock, while the editor's capabilities and the progress tokens are shared under
 * mutexes. A blocking Client call gets its answer through the loop, so it must come from another
 * thread.
 */
#include "core/lsp/raw.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "core/core/base/fatal.hpp"
#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"

namespace qelvish::lsp {

namespace {

log::Logger& raw_log() {
  static log::Logger lg = log::get("qelvish_lsp::raw");
  return lg;
}

// The member at `pointer`, null when a step is missing or no object.
Json json_at(const Json& j, const char* pointer) {
  try {
    return j.at(Json::json_pointer(pointer));
  } catch (const Json::exception&) {
    return Json(nullptr);
  }
}

// Only a literal true counts: a missing step, null, a string or an object at the pointer all give
// false, so a malformed capability reads as not declared.
bool json_bool_at(const Json& j, const char* pointer) {
  try {
    const Json& v = j.at(Json::json_pointer(pointer));
    return v.is_boolean() && v.get<bool>();
  } catch (const Json::exception&) {
    return false;
  }
}

JsonRpcError transport_gone_error() {
  return JsonRpcError{-32603, "raw: the transport has shut down", std::nullopt};
}

// The writer's completion, so that the end of input can let queued answers out first.
struct WriterDone;

// What the writer thread takes: a message, or a barrier it signals once everything queued
// before it has been written.
struct WriterBarrier {
  std::shared_ptr<WriterDone> reached;
};
using WriterItem = std::variant<OutgoingMessage, WriterBarrier>;

// A latch that is set once and never reset: a wait that starts after set() returns true at once,
// and one that runs out of time returns false.
struct WriterDone {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  void set() {
    {
      // The flag changes under the mutex so that a waiter which has just found it false cannot
      // miss the notify before it goes to sleep.
      std::lock_guard lk(mu);
      done = true;
    }
    cv.notify_all();
  }
  bool wait_for(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, d, [&] { return done; });
  }
};

}  // namespace

// ---- EditorCaps ----

EditorCaps EditorCaps::from_capabilities(const Json& caps) {
  EditorCaps c;
  c.raw = caps;
  // Anything but an object leaves the features at their defaults; raw still keeps what the editor
  // sent.
  if (!caps.is_object()) return c;
  c.watched_files_dynamic_registration =
      json_bool_at(caps, "/workspace/didChangeWatchedFiles/dynamicRegistration");
  c.configuration = json_bool_at(caps, "/workspace/configuration");
  c.code_lens_refresh = json_bool_at(caps, "/workspace/codeLens/refreshSupport");
  c.inlay_hint_refresh = json_bool_at(caps, "/workspace/inlayHint/refreshSupport");
  c.inline_value_refresh = json_bool_at(caps, "/workspace/inlineValue/refreshSupport");
  c.snippets = json_bool_at(caps, "/textDocument/completion/completionItem/snippetSupport");
  c.apply_edit = json_bool_at(caps, "/workspace/applyEdit");
  c.show_document = json_bool_at(caps, "/window/showDocument/support");
  c.document_changes = json_bool_at(caps, "/workspace/workspaceEdit/documentChanges");
  // The protocol describes this support with an object, not a boolean, so its mere presence is the
  // test; the same goes for rename and the code action literals below.
  c.ws_symbol_resolve = json_at(caps, "/workspace/symbol/resolveSupport").is_object();
  c.work_done_progress = json_bool_at(caps, "/window/workDoneProgress");
  c.rename = json_at(caps, "/textDocument/rename").is_object();
  c.code_action_literals =
      json_at(caps, "/textDocument/codeAction/codeActionLiteralSupport").is_object();
  // Code actions may be sent without their edit only if the editor can ask for that member later:
  // properties of ["edit", "command"] set the flag, ["command"] alone does not.
  const Json props = json_at(caps, "/textDocument/codeAction/resolveSupport/properties");
  if (props.is_array())
    c.code_action_resolve_edit = std::find(props.begin(), props.end(), Json("edit")) != props.end();
  if (auto e = caps.find("experimental"); e != caps.end() && e->is_object()) {
    auto m = e->find("qelvishMethods");
    if (m != e->end() && m->is_array()) {
      for (const Json& name : *m)
        if (name.is_string()) c.custom_methods.push_back(name.get<std::string>());
    }
  }
  return c;
}

// A refusal outweighs the declaration: a method listed in custom_methods stops counting as
// declared once the editor has answered it with "method not found".
bool EditorCaps::declares(std::string_view method) const {
  return std::find(custom_methods.begin(), custom_methods.end(), method) != custom_methods.end() &&
         !refuses(method);
}

bool EditorCaps::refuses(std::string_view method) const {
  return std::find(refused.begin(), refused.end(), method) != refused.end();
}

void detail::EditorCapsCell::refuse(std::string_view method) {
  std::lock_guard lk(mu);
  // Keeps the list free of duplicates and avoids a copy when the refusal is already known.
  if (caps->refuses(method)) return;
  // Changes a copy and swaps the pointer, because other threads may still be reading a snapshot
  // they got from editor_caps(); that snapshot stays as it was, and only later calls see the
  // refusal.
  auto next = std::make_shared<EditorCaps>(*caps);
  next->refused.emplace_back(method);
  caps = std::move(next);
}

// ---- Client ----

bool Client::notify(std::string method, Json params) const {
  // True means queued for the dispatch loop, not written: the output may still fail afterwards.
  if (tx_.send(detail::DispatchEvent(
          ClientMsg(ClientNotification{std::move(method), std::move(params)})))) {
    return true;
  }
  raw_log()->warn("notification dropped: the transport has shut down");
  return false;
}

CallResult Client::call(std::string method, Json params) const {
  // The answer is delivered by the dispatch thread, which would be blocked in recv() here and
  // could never fetch it.
  if (on_dispatch_thread()) core::fatal("You can't make calls from processing thread.");
  auto [rtx, rrx] = make_channel<CallResult>();
  if (!tx_.send(detail::DispatchEvent(
          ClientMsg(ClientRequest{std::move(method), std::move(params), std::move(rtx)})))) {
    return std::unexpected(transport_gone_error());
  }
  // Waits without a limit. The sending end travels with the request into pending_calls_, and
  // recv() comes back empty when that end is destroyed unanswered, for example because the loop
  // has ended.
  auto r = rrx.recv();
  if (!r) return std::unexpected(transport_gone_error());
  return std::move(*r);
}

CallResult Client::call_within(std::string method, Json params,
                               std::chrono::milliseconds limit) const {
  if (on_dispatch_thread()) core::fatal("You can't make calls from processing thread.");
  auto [rtx, rrx] = make_channel<CallResult>();
  // Copied first, since the method is moved into the request and the timeout texts below still
  // need it.
  std::string name = method;
  if (!tx_.send(detail::DispatchEvent(
          ClientMsg(ClientRequest{std::move(method), std::move(params), std::move(rtx)})))) {
    return std::unexpected(transport_gone_error());
  }
  std::optional<CallResult> r;
  switch (rrx.recv_for(limit, r)) {
    case RecvStatus::Value:
      return std::move(*r);
    case RecvStatus::Closed:
      return std::unexpected(transport_gone_error());
    case RecvStatus::Timeout:
      break;
  }
  // The entry in pending_calls_ stays behind after a timeout. Returning destroys the receiving
  // end, by which to_raw later recognises the entry as abandoned, and an answer that still arrives
  // goes nowhere.
  raw_log()->warn("no answer from the editor within {} ms to {}", limit.count(), name);
  return std::unexpected(JsonRpcError{
      -32603,
      "raw: no answer from the editor within " + std::to_string(limit.count()) + " ms to " + name,
      std::nullopt});
}

// Hands out the current snapshot; the lock covers only the copy of the pointer. A caller that must
// notice later refusals has to ask again instead of keeping the result.
std::shared_ptr<const EditorCaps> Client::editor_caps() const {
  if (!caps_) return std::make_shared<const EditorCaps>();
  std::lock_guard lk(caps_->mu);
  return caps_->caps;
}

// Replaces the whole snapshot, the refused methods included, so refusals noted before this call
// are kept only if the new value carries them.
void Client::set_editor_caps(EditorCaps caps) const {
  if (!caps_) return;
  auto p = std::make_shared<const EditorCaps>(std::move(caps));
  std::lock_guard lk(caps_->mu);
  caps_->caps = std::move(p);
}

void Client::note_refused(std::string_view method) const {
  if (caps_) caps_->refuse(method);
}

// The number is taken and the flag registered under one lock, so two threads cannot get the same
// token: with next at 3 the result is "zorvantic/progress/3" and next becomes 4. Without a token
// table the caller still gets a usable flag, but no cancel message from the editor can reach it.
std::pair<std::string, std::shared_ptr<std::atomic<bool>>> Client::new_progress_token() const {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (!progress_) return {"zorvantic/progress/0", flag};
  std::lock_guard lk(progress_->mu);
  std::string token = "zorvantic/progress/" + std::to_string(progress_->next++);
  progress_->cancels[token] = flag;
  return {std::move(token), std::move(flag)};
}

// Drops only the table's share of the flag; whoever still holds the other pointer can go on
// reading it. A cancel that arrives afterwards is logged as one for finished work.
void Client::release_progress_token(const std::string& token) const {
  if (!progress_) return;
  std::lock_guard lk(progress_->mu);
  progress_->cancels.erase(token);
}

Client Client::for_tests(Sender<detail::DispatchEvent> tx, std::optional<std::string> method,
                         std::optional<JsonRpcReqId> id,
                         std::shared_ptr<std::atomic<bool>> cancelled,
                         std::thread::id dispatch_thread) {
  Client c;
  c.tx_ = std::move(tx);
  c.caps_ = std::make_shared<detail::EditorCapsCell>();
  c.progress_ = std::make_shared<detail::ProgressTokens>();
  c.method_ = std::move(method);
  c.request_id_ = std::move(id);
  c.cancelled_ = std::move(cancelled);
  c.dispatch_thread_ = dispatch_thread;
  return c;
}

// ---- Responder ----

Responder::Responder(Sender<detail::DispatchEvent> tx, JsonRpcReqId id)
    : tx_(std::move(tx)), id_(std::move(id)) {}

Responder::Responder(Responder&& o) noexcept
    : tx_(std::move(o.tx_)), id_(std::move(o.id_)), consumed_(o.consumed_), live_(o.live_) {
  // Leaves the moved-from object mute. Otherwise its destructor would answer the request as
  // dropped while the new owner still means to answer it.
  o.live_ = false;
}

Responder::~Responder() {
  // A Responder destroyed unused sends an error in its place, so the editor does not wait for an
  // answer nobody will give. This also covers a handler that throws.
  if (!live_ || consumed_) return;
  try {
    respond(std::unexpected(JsonRpcError{
        -32603, "raw: request wasn't handled. callback dropped " + id_.text(), std::nullopt}));
  } catch (...) {
    // Nothing may escape a destructor; the response is lost only when the transport is gone.
  }
}

void Responder::respond(std::expected<Json, JsonRpcError> outcome) {
  // One answer for one request: a second one is a programming error and ends in fatal(), not in a
  // duplicate message.
  if (consumed_) core::fatal("assertion failed: !self.consumed.get()");
  consumed_ = true;
  ClientResponse r{id_, std::nullopt, std::nullopt};
  if (outcome) {
    r.result = std::move(*outcome);
  } else {
    // Refusals of what the client sent are the client's doing, not a failure of the server: a
    // method this server does not offer and a request the editor cancelled are routine (editors
    // cancel while the user types), bad params are warnings, a request the server declines with
    // its reason (RequestFailed) is the user's news, and one whose document changed while it ran
    // (ContentModified) is routine while the user types.
    const std::int64_t code = outcome.error().code;
    const log::Level level = code == -32601 || code == -32800   ? log::Level::debug
                             : code == -32803 || code == -32801 ? log::Level::info
                             : code == -32602                   ? log::Level::warn
                                                                : log::Level::err;
    raw_log()->log(level, "Error happened during request handling: {}",
                   log::clip(outcome.error().debug()));
    r.error = std::move(outcome.error());
  }
  // The answer goes first, RequestDone second. When the loop removes the request from
  // cancel_flags_, the answer has thus already been passed to the writer, which the wait in
  // do_exit relies on.
  tx_.send(detail::DispatchEvent(ClientMsg(std::move(r))));
  tx_.send(detail::DispatchEvent(detail::RequestDone{id_}));
}

void Responder::respond_text(std::string result) {
  if (consumed_) core::fatal("assertion failed: !self.consumed.get()");
  consumed_ = true;
  // The result travels as text in the fourth member, with result and error both empty; the order
  // of the two events is the same as in respond().
  tx_.send(detail::DispatchEvent(
      ClientMsg(ClientResponse{id_, std::nullopt, std::nullopt, std::move(result)})));
  tx_.send(detail::DispatchEvent(detail::RequestDone{id_}));
}

// ---- DispatchState ----

DispatchState::DispatchState(RequestDispatch requests, NotificationDispatch notifications,
                             InitRunner init, std::shared_ptr<std::atomic<bool>> shutdown_requested)
    : caps_(std::make_shared<detail::EditorCapsCell>()),
      requests_(std::move(requests)),
      notifications_(std::move(notifications)),
      init_(std::move(init)),
      shutdown_requested_(shutdown_requested ? std::move(shutdown_requested)
                                             : std::make_shared<std::atomic<bool>>(false)) {
  auto [tx, rx] = make_channel<detail::DispatchEvent>();
  tx_ = std::move(tx);
  rx_ = std::move(rx);
}

DispatchState::DispatchState(DispatchState&&) noexcept = default;
DispatchState::~DispatchState() = default;

// Must run on the dispatch thread, because it records the calling thread as the one where blocking
// calls are refused. The Client gets shared handles, not copies, of the capabilities and the
// progress table, so what one Client notes the others see.
Client DispatchState::make_client(std::optional<std::string> method, std::optional<JsonRpcReqId> id,
                                  std::shared_ptr<std::atomic<bool>> cancelled) {
  Client c;
  c.tx_ = tx_;
  c.caps_ = caps_;
  c.progress_ = progress_;
  c.method_ = std::move(method);
  c.request_id_ = std::move(id);
  c.cancelled_ = std::move(cancelled);
  c.dispatch_thread_ = std::this_thread::get_id();
  c.exit_ = exit_;
  return c;
}

// ---- dispatch ----

namespace {

// An answer later than this after its request arrived is logged (what handled it may add where
// the time went).
constexpr std::chrono::seconds kSlowAnswer{5};

// The steady clock does not jump when the system time is changed, so differences between two
// readings are real durations.
std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Logs a request whose answer went out at least kSlowAnswer after it arrived.
void log_if_slow(const std::string& method, const JsonRpcReqId& id, std::int64_t arrived_ns) {
  // Whole milliseconds, rounded down: 4,999,999,999 ns give 4999 and stay silent, 5,000,000,000 ns
  // give 5000 and are logged.
  const std::int64_t ms = (steady_now_ns() - arrived_ns) / 1'000'000;
  if (ms >= std::chrono::milliseconds(kSlowAnswer).count())
    raw_log()->warn("slow answer: request {} id = {} answered after {} ms", log::clip(method),
                    log::clip(id.text()), ms);
}

}  // namespace

// Routes one message from the editor by its kind. Requests and ordinary notifications run their
// handler right here, so a handler that takes long holds up everything queued behind it,
// cancellations included; long work belongs on another thread, with the Responder moved along.
void dispatch_message(DispatchState& st, RawRpcMessage msg) {
  auto& lg = raw_log();
  if (auto* req = std::get_if<JsonRpcRequest>(&msg)) {
    log::Span span(lg, "lsp_request");
    if (lg->should_log(log::Level::debug))
      lg->debug("request {} id = {}", log::clip(req->method), log::clip(req->id.text()));
    // Answered before anything is registered for the request, and the handler does not run; the
    // RequestDone that follows the error then has nothing to clear away.
    if (req->params_repeat_member) {
      lg->warn("request {} id = {}: an object of its params repeats a member",
               log::clip(req->method), log::clip(req->id.text()));
      Responder(st.tx_, req->id)
          .respond(std::unexpected(JsonRpcError{
              -32602, "service: invalid param for request " + req->method, std::nullopt}));
      return;
    }
    // Shared between the handler's Client and cancel_flags_, so that a later $/cancelRequest
    // reaches work that has moved to another thread. The entry in cancel_flags_ also marks the
    // request as still running until its RequestDone is handled.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Client client = st.make_client(req->method, req->id, flag);
    st.cancel_flags_[req->id] = flag;
    st.arrivals_[req->id] = {req->method, steady_now_ns()};
    Responder responder(st.tx_, req->id);
    // A handler that fails releases the Responder on the way out, which answers -32603.
    core::run_guarded(
        req->method,
        [&] {
          st.requests_(std::move(client), req->method, std::move(req->params),
                       std::move(responder));
        },
        [&](const core::Failure&) {
          lg->error("Failed to handle {} because of Any {{ .. }}", log::clip(req->method));
        });
    return;
  }
  if (auto* resp = std::get_if<JsonRpcResponse>(&msg)) {
    log::Span span(lg, "lsp_response");
    // Answers may come in any order, so the call is found by its id. The entry is removed before
    // the caller is woken, and a second response with the same id is logged as unknown.
    auto it = st.pending_calls_.find(resp->id);
    if (it == st.pending_calls_.end()) {
      lg->warn("dropped a response to an unknown call, id = {}", resp->id.text());
      return;
    }
    auto call = std::move(it->second);
    st.pending_calls_.erase(it);
    if (resp->error) {
      // Method not found: the editor does not take the request, and it is not offered again
      // where the server has another way.
      if (resp->error->code == -32601) {
        lg->info("the editor refused {} (method not found)", log::clip(call.method));
        st.caps_->refuse(call.method);
      }
      // The caller sees -32603 whatever code the editor sent; only the message survives. A -32601
      // therefore cannot be told from the returned error, but it can from the capabilities, where
      // the refusal was noted just above.
      call.reply.send(
          std::unexpected(JsonRpcError{-32603, std::move(resp->error->message), std::nullopt}));
    } else {
      call.reply.send(CallResult(std::move(resp->result)));
    }
    // A caller that gave up no longer listens; its answer is dropped with the channel.
    return;
  }
  auto& note = std::get<JsonRpcNotification>(msg);
  log::Span span(lg, "lsp_notification");
  // The two cancel messages are handled here and do not reach the notification handler.
  if (note.method == "$/cancelRequest") {
    if (!note.params || !note.params->is_object() || !note.params->contains("id")) {
      lg->warn("$/cancelRequest without an id ignored");
      return;
    }
    auto id = JsonRpcReqId::from_json((*note.params)["id"]);
    if (!id) {
      lg->warn("$/cancelRequest ignored: {}", id.error());
      return;
    }
    lg->debug("Cancelled request id = {}", id->text());
    auto it = st.cancel_flags_.find(*id);
    // Only sets the flag; the handler has to poll it and still owes the editor an answer. An id
    // that is unknown or already answered is ignored without a log line, since a cancel can easily
    // cross the answer on its way.
    if (it != st.cancel_flags_.end()) it->second->store(true, std::memory_order_relaxed);
    return;
  }
  if (note.method == "window/workDoneProgress/cancel") {
    // The tokens the server makes are strings; any other token names no work of ours.
    const Json token =
        note.params && note.params->is_object() ? note.params->value("token", Json()) : Json();
    if (!token.is_string()) {
      lg->warn("window/workDoneProgress/cancel without a token of ours ignored");
      return;
    }
    // The dispatch thread needs this lock although it handles one event at a time, because work on
    // other threads adds and releases tokens meanwhile.
    std::lock_guard lk(st.progress_->mu);
    auto it = st.progress_->cancels.find(token.get<std::string>());
    if (it == st.progress_->cancels.end()) {
      lg->debug("window/workDoneProgress/cancel of finished work {}", log::clip(token.dump()));
      return;
    }
    lg->debug("Cancelled progress {}", log::clip(token.dump()));
    it->second->store(true, std::memory_order_relaxed);
    return;
  }
  // A notification has no id and no cancel flag, and nobody waits for an answer, so a failing
  // handler leaves nothing but the log entry.
  Client client = st.make_client(note.method);
  core::run_guarded(
      note.method,
      [&] { st.notifications_(std::move(client), note.method, std::move(note.params)); },
      [&](const core::Failure&) {
        lg->error("Error happened during message handling: Any {{ .. }}");
      });
}

// Runs until the input ends or the loop's channel is closed. A message that cannot be understood
// does not stop it: the error travels as BadInput, so answers to bad input are also made on the
// dispatch thread. InputEnded uses the same channel and comes after the messages read before it.
void read_messages(BufReader& in, const Sender<detail::DispatchEvent>& tx) {
  for (;;) {
    auto m = read_message(in);
    if (m) {
      if (!tx.send(detail::DispatchEvent(std::move(*m)))) return;  // the dispatch loop is gone
      continue;
    }
    if (m.error().ends_reading()) {
      raw_log()->error("Error while reading a message: {}", m.error().text);
      tx.send(detail::DispatchEvent(detail::InputEnded{m.error().text}));
      return;
    }
    if (!tx.send(detail::DispatchEvent(detail::BadInput{std::move(m.error())}))) return;
  }
}

struct Transport {
  static void handle_bad_input(const ReadError& e, Sender<WriterItem>& out) {
    auto& lg = raw_log();
    // With broken framing there is no body to take an id from, so the message is dropped without
    // an answer.
    if (e.kind == ReadError::Kind::Framing) {
      lg->warn("Dropped a message with broken framing: {}", e.text);
      return;
    }
    // Text that does not parse yields no id, and JSON-RPC prescribes a null id for the error in
    // that case.
    if (e.body.kind == BodyError::Kind::InvalidJson) {
      lg->warn("Answered a body that is not JSON: {}", e.text);
      out.send(OutgoingMessage(
          NullIdError{JsonRpcError{-32700, "Parse error: " + e.text, std::nullopt}}));
      return;
    }
    // A response gets no answer in JSON-RPC; sending an error back would confuse the other side,
    // which is not waiting for one.
    if (e.body.looks_like_response) {
      lg->warn("Dropped a response that fits no message: {}", e.text);
      return;
    }
    lg->warn("Answered a body that is no message: {}", e.text);
    JsonRpcError err{-32600, "Invalid Request: " + e.text, std::nullopt};
    if (e.body.id) {
      // The request is broken but names itself: the answer goes to its id.
      out.send(OutgoingMessage(
          RawRpcMessage(JsonRpcResponse{"2.0", *e.body.id, std::nullopt, std::move(err)})));
      return;
    }
    out.send(OutgoingMessage(NullIdError{std::move(err)}));
  }

  // Null params (a method whose params are void) leave the member out: JSON-RPC takes an object
  // or an array there.
  static std::optional<Json> params_member(Json& params) {
    if (params.is_null()) return std::nullopt;
    return std::move(params);
  }

  // Gives a queued message its wire form. Ids for the server's own calls are assigned here and not
  // in Client::call, so the counter and pending_calls_ are used by the dispatch thread alone.
  static RawRpcMessage to_raw(DispatchState& st, ClientMsg m) {
    return std::visit(
        [&](auto& x) -> RawRpcMessage {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, ClientNotification>) {
            return JsonRpcNotification{"2.0", std::move(x.method), params_member(x.params)};
          } else if constexpr (std::is_same_v<X, ClientResponse>) {
            return JsonRpcResponse{"2.0", std::move(x.id), std::move(x.result), std::move(x.error),
                                   std::move(x.result_text)};
          } else {
            JsonRpcReqId id(st.next_call_id_++);
            // Clears up only once 64 calls are open, to spare the scan in normal use: of 64
            // entries with 10 timed out, 54 remain and the new call makes 55. This is no upper
            // limit, as calls still being waited for are kept.
            if (st.pending_calls_.size() >= 64) {
              // Calls whose caller gave up waiting will never be delivered: forget them.
              std::erase_if(st.pending_calls_,
                            [](const auto& kv) { return !kv.second.reply.connected(); });
            }
            // The method name is copied here because the request below takes the original; the
            // copy is what a refusal is recorded under when the response comes.
            st.pending_calls_[id] = {std::move(x.reply), x.method};
            return JsonRpcRequest{"2.0", std::move(id), std::move(x.method),
                                  params_member(x.params)};
          }
        },
        m);
  }

  static RunEnd run(DispatchState st, std::unique_ptr<InputStream> in,
                    std::unique_ptr<OutputStream> out) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed output is an error value, not a signal
    Client init_client = st.make_client();
    if (!st.init_) core::fatal("called `Option::unwrap()` on a `None` value");
    {
      // Called once, before the reader starts, so what it queues through its Client during the
      // call is handled ahead of the first input. It runs on the dispatch thread, where a blocking
      // call is fatal. Moving it out first lets it be destroyed at the end of this block.
      InitRunner init = std::move(*st.init_);
      st.init_.reset();
      init(std::move(init_client));
    }

    auto [otx, orx] = make_channel<WriterItem>();
    // Shared pointers because the detached threads can outlive run() and its local variables.
    auto writer_done = std::make_shared<WriterDone>();
    auto writer_failed = std::make_shared<std::atomic<bool>>(false);
    try {
      // Detached, not joined: the reader may sit in a blocking read when the loop ends, and a join
      // would then hang. It owns the stream and its own sender. Both catch clauses still report
      // InputEnded, so a failing reader does not leave the loop waiting.
      std::thread([in = std::move(in), tx = st.tx_]() mutable {
        try {
          BufReader reader(std::move(in));
          read_messages(reader, tx);
        } catch (const std::exception& e) {
          raw_log()->error("Error while reading a message: {}", e.what());
          tx.send(detail::DispatchEvent(detail::InputEnded{e.what()}));
        } catch (...) {
          raw_log()->error("Error while reading a message: unknown exception");
          tx.send(detail::DispatchEvent(detail::InputEnded{"unknown exception"}));
        }
      }).detach();
      std::thread([out = std::move(out), rx = std::move(orx), tx = st.tx_, writer_done,
                   writer_failed]() mutable {
        std::string error, problem;
        try {
          // Ends once the sender is gone and the queue is empty, so messages queued before
          // otx.reset() are still taken.
          while (auto m = rx.recv()) {
            if (auto* b = std::get_if<WriterBarrier>(&*m)) {
              // Reached in queue order, so everything queued ahead of the barrier has been written
              // by now.
              b->reached->set();
              continue;
            }
            const bool written = write_message(*out, std::get<OutgoingMessage>(*m), error, problem);
            if (!problem.empty()) raw_log()->warn("writer: {}", problem);
            if (!written) {
              raw_log()->error("writer: wasn't able to write a message: {}", error);
              // Set before StopLoop is sent, so the loop finds the flag when it chooses between
              // OutputFailed and Stopped.
              writer_failed->store(true);
              tx.send(detail::DispatchEvent(detail::StopLoop{}));
              break;
            }
          }
        } catch (const std::exception& e) {
          raw_log()->error("writer: wasn't able to write a message: {}", e.what());
          writer_failed->store(true);
          tx.send(detail::DispatchEvent(detail::StopLoop{}));
        } catch (...) {
          raw_log()->error("writer: wasn't able to write a message: unknown exception");
          writer_failed->store(true);
          tx.send(detail::DispatchEvent(detail::StopLoop{}));
        }
        // Set on the failure paths as well, so a wait for the writer ends early there too.
        // Barriers still queued after a failure are not signalled, which is one reason why waits
        // on them have a limit.
        writer_done->set();
      }).detach();
    } catch (const std::system_error&) {
      core::fatal("failed to spawn thread");
    }

    std::optional<RunEnd> end;
    // Handles one event; sets `end` when the loop must return.
    std::function<void(detail::DispatchEvent&)> handle;
    // `exit`: answers of requests still running, then everything queued, reach the editor
    // before the process ends (each wait bounded).
    auto do_exit = [&](detail::ExitRequested x) {
      // One deadline for the whole wait, which further events do not extend. If the last running
      // request is done after 300 ms, the loop stops there; otherwise it gives up after the full
      // second.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (!end && !st.cancel_flags_.empty()) {
        std::optional<detail::DispatchEvent> next;
        if (st.rx_.recv_until(deadline, next) != RecvStatus::Value) break;
        // Events are handled as usual meanwhile, because the answers and RequestDone events being
        // waited for arrive through this very queue. One of them may set `end`, hence the test in
        // the loop condition.
        handle(*next);
      }
      if (!end) {  // (the end of input has already drained the writer)
        // The answers are now with the writer but perhaps not yet written; the barrier tells when
        // they are, and a stuck output costs one more second at most.
        auto barrier = std::make_shared<WriterDone>();
        otx.send(WriterBarrier{barrier});
        barrier->wait_for(std::chrono::seconds(1));
      }
      if (x.exit_fn) x.exit_fn(x.status);  // returns only where a test stands in for the exit
    };
    handle = [&](detail::DispatchEvent& ev) {
      if (auto* m = std::get_if<RawRpcMessage>(&ev)) {
        dispatch_message(st, std::move(*m));
      } else if (auto* c = std::get_if<ClientMsg>(&ev)) {
        otx.send(OutgoingMessage(to_raw(st, std::move(*c))));
      } else if (auto* d = std::get_if<detail::RequestDone>(&ev)) {
        st.cancel_flags_.erase(d->id);
        if (auto it = st.arrivals_.find(d->id); it != st.arrivals_.end()) {
          log_if_slow(it->second.first, d->id, it->second.second);
          st.arrivals_.erase(it);
        }
      } else if (auto* b = std::get_if<detail::BadInput>(&ev)) {
        handle_bad_input(b->error, otx);
      } else if (std::get_if<detail::InputEnded>(&ev)) {
        // Let what is already queued for the editor out before returning.
        while (auto more = st.rx_.try_recv()) {
          if (auto* c = std::get_if<ClientMsg>(&*more))
            otx.send(OutgoingMessage(to_raw(st, std::move(*c))));
        }
        // The order counts: dropping the sender lets the writer finish its queue and leave, and
        // only then can writer_done be set. Waiting first would use up the whole second.
        otx.reset();
        writer_done->wait_for(std::chrono::seconds(1));
        end = RunEnd::InputClosed;
      } else if (std::get_if<detail::StopLoop>(&ev)) {
        // StopLoop comes both from stop_lsp and from a writer that failed; the flag tells the two
        // apart.
        end = writer_failed->load() ? RunEnd::OutputFailed : RunEnd::Stopped;
      } else if (auto* x = std::get_if<detail::ExitRequested>(&ev)) {
        if (x->exit_fn) do_exit(std::move(*x));  // a bare wake-up when the request is in the slot
      }
      // The slot is looked at after each event and not only after ExitRequested, so an exit
      // request does not have to wait behind a long queue.
      if (!end)
        if (auto x = st.exit_->take()) do_exit(std::move(*x));
    };
    while (!end) {
      auto ev = st.rx_.recv();
      if (!ev) return RunEnd::Stopped;  // cannot happen while the state holds a sender
      handle(*ev);
    }
    return *end;
  }
};

RunEnd run_lsp(DispatchState state, std::unique_ptr<InputStream> in,
               std::unique_ptr<OutputStream> out) {
  return Transport::run(std::move(state), std::move(in), std::move(out));
}

// Takes effect when the loop reaches the event, after what was queued earlier. Unlike the end of
// input, it does not wait for the writer to finish.
void stop_lsp(const Client& client) {
  client.tx_.send(detail::DispatchEvent(detail::StopLoop{}));
}

void request_exit(const Client& client, int status, std::function<void(int)> exit_fn) {
  // Kept as a copy, since the original is moved into the request and is needed again if the loop
  // cannot be reached.
  auto direct = exit_fn;
  bool sent;
  if (client.exit_) {
    // Stored before the wake-up is sent, so the loop finds it when it wakes. The wake-up itself
    // carries no exit_fn and does nothing but make the loop look into the slot.
    client.exit_->put(detail::ExitRequested{status, std::move(exit_fn)});
    sent = client.tx_.send(detail::DispatchEvent(detail::ExitRequested{}));  // wakes the loop
  } else {
    sent =
        client.tx_.send(detail::DispatchEvent(detail::ExitRequested{status, std::move(exit_fn)}));
  }
  // Without a dispatch loop to drain the output, end at once.
  if (!sent && direct) direct(status);
}

void exit_process(int status) {
  // std::_Exit runs no static destructors and no atexit handlers, so buffered log lines would be
  // lost without this. In return, threads that are still running do not meet globals already
  // destroyed.
  log::flush_all();
  std::_Exit(status);
}

void serve_stdio(DispatchState state) {
  // Fetched before the state is moved into run_lsp.
  auto shutdown = state.shutdown_requested();
  run_lsp(std::move(state), std::make_unique<FdInput>(0), std::make_unique<FdOutput>(1));
  // The status follows the shutdown flag alone, whichever way the loop ended: 0 when it is set,
  // else 1, as the language server protocol asks of an exit with or without a preceding shutdown.
  exit_process(shutdown->load() ? 0 : 1);
}

}  // namespace qelvish::lsp
