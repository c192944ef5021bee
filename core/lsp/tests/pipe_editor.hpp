#pragma once
// Runs a service over two pipes on a thread of its own and plays the editor's side: writes
// framed messages, reads framed answers with a deadline.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"

namespace qelvish::lsp::testing {

class PipeEditor {
 public:
  explicit PipeEditor(DispatchState st) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    to_server_ = in[1];
    from_server_ = out[0];
    loop_ = std::thread([this, st = std::move(st), r = in[0], w = out[1]]() mutable {
      end_ = run_lsp(std::move(st), std::make_unique<FdInput>(r, true),
                     std::make_unique<FdOutput>(w, true));
    });
  }
  explicit PipeEditor(Service svc) : PipeEditor(std::move(svc).into_dispatch_state()) {}

  ~PipeEditor() {
    close_input();
    if (loop_.joinable()) loop_.join();
    ::close(from_server_);
  }

  void send_raw(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(to_server_, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  void send(const Json& body) { send_raw(frame_message(body.dump())); }
  void request(uint64_t id, const std::string& method, std::optional<Json> params = std::nullopt) {
    Json j = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (params) j["params"] = *params;
    send(j);
  }
  void notify(const std::string& method, std::optional<Json> params = std::nullopt) {
    Json j = {{"jsonrpc", "2.0"}, {"method", method}};
    if (params) j["params"] = *params;
    send(j);
  }

  // The next framed message from the server, or nullopt after `timeout` or at end of output.
  std::optional<Json> recv(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t hdr_end = buf_.find("\r\n\r\n");
      if (hdr_end != std::string::npos) {
        size_t at = buf_.find("Content-Length: ");
        size_t len = std::stoul(buf_.substr(at + 16, hdr_end - at - 16));
        if (buf_.size() >= hdr_end + 4 + len) {
          std::string body = buf_.substr(hdr_end + 4, len);
          buf_.erase(0, hdr_end + 4 + len);
          return Json::parse(body);
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_server_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char tmp[65536];
      ssize_t n = ::read(from_server_, tmp, sizeof tmp);
      if (n <= 0) return std::nullopt;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  // Closes the server's input; the loop then returns.
  void close_input() {
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
  }
  // Waits for run_lsp to return and gives its reason.
  RunEnd join() {
    if (loop_.joinable()) loop_.join();
    return end_;
  }

 private:
  int to_server_ = -1, from_server_ = -1;
  std::string buf_;
  std::thread loop_;
  RunEnd end_ = RunEnd::Stopped;
};

}  // namespace qelvish::lsp::testing
