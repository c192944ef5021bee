/*
 * Spawns a language server on two pipes, or takes over two descriptors to one already running, and
 * exchanges framed JSON-RPC with it. Callers write from their own threads, while a reader thread
 * cuts the incoming bytes into messages, stores them under mu_ and wakes the waiters on cv_.
 * Waiting methods look through those stores first, so a message that came before the call still
 * counts, and the end of the server's output ends a wait early. Server requests are answered on
 * the reader thread, which is why writing has a lock of its own, write_mu_.
 */
#include "tests/support/lsp_client.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace qelvish::test {
namespace {

// The dump keeps id types apart: number 1 gives the key 1, string "1" gives the key "1" with its
// quotes.
std::string id_key(const Json& id) {
  return id.dump();
}

// A pipe may take only part of the bytes, so the loop goes on from where the last write stopped.
// An interrupted write is tried again; any other error returns false.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The pid keeps test processes running side by side apart, the counter keeps clients of one
// process apart.
std::filesystem::path temp_file(const char* stem) {
  static std::atomic<int> n{0};
  return std::filesystem::temp_directory_path() /
         (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++) +
          ".txt");
}

}  // namespace

LspClient::LspClient(LspClientOptions opts) : opts_(std::move(opts)) {
  std::string bin =
      opts_.binary.empty() ? std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls" : opts_.binary;
  // Environment: ours with the requested changes.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Splits at the first '=' only, since a value may hold more: "A=b=c" gives A and "b=c".
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : opts_.env) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> env_strs;
  for (auto& [k, v] : env) env_strs.push_back(k + "=" + v);
  // These pointers go into env_strs, so they are taken only once it has stopped growing.
  std::vector<char*> envp;
  for (auto& s : env_strs) envp.push_back(s.data());
  envp.push_back(nullptr);

  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the client's pipe ends out of the server: holding the write end of its own
  // stdin, it would never see that input end. The copies dup2 makes on 0 and 1 lose the flag and
  // survive the exec.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("lsp_client: pipe failed");
  err_path_ = temp_file("zorvantic-ls-stderr");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // A file needs no thread to drain it and can still be read after the server has exited.
  posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{bin.data(), nullptr};
  // The server inherits the spawning thread's processors: this thread takes the server's for the
  // spawn only.
  cpu_set_t own;
  // Without the present set there would be nothing to restore, so the spawn then goes ahead
  // unpinned.
  const bool pin = !opts_.cpus.empty() && ::sched_getaffinity(0, sizeof own, &own) == 0;
  if (pin) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : opts_.cpus) CPU_SET(c, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
      throw std::runtime_error("lsp_client: cannot run on the processors asked for");
  }
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = ::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  // Restored before rc is looked at, so that a failed spawn doesn't leave this thread pinned.
  if (pin) ::sched_setaffinity(0, sizeof own, &own);
  // The child's pipe ends are closed here whether or not the spawn worked. While this process held
  // out_pipe[1], the reader would get no end of file when the server exits.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    throw std::runtime_error("lsp_client: cannot start " + bin + ": " + std::strerror(rc));
  }
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  // A server that dies must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // Started last, because the reader uses out_fd_ at once.
  reader_ = BigStackThread([this] { reader_main(); });
}

// pid_ stays -1 and err_path_ empty, so running() is false, stderr_text() is empty and the
// destructor has no process to kill.
LspClient::LspClient(int to_server, int from_server, LspClientOptions opts)
    : opts_(std::move(opts)) {
  in_fd_ = to_server;
  out_fd_ = from_server;
  ::signal(SIGPIPE, SIG_IGN);
  reader_ = BigStackThread([this] { reader_main(); });
}

// The order matters. Killing the process, or closing the input of a server in this process, is
// what leads to the end of output that lets the reader finish. out_fd_ is closed only after the
// join, since the reader reads from it until then.
LspClient::~LspClient() {
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGKILL);
    wait_exit(5s);
  }
  close_input();
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) ::close(out_fd_);
  // With an error_code a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  if (!err_path_.empty()) std::filesystem::remove(err_path_, ec);
}

void LspClient::write_framed(const std::string& body) {
  // The length counts the bytes of the body alone: {"a":1} is sent after "Content-Length: 7" and
  // an empty line.
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  send_raw(frame);
}

