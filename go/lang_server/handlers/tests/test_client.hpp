#pragma once
// A Client for handler tests: its messages go to a channel the test reads, and its cancel flag
// is the test's.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lsp/raw.hpp"

namespace qelvish::go_ls::testing {

struct TestClient {
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::pair<lsp::Sender<lsp::detail::DispatchEvent>, lsp::Receiver<lsp::detail::DispatchEvent>> ch =
      lsp::make_channel<lsp::detail::DispatchEvent>();
  lsp::Client client = lsp::Client::for_tests(ch.first, "test/method", std::nullopt, cancelled);

  // The telemetry events sent so far, as {"event", "data"} objects.
  std::vector<lsp::Json> telemetry() {
    std::vector<lsp::Json> out;
    while (auto ev = ch.second.try_recv()) {
      auto* msg = std::get_if<lsp::ClientMsg>(&*ev);
      if (!msg) continue;
      auto* n = std::get_if<lsp::ClientNotification>(msg);
      if (n && n->method == "telemetry/event") out.push_back(n->params);
    }
    return out;
  }
};

}  // namespace qelvish::go_ls::testing
