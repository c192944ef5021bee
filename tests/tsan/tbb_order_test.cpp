// The ordering of TBB's tasks as ThreadSanitizer sees it: a task reads what the thread that
// started it wrote before, and the thread that waits reads what the tasks wrote, in each way the
// server hands work to TBB. Under `make tsan` a race reported on those reads fails the test (TBB
// tells its ordering through tbb_sync.cpp, and what remains of TBB's own is suppressed); in every
// build it checks the results.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <memory>
#include <numeric>
#include <vector>

namespace qelvish::test::tbb_order {
namespace {

using Inputs = std::vector<std::unique_ptr<long>>;

long sum_of(const std::vector<long>& v) {
  return std::accumulate(v.begin(), v.end(), 0L);
}

long loop(const Inputs& in) {
  std::vector<long> out(in.size());
  tbb::parallel_for(std::size_t(0), in.size(), std::size_t(1),
                    [&](std::size_t i) { out[i] = 2 * *in[i]; });
  return sum_of(out);
}

long group(const Inputs& in) {
  std::vector<long> out(in.size());
  tbb::task_group g;
  for (std::size_t i = 0; i < in.size(); ++i) g.run([&in, &out, i] { out[i] = 2 * *in[i]; });
  g.wait();
  return sum_of(out);
}

// A loop isolated inside a task, as the project's loads run.
long isolated_loop_in_task(const Inputs& in) {
  long sum = 0;
  tbb::task_group g;
  g.run([&] { tbb::this_task_arena::isolate([&] { sum = loop(in); }); });
  g.wait();
  return sum;
}

long invoke(const Inputs& in) {
  const std::size_t half = in.size() / 2;
  std::vector<long> out(in.size());
  auto run = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out[i] = 2 * *in[i];
  };
  tbb::parallel_invoke([&] { run(0, half); }, [&] { run(half, in.size()); });
  return sum_of(out);
}

TEST(TbbOrder, TasksSeeTheirInputsAndTheWaiterSeesTheirResults) {
  struct Row {
    const char* name;
    long (*round)(const Inputs&);
  };
  const Row rows[] = {
      {"parallel_for", loop},
      {"task_group", group},
      {"isolated parallel_for in a task", isolated_loop_in_task},
      {"parallel_invoke", invoke},
  };
  constexpr long kItems = 64;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (long round = 0; round < 50; ++round) {
      // Fresh inputs every round, written by this thread only.
      Inputs in;
      for (long i = 0; i < kItems; ++i) in.push_back(std::make_unique<long>(round + i));
      ASSERT_EQ(row.round(in), 2 * (kItems * round + kItems * (kItems - 1) / 2));
    }
  }
}

}  // namespace
}  // namespace qelvish::test::tbb_order
