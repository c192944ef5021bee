#pragma once
// Long work of one request, reported to the editor with $/progress when the editor declared
// `window.workDoneProgress`: the token is made with window/workDoneProgress/create (waiting at most
// kClientCallLimit for the editor; the work goes on unreported when it refuses or says nothing),
// then `begin` (cancellable), a `report` each time the whole percentage grows, and `end`. The
// editor's window/workDoneProgress/cancel of the token, like $/cancelRequest of the request,
// makes cancelled() true; the work polls it and stops. An editor that did not declare the
// capability gets no progress message at all, and cancelled() follows the request alone.
//
// report() may be called from any thread, as parallel work advances; the percentages go out in
// ascending order.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/lsp/raw.hpp"

namespace qelvish::lsp {

class WorkDone {
 public:
  // Not on the dispatch thread (the token is made with a request to the editor).
  WorkDone(Client client, std::string title);
  ~WorkDone();
  WorkDone(const WorkDone&) = delete;
  WorkDone& operator=(const WorkDone&) = delete;

  // `done` of `total` steps are done.
  void report(std::size_t done, std::size_t total);
  // Ends the report with a message (once; the destructor ends it without one).
  void end(std::string message = {});
  bool cancelled() const;
  // Whether the editor shows this work.
  bool shown() const { return token_.has_value(); }

 private:
  Client client_;
  std::optional<std::string> token_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::mutex mu_;
  int last_percent_ = 0;
  bool ended_ = false;
};

}  // namespace qelvish::lsp
