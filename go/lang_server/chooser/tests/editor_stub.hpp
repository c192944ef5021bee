#pragma once
// A Client for tests of commands that talk to the editor: its requests are answered on a thread
// of the stub (null, unless the test says otherwise) and recorded with the notifications. An
// answer -32601 is a refusal of the method, as the transport records it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/lsp/raw.hpp"

namespace qelvish::go_ls::testing {

class EditorStub {
 public:
  // Answers a request of the server; null by default.
  std::function<lsp::CallResult(const std::string& method, const lsp::Json& params)> answer;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

  EditorStub() : th_([this] { loop(); }) {}
  ~EditorStub() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    th_.join();
  }
  EditorStub(const EditorStub&) = delete;
  EditorStub& operator=(const EditorStub&) = delete;

  const lsp::Client& client() const { return client_; }

  // {"method", "params"} of every request so far, in order.
  std::vector<lsp::Json> requests() {
    flush();
    std::lock_guard lk(mu_);
    return requests_;
  }
  std::vector<lsp::Json> requests(const std::string& method) {
    std::vector<lsp::Json> out;
    for (auto& r : requests())
      if (r["method"] == method) out.push_back(r["params"]);
    return out;
  }
  // {"event", "data"} of every telemetry event so far.
  std::vector<lsp::Json> telemetry() {
    flush();
    std::lock_guard lk(mu_);
    return telemetry_;
  }
  // The params of every other notification of `method` so far.
  std::vector<lsp::Json> notifications(const std::string& method) {
    flush();
    std::lock_guard lk(mu_);
    std::vector<lsp::Json> out;
    for (auto& n : notifications_)
      if (n["method"] == method) out.push_back(n["params"]);
    return out;
  }
  // Waits until everything sent so far was taken in (notifications are not waited for by their
  // senders).
  void flush() {
    std::unique_lock lk(mu_);
    const std::uint64_t mark = ++marks_sent_;
    lk.unlock();
    ch_.first.send(lsp::detail::StopLoop{});
    lk.lock();
    cv_.wait(lk, [&] { return marks_seen_ >= mark; });
  }
  void clear() {
    std::lock_guard lk(mu_);
    requests_.clear();
    telemetry_.clear();
    notifications_.clear();
  }

 private:
  void loop() {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if (stop_) return;
      }
      std::optional<lsp::detail::DispatchEvent> ev;
      ch_.second.recv_for(std::chrono::milliseconds(20), ev);
      if (!ev) continue;
      if (std::get_if<lsp::detail::StopLoop>(&*ev)) {
        std::lock_guard lk(mu_);
        ++marks_seen_;
        cv_.notify_all();
        continue;
      }
      auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
      if (!msg) continue;
      if (auto* n = std::get_if<lsp::ClientNotification>(msg)) {
        std::lock_guard lk(mu_);
        if (n->method == "telemetry/event")
          telemetry_.push_back(n->params);
        else
          notifications_.push_back(lsp::Json{{"method", n->method}, {"params", n->params}});
        continue;
      }
      if (auto* r = std::get_if<lsp::ClientRequest>(msg)) {
        {
          std::lock_guard lk(mu_);
          requests_.push_back(lsp::Json{{"method", r->method}, {"params", r->params}});
        }
        lsp::CallResult res = answer ? answer(r->method, r->params)
                                     : lsp::CallResult(std::optional<lsp::Json>(lsp::Json()));
        // As the transport does: "method not found" is recorded as the editor's refusal of the
        // method, and every error reaches the caller as -32603.
        if (!res) {
          if (res.error().code == -32601) client_.note_refused(r->method);
          res.error().code = -32603;
        }
        r->reply.send(std::move(res));
      }
    }
  }

  std::pair<lsp::Sender<lsp::detail::DispatchEvent>, lsp::Receiver<lsp::detail::DispatchEvent>>
      ch_ = lsp::make_channel<lsp::detail::DispatchEvent>();
  lsp::Client client_ =
      lsp::Client::for_tests(ch_.first, "workspace/executeCommand", std::nullopt, cancelled);
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t marks_sent_ = 0, marks_seen_ = 0;
  bool stop_ = false;
  std::vector<lsp::Json> requests_;
  std::vector<lsp::Json> telemetry_;
  std::vector<lsp::Json> notifications_;
  std::thread th_;
};

}  // namespace qelvish::go_ls::testing
