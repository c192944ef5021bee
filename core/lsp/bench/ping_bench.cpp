// Round trip of ping requests through reader -> dispatch -> writer over pipes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/lsp/lsp.hpp"
#include "core/lsp/tests/pipe_editor.hpp"

namespace qelvish::lsp {
namespace {

void BM_PingRoundTrip(benchmark::State& state) {
  Service svc;
  // The ping handler shares this flag, and it is raised by hand since no initialize request is
  // sent here.
  svc.initialized()->store(true);
  svc.on_request("qelvish/ping", ping_handler(svc.initialized()));
  testing::PipeEditor ed(std::move(svc));
  Json params = {{"seq", 0}, {"payload", "abcdefghijklmnopqrstuvwxyz"}};
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  uint64_t id = 0;
  for (auto _ : state) {
    params["seq"] = ++id;
    auto t0 = std::chrono::steady_clock::now();
    ed.request(id, "qelvish/ping", params);
    auto r = ed.recv();
    auto t1 = std::chrono::steady_clock::now();
    // One request is in flight at a time, so the next answer must carry the id just sent.
    if (!r || (*r)["id"] != id) {
      state.SkipWithError("lost answer");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  // An error in the first round leaves no samples, and the indexing and back() below need at least
  // one.
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  // With 100000 sorted samples this is index 99000; the product divided by 100 stays below the
  // size.
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}
BENCHMARK(BM_PingRoundTrip)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qelvish::lsp

BENCHMARK_MAIN();
