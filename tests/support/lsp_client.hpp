#pragma once
// End-to-end test client: starts the real server binary on pipes, writes framed JSON-RPC
// messages, reads them on a thread of its own, answers the server's own requests as an editor
// would (registration, configuration, refreshes) and keeps the whole exchange for assertions.

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/big_stack_thread.hpp"

namespace qelvish::test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The default wait for an answer. Generous, since CI runs everything under sanitizers; under
// ThreadSanitizer (`make tsan`) the server loads a workspace several times slower still.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::milliseconds kWait = 180s;
#else
inline constexpr std::chrono::milliseconds kWait = 60s;
#endif

// The custom requests an editor extension for this server handles.
inline std::vector<std::string> all_custom_methods() {
  return {"qelvish.go/apply-editor-based-change",
          "qelvish/show-chooser",
          "qelvish/new-chooser",
          "qelvish/close-chooser",
          "qelvish/show-input",
          "qelvish/navigate",
          "qelvish/show-locations",
          "qelvish.go/show-refs-view"};
}

// The notifications of the server's own that an editor extension takes: the synchronisation's
// progress and its report, which tests wait for.
inline std::vector<std::string> own_notifications() {
  return {"qelvish.go/sync-status", "qelvish.go/mods-synced"};
}

// How the client answers one server request: {"result": ...} or {"error": {...}}.
using ServerReplyFn = std::function<Json(const Json& request)>;
inline ServerReplyFn reply_result(Json v) {
  return [v = std::move(v)](const Json&) { return Json{{"result", v}}; };
}
inline ServerReplyFn reply_error(int code, std::string message) {
  return [code, message = std::move(message)](const Json&) {
    return Json{{"error", {{"code", code}, {"message", message}}}};
  };
}
// Answers the n-th request of the method with replies[n] (the last one again after the end).
inline ServerReplyFn reply_sequence(std::vector<Json> results) {
  auto n = std::make_shared<std::size_t>(0);
  return [results = std::move(results), n](const Json&) {
    const std::size_t i = std::min(*n, results.size() - 1);
    ++*n;
    return Json{{"result", results[i]}};
  };
}

// The number of levels of a selection range answer (its `parent` chain), walked without
// recursion.
inline std::size_t selection_depth(const Json& r) {
  std::size_t n = 0;
  for (const Json* s = &r; s && s->is_object();
       s = s->contains("parent") ? &(*s)["parent"] : nullptr)
    ++n;
  return n;
}

struct LspClientOptions {
  // The server binary; empty means <build folder>/zorvantic-ls.
  std::string binary;
  // Environment changes: a value sets the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  // The "zorvantic" configuration section the client hands out on workspace/configuration.
  Json config = Json::object();
  // Answer client/registerCapability with an error instead of null.
  bool refuse_registration = false;
  // The custom requests the client declares in experimental.qelvishMethods; initialize() adds
  // them unless its params declare their own. Empty declares none.
  std::vector<std::string> custom_methods = all_custom_methods();
  // The server's own notifications declared with them (also when custom_methods is empty).
  std::vector<std::string> notifications = own_notifications();
  // Answers by method; other requests get null, workspace/applyEdit gets {"applied": true}.
  std::map<std::string, ServerReplyFn> replies;
  // The processors the server may run on (benchmarks of a small machine); empty: the client's.
  std::vector<int> cpus;
};

// One message that crossed the pipe, in either direction.
struct Exchange {
  bool from_server = false;
  Json msg;
  std::chrono::steady_clock::time_point at;
};

class LspClient {
 public:
  explicit LspClient(LspClientOptions opts = {});
  // Talks to a server already running in this process: writes to `to_server`, reads from
  // `from_server` (both owned by the client from now on). There is no process to wait for.
  LspClient(int to_server, int from_server, LspClientOptions opts = {});
  ~LspClient();
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;

