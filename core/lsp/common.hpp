#pragma once
// The way into the state thread, as the service's handlers see it, and the shim patterns that
// turn a request or a notification into a task for that thread.
//
// The state type `S` belongs to the server (the state thread owns it); the transport only moves
// tasks over `S`. The request loop builds the channel (make_mt_channel), keeps the receiver on
// its state thread and hands MtHandle copies to the handlers.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/core/base/log.hpp"
#include "core/lsp/channel.hpp"
#include "core/lsp/json_map.hpp"
#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"

namespace qelvish::lsp {

// A one-shot operation run on the state thread with exclusive access to the state.
template <typename S>
using MtTask = std::move_only_function<void(S&)>;

struct MtStart {};  // ends the state thread's waiting phase
struct MtStop {};   // ends its loop

template <typename S>
using MtMsg = std::variant<MtStart, MtTask<S>, MtStop>;

// A sender of the state thread's channel with the shared `mt_stopped` flag, which the state
// thread sets when its loop ends. Copies share the channel and the flag.
template <typename S>
class MtHandle {
 public:
  MtHandle() = default;
  MtHandle(Sender<MtMsg<S>> tx, Flag stopped) : tx_(std::move(tx)), stopped_(std::move(stopped)) {}

  bool stopped() const { return stopped_ && stopped_->load(std::memory_order_acquire); }
  void set_stopped() const {
    if (stopped_) stopped_->store(true, std::memory_order_release);
  }
  const Flag& stopped_flag() const { return stopped_; }

  // Sends unless the channel refuses (its receiver is gone); a refused message is destroyed,
  // so a request task inside it answers through its Responder's release. Does not read
  // `mt_stopped`: callers check stopped() first, as their refusals differ.
  bool send(MtMsg<S> msg) const { return tx_.send(std::move(msg)); }
  bool send_task(MtTask<S> task) const { return send(MtMsg<S>(std::move(task))); }
  bool send_start() const { return send(MtMsg<S>(MtStart{})); }
  bool send_stop() const { return send(MtMsg<S>(MtStop{})); }

 private:
  Sender<MtMsg<S>> tx_;
  Flag stopped_;
};

template <typename S>
std::pair<MtHandle<S>, Receiver<MtMsg<S>>> make_mt_channel() {
  auto [tx, rx] = make_channel<MtMsg<S>>();
  return {MtHandle<S>(std::move(tx), make_flag(false)), std::move(rx)};
}

// Makes the task of one accepted request: the Client (with its cancel flag), the Responder
// and the decoded params move into it.
template <typename S, typename P>
using RequestTaskFactory = std::function<MtTask<S>(Client, Responder, P)>;

// Makes the task of one accepted notification.
template <typename S, typename P>
using NotificationTaskFactory = std::function<MtTask<S>(Client, P)>;

namespace detail {
void log_bad_notification_params(const std::string& method, const std::string& why);
}  // namespace detail

// A request shim: decodes the params (absent counts as null; failure: -32602 "service: invalid
// param for request <method>"), refuses before `initialize` (-32002 "lsp: not initialized") and
// after the state thread stopped (-32603 "handlers: mt is shut down"), otherwise builds the task,
// re-reads `mt_stopped` (when set, the task is dropped and its Responder answers) and sends it.
template <typename S, typename P>
RequestFn forward_request(std::string method, MtHandle<S> mt, Flag initialized,
                          RequestTaskFactory<S, P> make_task) {
  return [method = std::move(method), mt = std::move(mt), initialized = std::move(initialized),
          make_task = std::move(make_task)](Client client, std::optional<Json> params,
                                            Responder responder) mutable {
    auto decoded = decode<P>(params ? *params : Json(nullptr));
    if (!decoded) {
      reply_json(responder, std::unexpected(invalid_params_error(method)));
      return;
    }
    if (!initialized->load()) {
      reply_json(responder, std::unexpected(not_initialized_error()));
      return;
    }
    if (mt.stopped()) {
      reply_json(responder,
                 std::unexpected(JsonRpcError{-32603, "handlers: mt is shut down", std::nullopt}));
      return;
    }
    MtTask<S> task = make_task(std::move(client), std::move(responder), std::move(*decoded));
    if (mt.stopped()) return;  // the task, released here, answers through its Responder
    mt.send_task(std::move(task));
  };
}

// A notification shim: decodes the params (absent counts as null; failure: WARN and dropped),
// drops the notification before `initialize` or after the state thread stopped, otherwise sends
// the task. A refused send drops it silently.
template <typename S, typename P>
NotificationFn forward_notification(std::string method, MtHandle<S> mt, Flag initialized,
                                    NotificationTaskFactory<S, P> make_task) {
  return [method = std::move(method), mt = std::move(mt), initialized = std::move(initialized),
          make_task = std::move(make_task)](Client client, std::optional<Json> params) mutable {
    auto decoded = decode<P>(params ? *params : Json(nullptr));
    if (!decoded) {
      detail::log_bad_notification_params(method, decoded.error());
      return;
    }
    if (!initialized->load()) return;
    if (mt.stopped()) return;
    mt.send_task(make_task(std::move(client), std::move(*decoded)));
  };
}

}  // namespace qelvish::lsp
