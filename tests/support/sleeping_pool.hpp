#pragma once
// Data-parallel loops for the corpus tests whose idle threads sleep. A TBB thread with nothing to
// steal spins and yields for a while before it sleeps, and a thread waiting for a loop to end
// keeps stealing; while one long job runs (a narrow stretch of an import graph, the last big
// package of a loop) that takes a whole core from the test process that CTest runs beside this
// one. These loops run their jobs on as many threads as the TBB pool would use, each with the
// stack size TBB gives its workers, and wait on a condition variable.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "tests/support/big_stack_thread.hpp"

namespace qelvish::test_support {

// Runs `job(i)` for every i < users.size() once `pending[i]` jobs before it are done; finishing
// job i counts down each job of `users[i]`. Jobs whose count is zero run in parallel, in the order
// they became ready. An exception of `job` ends the run (jobs that wait for the failed one or are
// not started yet are not run) and comes out of this call once the running jobs are done.
template <typename F>
void run_when_ready(const std::vector<std::vector<std::size_t>>& users,
                    std::vector<std::size_t> pending, F&& job) {
  const std::size_t n = users.size();
  std::deque<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (pending[i] == 0) ready.push_back(i);
  std::mutex mu;
  std::condition_variable cv;
  std::size_t running = 0;
  std::exception_ptr error;
  auto work = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return error || !ready.empty() || running == 0; });
      if (error || ready.empty()) break;  // failed, or nothing ready and nothing left to run
      const std::size_t i = ready.front();
      ready.pop_front();
      ++running;
      lock.unlock();
      std::exception_ptr failed;
      try {
        job(i);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      --running;
      if (failed && !error) error = failed;
      if (!failed)
        for (std::size_t u : users[i])
          if (--pending[u] == 0) ready.push_back(u);
      cv.notify_all();
    }
  };
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(
          tbb::this_task_arena::max_concurrency(),
          tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)),
      1, std::max<std::size_t>(n, 1));
  const std::size_t stack =
      tbb::global_control::active_value(tbb::global_control::thread_stack_size);
  {
    std::vector<std::unique_ptr<test::BigStackThread>> pool;
    for (std::size_t t = 0; t < threads; ++t)
      pool.push_back(std::make_unique<test::BigStackThread>(work, stack));
  }  // joins
  if (error) std::rethrow_exception(error);
}

// Runs `job(i)` for every i < n, in parallel.
template <typename F>
void parallel_each(std::size_t n, F&& job) {
  run_when_ready(std::vector<std::vector<std::size_t>>(n), std::vector<std::size_t>(n, 0),
                 std::forward<F>(job));
}

}  // namespace qelvish::test_support
