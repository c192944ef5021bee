/*
 * Turns one piece of work into the editor's begin, report and end progress messages. The
 * constructor sets token_ only after the editor accepted the token, and report and end do nothing
 * without it, so callers need not ask whether progress is shown. mu_ guards last_percent_ and
 * ended_, which workers on several threads may reach at once.
 */
#include "core/lsp/progress.hpp"

#include <algorithm>

#include "core/core/base/log.hpp"

namespace qelvish::lsp {

namespace {

log::Logger& progress_log() {
  static log::Logger lg = log::get("qelvish_lsp::progress");
  return lg;
}

}  // namespace

WorkDone::WorkDone(Client client, std::string title) : client_(std::move(client)) {
  if (!client_.editor_caps()->work_done_progress) return;
  auto [token, cancel] = client_.new_progress_token();
  CallResult made = client_.call_within("window/workDoneProgress/create", Json{{"token", token}},
                                        kClientCallLimit);
  if (!made) {
    progress_log()->warn("the editor made no progress token for \"{}\": {}", log::clip(title),
                         log::clip(made.error().message));
    client_.release_progress_token(token);
    return;
  }
  token_ = std::move(token);
  cancel_ = std::move(cancel);
  client_.notify("$/progress", Json{{"token", *token_},
                                    {"value",
                                     {{"kind", "begin"},
                                      {"title", std::move(title)},
                                      {"cancellable", true},
                                      {"percentage", 0}}}});
}

WorkDone::~WorkDone() {
  end();
}

void WorkDone::report(std::size_t done, std::size_t total) {
  if (!token_ || total == 0) return;
  // Rounds down: 5 of 250 steps give 2, and a done above total counts as 100.
  const int percent = static_cast<int>(std::min<std::size_t>(done, total) * 100 / total);
  // Held across the notify too: released earlier, a thread with 40 could queue its message after
  // one with 41.
  std::lock_guard lk(mu_);
  if (ended_ || percent <= last_percent_) return;
  last_percent_ = percent;
  client_.notify("$/progress", Json{{"token", *token_},
                                    {"value", {{"kind", "report"}, {"percentage", percent}}}});
}

void WorkDone::end(std::string message) {
  if (!token_) return;
  {
    std::lock_guard lk(mu_);
    if (ended_) return;
    // Set under the lock, so a report that comes later sends nothing and the end message stays
    // last.
    ended_ = true;
  }
  Json value{{"kind", "end"}};
  if (!message.empty()) value["message"] = std::move(message);
  client_.notify("$/progress", Json{{"token", *token_}, {"value", std::move(value)}});
  client_.release_progress_token(*token_);
}

bool WorkDone::cancelled() const {
  return client_.is_cancelled() || (cancel_ && cancel_->load(std::memory_order_relaxed));
}

}  // namespace qelvish::lsp