  // Writing. `request` returns the id it used (numbers from 1 up).
  int64_t request(const std::string& method, const std::optional<Json>& params = std::nullopt);
  void notify(const std::string& method, const std::optional<Json>& params = std::nullopt);
  void send(const Json& msg);               // any message, framed
  void send_raw(const std::string& bytes);  // bytes exactly as given
  void close_input();                       // closes the server's standard input

  // Reading. Each returns nullopt when the timeout passes first.
  std::optional<Json> response(const Json& id, std::chrono::milliseconds timeout = kWait);
  // Whether the answer to `id` came in time, without a copy of it: for timing round trips.
  bool answered(const Json& id, std::chrono::milliseconds timeout = kWait);
  // When the last byte of the answer to `id` was read, before the client parsed it: the moment an
  // editor has the whole answer, whatever its own JSON reader then costs.
  std::optional<std::chrono::steady_clock::time_point> received_at(const Json& id) const;
  // request() then response(); fails the test on a timeout.
  Json call(const std::string& method, const std::optional<Json>& params = std::nullopt,
            std::chrono::milliseconds timeout = kWait);
  // The next notification of `method` (from the server) that matches, counting from the start
  // of the run; each notification is handed out once.
  std::optional<Json> notification(const std::string& method,
                                   std::function<bool(const Json&)> match = nullptr,
                                   std::chrono::milliseconds timeout = kWait);
  // Requests the server made of the client (already answered), of one method.
  std::vector<Json> server_requests(const std::string& method) const;
  std::optional<Json> wait_server_request(const std::string& method,
                                          std::chrono::milliseconds timeout = kWait);
  // Every message seen so far, in order.
  std::vector<Exchange> exchange() const;
  // Responses with a null id (answers to messages the server could not read).
  std::vector<Json> null_id_responses() const;

  // The section handed out on the next workspace/configuration requests.
  void set_config(Json config);
  // How the next requests of `method` are answered.
  void set_reply(const std::string& method, ServerReplyFn reply);

  // The life cycle as an editor runs it: initialize (capabilities that allow watched-file
  // registration, configuration, refreshes, workspace/applyEdit and code actions as literals),
  // then initialized. Returns the initialize result.
  Json initialize(Json params = nullptr);
  void initialized();
  // Standard initialize params with the given workspace folder URIs.
  static Json initialize_params(const std::vector<std::string>& folders = {});
  // TextDocumentPositionParams.
  static Json position_params(const std::string& uri, int line, int character);

  // The process. wait_exit returns the exit status (128 + signal for a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kWait);
  bool running();
  pid_t pid() const { return pid_; }
  // What the server wrote on standard error (its log lines, sanitizer reports).
  std::string stderr_text() const;
  // The lines of it that hold `text`.
  std::vector<std::string> log_lines_with(const std::string& text) const;

 private:
  void reader_main();
  void on_message(Json msg, std::chrono::steady_clock::time_point received);
  void answer_server_request(const Json& msg);
  void write_framed(const std::string& body);

  LspClientOptions opts_;
  pid_t pid_ = -1;
  int in_fd_ = -1;   // server's stdin
  int out_fd_ = -1;  // server's stdout
  std::filesystem::path err_path_;
  std::optional<int> status_;

  // Parses and copies every message: deep answers need a big stack.
  BigStackThread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::mutex write_mu_;
  int64_t next_id_ = 1;
  // A message is kept once and shared by the log and the answers: an answer can hold tens of
  // thousands of locations, and copying its tree would dominate the round trips benchmarks time.
  struct Logged {
    bool from_server = false;
    std::shared_ptr<const Json> msg;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Logged> log_;
  std::map<std::string, std::shared_ptr<const Json>> responses_;           // by id dump
  std::map<std::string, std::chrono::steady_clock::time_point> received_;  // by id dump
  std::vector<Json> notifications_;
  std::vector<bool> notification_taken_;
  std::vector<Json> server_requests_;
  std::vector<Json> null_id_;
  bool eof_ = false;
};

}  // namespace qelvish::test
