// Round trips of `qelvish/ping` against the real server binary over pipes: one request in
// flight at a time, each answer read before the next request is written. And the ping that
// follows a 100 MB frame whose body is no JSON (an unterminated string): how long after the
// frame it is answered (goal 2 s), and how much the server's resident peak grew.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/proc_status.hpp"

// Starts the language server as a child process, speaks Content-Length framed JSON-RPC to it over
// two pipes, and records latency and memory figures as benchmark counters. Both benchmarks first
// send initialize, await its answer and send initialized, then issue pings whose ids count up from
// 1. Messages are matched by plain text search, not by a JSON parser. A pipe failure aborts the
// whole process, so no figures come from a broken session.
extern char** environ;

namespace {

// Owns the child process and the parent's two pipe ends from construction to destruction. Calls
// block and share one read buffer, so one thread must drive an instance.
class Server {
 public:
  Server() {
    std::string bin = std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls";
    int in[2], out[2];
    // Close-on-exec keeps the original descriptors out of the server; the copies made by dup2 lose
    // the flag, so it starts with just 0 and 1 of these pipes.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {bin.data(), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop the child's ends, or a read would never see end of file after the
    // server exits.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Process-wide: writing to an exited server now fails with an error, which reaches the abort
    // in write_raw.
    signal(SIGPIPE, SIG_IGN);
  }
  ~Server() {
    close(to_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }

  pid_t pid() const { return pid_; }

  void write_msg(const std::string& body) {
    write_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  void write_raw(const std::string& f) {
    const char* p = f.data();
    size_t n = f.size();
    // A pipe takes far less than a 100 MB frame at once, so write may accept part of it or block
    // until the server reads.
    while (n) {
      ssize_t w = write(to_, p, n);
      if (w <= 0) std::abort();
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  // The next message body.
  std::string read_msg() {
    for (;;) {
      size_t h = buf_.find("\r\n\r\n", pos_);
      if (h != std::string::npos) {
        size_t cl = buf_.find("Content-Length:", pos_);
        // 15 is the length of the header name and colon; strtoul skips the space. For a 17-byte
        // body, h is 18 from the message start, the body begins at 22 and the next message at 39.
        size_t len = std::strtoul(buf_.c_str() + cl + 15, nullptr, 10);
        if (buf_.size() >= h + 4 + len) {
          std::string body = buf_.substr(h + 4, len);
          pos_ = h + 4 + len;
          // Consumed bytes are dropped in bulk, which saves moving the rest of the buffer after
          // every small message.
          if (pos_ > 65536) {
            buf_.erase(0, pos_);
            pos_ = 0;
          }
          return body;
        }
      }
      char chunk[65536];
      ssize_t r = read(from_, chunk, sizeof chunk);
      if (r <= 0) std::abort();
      buf_.append(chunk, static_cast<size_t>(r));
    }
  }

  // Reads until the response with `id`, answering any request of the server with null.
  std::string await(const std::string& id_json) {
    for (;;) {
      std::string m = read_msg();
      if (m.find("\"method\"") != std::string::npos) {
        size_t i = m.find("\"id\":");
        if (i != std::string::npos && m.find("\"method\":\"telemetry") == std::string::npos &&
            m.find("\"method\":\"textDocument/publish") == std::string::npos) {
          // The id is copied as raw text, so a string id keeps its quotes.
          size_t e = m.find_first_of(",}", i + 5);
          write_msg("{\"jsonrpc\":\"2.0\",\"id\":" + m.substr(i + 5, e - i - 5) +
                    ",\"result\":null}");
        }
        continue;
      }
      // The trailing comma keeps id 1 from matching 12.
      if (m.find("\"id\":" + id_json + ",") != std::string::npos) return m;
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
  size_t pos_ = 0;
};

void BM_PingRoundTrip(benchmark::State& state) {
  Server s;
  s.write_msg(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}})");
  s.await("0");
  s.write_msg(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  std::vector<double> rtt;
  rtt.reserve(static_cast<size_t>(state.max_iterations));
  uint64_t id = 1;
  for (auto _ : state) {
    std::string ids = std::to_string(id++);
    auto t0 = std::chrono::steady_clock::now();
    s.write_msg(R"({"jsonrpc":"2.0","id":)" + ids + R"(,"method":"qelvish/ping","params":{"n":)" +
                ids + "}}");
    s.await(ids);
    rtt.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(rtt.begin(), rtt.end());
  auto pct = [&](double p) {
    // Rounds down: with 100000 samples, p99 reads index 98999.
    return rtt[static_cast<size_t>(p * static_cast<double>(rtt.size() - 1))];
  };
  state.counters["median_us"] = pct(0.5);
  state.counters["p90_us"] = pct(0.9);
  state.counters["p99_us"] = pct(0.99);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PingRoundTrip)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_PingAfterMalformedFrame(benchmark::State& state) {
  const size_t size = size_t{100} << 20;
  std::string frame = "Content-Length: " + std::to_string(size) + "\r\n\r\n\"";
  // The opening quote already counts as one body byte.
  frame.append(size - 1, 'a');
  double after_ms = 0, grew_mib = 0;
  uint64_t id = 1;
  for (auto _ : state) {
    Server s;
    s.write_msg(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}})");
    s.await("0");
    s.write_msg(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    const double peak_before = qelvish::test_support::proc_status_mib("VmHWM", s.pid());
    s.write_raw(frame);
    // Timing starts once the last frame bytes are in the pipe, so sending most of the frame is
    // excluded.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string ids = std::to_string(id++);
    s.write_msg(R"({"jsonrpc":"2.0","id":)" + ids + R"(,"method":"qelvish/ping","params":1})");
    s.await(ids);
    after_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    grew_mib = qelvish::test_support::proc_status_mib("VmHWM", s.pid()) - peak_before;
  }
  state.counters["answered_after_ms"] = after_ms;
  state.counters["goal_ms"] = 2000;
  state.counters["peak_growth_mib"] = grew_mib;
}
BENCHMARK(BM_PingAfterMalformedFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
