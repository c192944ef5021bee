// The corpus tests' dependency-ordered loop: order, exceptions, stacks.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <tbb/global_control.h>

#include "tests/support/sleeping_pool.hpp"

namespace qelvish::test_support {
namespace {

// users[i] of a graph given as deps[i].
std::vector<std::vector<std::size_t>> users_of(const std::vector<std::vector<std::size_t>>& deps) {
  // Sized up front so that a job nobody waits for still has a list, an empty one. With deps {{},
  // {0}, {0}} the result is {{1, 2}, {}, {}}.
  std::vector<std::vector<std::size_t>> users(deps.size());
  for (std::size_t i = 0; i < deps.size(); ++i)
    for (std::size_t d : deps[i]) users[d].push_back(i);
  return users;
}

// How many deps each job waits for at the start. A dep listed twice would count twice here and
// appear twice in users_of, so the two inputs stay consistent.
std::vector<std::size_t> counts_of(const std::vector<std::vector<std::size_t>>& deps) {
  std::vector<std::size_t> pending;
  for (const auto& d : deps) pending.push_back(d.size());
  return pending;
}

TEST(SleepingPool, RunsEveryJobOnceAfterItsDeps) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 4);
  struct Row {
    const char* name;
    std::vector<std::vector<std::size_t>> deps;
  };
  std::vector<Row> rows = {
      {"empty", {}},
      {"independent", {{}, {}, {}, {}, {}, {}}},
      {"chain", {{}, {0}, {1}, {2}, {3}}},
      {"diamond", {{}, {0}, {0}, {1, 2}, {3}, {}}},
  };
  Row wide{"wide fan-in", {}};
  wide.deps.resize(200);
  for (std::size_t i = 0; i < 199; ++i) wide.deps[199].push_back(i);
  rows.push_back(wide);
  for (const Row& r : rows) {
    const std::size_t n = r.deps.size();
    std::vector<std::atomic<int>> runs(n);
    std::vector<std::atomic<bool>> done(n);
    std::atomic<int> early{0};
    run_when_ready(users_of(r.deps), counts_of(r.deps), [&](std::size_t i) {
      // Each job looks at its deps' flags before doing anything else, so a start that comes too
      // soon is counted even if the deps finish a moment later.
      for (std::size_t d : r.deps[i])
        if (!done[d].load()) ++early;
      ++runs[i];
      done[i].store(true);
    });
    EXPECT_EQ(early.load(), 0) << r.name;
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << r.name << " job " << i;
  }
}

TEST(SleepingPool, ExceptionEndsTheRunAndComesOut) {
  // 0 fails; 1 and 2 wait for it, 3 does not.
  const std::vector<std::vector<std::size_t>> deps = {{}, {0}, {1}, {}};
  std::mutex mu;
  std::vector<std::size_t> ran;
  EXPECT_THROW(run_when_ready(users_of(deps), counts_of(deps),
                              [&](std::size_t i) {
                                {
                                  // Jobs 0 and 3 have no deps and may run at the same time, so the
                                  // vector needs the lock. The inner block releases it before the
                                  // throw.
                                  std::lock_guard lock(mu);
                                  ran.push_back(i);
                                }
                                if (i == 0) throw std::runtime_error("job 0");
                              }),
               std::runtime_error);
  // Whether 3 ran is left open, since the failure of 0 may end the run before 3 starts.
  for (std::size_t i : ran) EXPECT_TRUE(i == 0 || i == 3) << "job " << i << " ran";
}

TEST(SleepingPool, JobsGetTheStackTbbGivesItsWorkers) {
  const std::size_t want = std::size_t{64} << 20;
  // The setting holds while this object lives, so it must exist before the parallel loop starts.
  tbb::global_control stack(tbb::global_control::thread_stack_size, want);
  std::atomic<std::size_t> smallest{~std::size_t{0}};
  parallel_each(8, [&](std::size_t) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    // Lowers the shared minimum without a lock: a failed exchange reloads cur, and the loop ends
    // once size is stored or the stored minimum is no larger than size.
    for (std::size_t cur = smallest.load();
         size < cur && !smallest.compare_exchange_weak(cur, size);) {
    }
  });
  EXPECT_GE(smallest.load(), want);
}

}  // namespace
}  // namespace qelvish::test_support