void LspClient::send_raw(const std::string& bytes) {
  // Held for the whole frame, so that an answer from the reader thread can't land in the middle of
  // a caller's message. After close_input() the bytes are dropped silently.
  std::lock_guard lk(write_mu_);
  if (in_fd_ < 0) return;
  write_all(in_fd_, bytes.data(), bytes.size());
}

void LspClient::send(const Json& msg) {
  {
    // Logged before it is written, so the log can't show an answer ahead of its request. mu_ is
    // released before the write, which may block on a full pipe while the reader needs mu_ to go
    // on.
    std::lock_guard lk(mu_);
    log_.push_back({false, std::make_shared<const Json>(msg), std::chrono::steady_clock::now()});
  }
  write_framed(msg.dump());
}

void LspClient::close_input() {
  std::lock_guard lk(write_mu_);
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
}

int64_t LspClient::request(const std::string& method, const std::optional<Json>& params) {
  int64_t id;
  {
    std::lock_guard lk(mu_);
    // Taken under the lock, so that threads sending at the same time get different ids.
    id = next_id_++;
  }
  Json msg = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) msg["params"] = *params;
  send(msg);
  return id;
}

void LspClient::notify(const std::string& method, const std::optional<Json>& params) {
  Json msg = {{"jsonrpc", "2.0"}, {"method", method}};
  if (params) msg["params"] = *params;
  send(msg);
}

// Nothing erases from responses_, so the entry is still there when the lock is taken again, and
// the same answer can be asked for repeatedly.
std::optional<Json> LspClient::response(const Json& id, std::chrono::milliseconds timeout) {
  if (!answered(id, timeout)) return std::nullopt;
  std::lock_guard lk(mu_);
  return *responses_[id_key(id)];
}

bool LspClient::answered(const Json& id, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  auto key = id_key(id);
  cv_.wait_for(lk, timeout, [&] { return responses_.count(key) > 0 || eof_; });
  // Checked again because the wait also ends on eof_ or the timeout; an answer stored before the
  // end of output still counts.
  return responses_.count(key) > 0;
}

// Doesn't wait: nullopt means that no answer to this id has been stored yet.
std::optional<std::chrono::steady_clock::time_point> LspClient::received_at(const Json& id) const {
  std::lock_guard lk(mu_);
  auto it = received_.find(id_key(id));
  if (it == received_.end()) return std::nullopt;
  return it->second;
}

Json LspClient::call(const std::string& method, const std::optional<Json>& params,
                     std::chrono::milliseconds timeout) {
  auto id = request(method, params);
  // Only a missing answer fails the test, be it from the timeout or the end of output; an error
  // answer is returned like any other.
  auto r = response(id, timeout);
  if (!r) {
    ADD_FAILURE() << "no answer to " << method << " (id " << id << ")";
    return Json();
  }
  return std::move(*r);
}

std::optional<Json> LspClient::notification(const std::string& method,
                                            std::function<bool(const Json&)> match,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  std::optional<Json> found;
  // Runs with mu_ held, and so does `match`, which therefore must not call client methods that
  // lock mu_. Notifications passed over stay available: if `match` rejects the first and takes the
  // second, a later call without it gets the first.
  auto scan = [&] {
    for (size_t i = 0; i < notifications_.size(); ++i) {
      if (notification_taken_[i]) continue;
      const Json& n = notifications_[i];
      if (n.value("method", "") != method) continue;
      if (match && !match(n.contains("params") ? n["params"] : Json())) continue;
      notification_taken_[i] = true;
      found = n;
      return true;
    }
    // Once the output has ended nothing more can come, so the wait stops with `found` empty.
    return eof_;
  };
  cv_.wait_for(lk, timeout, scan);
  return found;
}

std::vector<Json> LspClient::server_requests(const std::string& method) const {
  std::lock_guard lk(mu_);
  std::vector<Json> out;
  for (auto& r : server_requests_)
    if (r.value("method", "") == method) out.push_back(r);
  return out;
}

// Takes nothing out, unlike notification(): repeated calls return the same oldest request. A
// request is stored before it is answered, so it can be returned here before the reply is written.
std::optional<Json> LspClient::wait_server_request(const std::string& method,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  std::optional<Json> found;
  cv_.wait_for(lk, timeout, [&] {
    for (auto& r : server_requests_)
      if (r.value("method", "") == method) {
        found = r;
        return true;
      }
    return eof_;
  });
  return found;
}

std::vector<Exchange> LspClient::exchange() const {
  std::lock_guard lk(mu_);
  std::vector<Exchange> out;
  out.reserve(log_.size());
  for (const Logged& l : log_) out.push_back({l.from_server, *l.msg, l.at});
  return out;
}

std::vector<Json> LspClient::null_id_responses() const {
  std::lock_guard lk(mu_);
  return null_id_;
}

Json LspClient::position_params(const std::string& uri, int line, int character) {
  return Json{{"textDocument", {{"uri", uri}}},
              {"position", {{"line", line}, {"character", character}}}};
}

Json LspClient::initialize_params(const std::vector<std::string>& folders) {
  Json caps = {{"workspace",
                {{"configuration", true},
                 {"workspaceFolders", true},
                 {"didChangeWatchedFiles", {{"dynamicRegistration", true}}},
                 {"codeLens", {{"refreshSupport", true}}},
                 {"inlayHint", {{"refreshSupport", true}}},
                 {"inlineValue", {{"refreshSupport", true}}},
                 {"applyEdit", true},
                 {"workspaceEdit", {{"documentChanges", true}}}}},
               {"textDocument", {{"synchronization", {{"didSave", true}}}}}};
  // Indexing creates the missing objects on the way. A list of two plain strings becomes a JSON
  // array; only a list of pairs would become an object.
  caps["textDocument"]["codeAction"]["codeActionLiteralSupport"]["codeActionKind"]["valueSet"] = {
      "quickfix", "refactor"};
  Json p = {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", caps}};
  if (!folders.empty()) {
    Json ws = Json::array();
    for (auto& f : folders) ws.push_back({{"uri", f}, {"name", "ws"}});
    p["workspaceFolders"] = ws;
  }
  return p;
}

void LspClient::set_config(Json config) {
  // The reader thread reads this section when it answers, hence the lock.
  std::lock_guard lk(mu_);
  opts_.config = std::move(config);
}

void LspClient::set_reply(const std::string& method, ServerReplyFn reply) {
  std::lock_guard lk(mu_);
  opts_.replies[method] = std::move(reply);
}

Json LspClient::initialize(Json params) {
  if (params.is_null()) params = initialize_params();
  // Tests of odd capabilities keep them as written.
  if (params.is_object() && params.contains("capabilities") && params["capabilities"].is_object()) {
    Json& caps = params["capabilities"];
    if (!caps.contains("experimental")) caps["experimental"] = Json::object();
    if (caps["experimental"].is_object() && !caps["experimental"].contains("qelvishMethods")) {
      // With the default options this declares ten names, eight requests followed by two
      // notifications.
      Json methods = opts_.custom_methods;
      for (const std::string& n : opts_.notifications) methods.push_back(n);
      caps["experimental"]["qelvishMethods"] = std::move(methods);
    }
  }
  Json r = call("initialize", params);
  EXPECT_TRUE(r.contains("result")) << r.dump();
  return r.contains("result") ? r["result"] : Json();
}

void LspClient::initialized() {
  notify("initialized", Json::object());
}

void LspClient::answer_server_request(const Json& msg) {
  std::string method = msg.value("method", "");
  Json reply = {{"jsonrpc", "2.0"}, {"id", msg["id"]}};
  // Copied out so that it runs without mu_ and may use client methods that lock it. It must not
  // wait for a message from the server, because it runs on the thread that would read that
  // message.
  ServerReplyFn custom;
  {
    std::lock_guard lk(mu_);
    if (auto it = opts_.replies.find(method); it != opts_.replies.end()) custom = it->second;
  }
  if (custom) {
    Json r = custom(msg);
    // An error wins over a result, and a reply with neither becomes a null result.
    if (r.contains("error"))
      reply["error"] = r["error"];
    else
      reply["result"] = r.contains("result") ? r["result"] : Json(nullptr);
  } else if (method == "workspace/applyEdit") {
    reply["result"] = {{"applied", true}};
  } else if (method == "client/registerCapability" && opts_.refuse_registration) {
    reply["error"] = {{"code", -32601}, {"message", "registration refused by the test"}};
  } else if (method == "workspace/configuration") {
    // The protocol expects one entry for each item asked for, so three items get three copies of
    // the same section, whichever section each names. Without an items array one copy is sent.
    Json items = Json::array();
    size_t n = 1;
    if (msg.contains("params") && msg["params"].contains("items") &&
        msg["params"]["items"].is_array())
      n = msg["params"]["items"].size();
    Json config;
    {
      std::lock_guard lk(mu_);
      config = opts_.config;
    }
    for (size_t i = 0; i < n; ++i) items.push_back(config);
    reply["result"] = items;
  } else {
    // registerCapability, the refreshes and any custom request: null as an editor answers.
    reply["result"] = nullptr;
  }
  send(reply);
}

void LspClient::on_message(Json body, std::chrono::steady_clock::time_point received) {
  const auto shared = std::make_shared<const Json>(std::move(body));
  const Json& msg = *shared;
  // Method and id together make a request, a method alone a notification, an id alone an answer.
  bool is_request = msg.contains("method") && msg.contains("id");
  {
    std::lock_guard lk(mu_);
    log_.push_back({true, shared, std::chrono::steady_clock::now()});
    if (is_request) {
      server_requests_.push_back(msg);
    } else if (msg.contains("method")) {
      notifications_.push_back(msg);
      // Kept in step with notifications_: both are read by the same index.
      notification_taken_.push_back(false);
    } else if (msg.contains("id")) {
      if (msg["id"].is_null())
        null_id_.push_back(msg);
      else {
        // Both maps are filled under one lock, so once answered() is true received_at() has the
        // time too.
        responses_[id_key(msg["id"])] = shared;
        received_[id_key(msg["id"])] = received;
      }
    }
  }
  cv_.notify_all();
  // Called after mu_ is released, because answering locks it again and std::mutex is not
  // recursive.
  if (is_request) answer_server_request(msg);
}

void LspClient::reader_main() {
  std::string buf;
  char chunk[65536];
  // Appends whatever one read gives, which may be part of a frame or several; false on end of file
  // and on a read error alike.
  auto fill = [&]() -> bool {
    ssize_t n;
    do {
      n = ::read(out_fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  };
  size_t pos = 0;
  for (;;) {
    // Header block.
    size_t hdr_end;
    while ((hdr_end = buf.find("\r\n\r\n", pos)) == std::string::npos) {
      if (!fill()) goto done;
    }
    size_t len = 0;
    {
      std::string hdr = buf.substr(pos, hdr_end - pos);
      auto p = hdr.find("Content-Length:");
      if (p == std::string::npos) {
        ADD_FAILURE() << "server wrote a frame without Content-Length: " << hdr;
        goto done;
      }
      // "Content-Length:" has 15 characters. stoul skips the space after it and stops at the first
      // non-digit, so further header lines do no harm.
      len = std::stoul(hdr.substr(p + 15));
    }
    // For a first frame "Content-Length: 7" the header ends at 17, the body starts at 21 and the
    // next frame at 28.
    size_t body = hdr_end + 4;
    while (buf.size() < body + len)
      if (!fill()) goto done;
    {
      const auto received = std::chrono::steady_clock::now();
      // The last argument turns exceptions off, so a bad body comes back as a discarded value. It
      // fails the test, but reading goes on, since the length still tells where the next frame
      // starts.
      Json msg = Json::parse(buf.begin() + static_cast<std::ptrdiff_t>(body),
                             buf.begin() + static_cast<std::ptrdiff_t>(body + len), nullptr, false);
      if (msg.is_discarded())
        ADD_FAILURE() << "server wrote a body that is not JSON";
      else
        on_message(std::move(msg), received);
    }
    pos = body + len;
    // Read bytes are dropped only once they pass 1 MiB, which saves moving the rest of the buffer
    // after every small message.
    if (pos > (1u << 20)) {
      buf.erase(0, pos);
      pos = 0;
    }
  }
done : {
  // Set under the lock, or a waiter that had just checked eof_ could miss the wake-up and sleep
  // until its timeout.
  std::lock_guard lk(mu_);
  eof_ = true;
}
  cv_.notify_all();
}

bool LspClient::running() {
  // Once the status is stored the process has been reaped, and its pid must not be waited for
  // again.
  if (status_ || pid_ <= 0) return false;
  int st;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

std::optional<int> LspClient::wait_exit(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  // Checked before the clock, so even a zero timeout reports a process that has already exited.
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

// Reads the file afresh on each call, so while the server runs it gives what has been written so
// far.
std::string LspClient::stderr_text() const {
  if (err_path_.empty()) return {};
  std::ifstream f(err_path_);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> LspClient::log_lines_with(const std::string& text) const {
  std::vector<std::string> out;
  std::istringstream in(stderr_text());
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace qelvish::test
