#pragma once
// The request pool: a fixed number of worker threads, each running one job at a time from a
// shared queue. Jobs own their inputs; a job that fails (anything thrown) is reported once,
// released at once, so that whoever waits on it learns of the failure, and the worker goes on.
// Background jobs (checks of open files) run only when no request waits, and never on the last
// free worker: with two or more workers one is always left for requests, so an editor's request
// (formatting, completion) never waits for a check to end, however many edits came before it.
// A background job may also pause at points of its own choosing while requests run or wait
// (yield_to_requests), so that they get the processors the job would take from them.
//
// Also here: JobThread, one thread that runs one long job at a time for the state thread.

#include <pthread.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <thread>
#include <vector>

namespace qelvish::lang_server {

// Starts a detached thread with the given stack size (0: the platform's default). False when the
// thread cannot be started.
bool spawn_detached(std::move_only_function<void()> body, std::size_t stack_size = 0);

inline constexpr std::size_t kWorkerStack = std::size_t{64} << 20;

class RequestPool {
 public:
  using Job = std::move_only_function<void()>;

  // `workers` 0 means one per processor. Workers get kWorkerStack stacks.
  explicit RequestPool(std::size_t workers = 0);
  // Closes the queue, drops the jobs still queued and waits for the running ones.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Queues a job; false (and the job destroyed) once the pool is closed.
  bool submit(Job job);
  // Queues a job that runs after every queued request job.
  bool submit_background(Job job);
  void close();
  std::size_t workers() const { return threads_.size(); }
  // Background jobs running now, and request jobs waiting for a worker.
  std::size_t running_background() const;
  std::size_t queued() const;
  // Waits until no request job runs or waits for a worker, the pool closes, or `limit` passed.
  // For background jobs at points where they hold nothing a request could wait for.
  void yield_to_requests(std::chrono::steady_clock::duration limit);

 private:
  void worker();
  // How many background jobs may run at once: all workers but one (one with one worker).
  std::size_t background_cap() const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  // Told when the last request job ends with none queued.
  std::condition_variable requests_done_;
  std::deque<Job> queue_;
  std::deque<Job> background_;
  bool closed_ = false;
  std::size_t running_background_ = 0;
  std::size_t running_requests_ = 0;
  std::vector<pthread_t> threads_;
};

// A thread of its own (with a kWorkerStack stack) that runs one job at a time: long work the
// state thread hands off and waits for a while at most, such as a synchronisation of the project.
// The thread starts with the first job; a job that fails is reported once and the thread goes on.
class JobThread {
 public:
  using Job = std::move_only_function<void()>;

  JobThread() = default;
  // Waits for the running job, then ends the thread.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Starts `job`; a broken invariant when one still runs.
  void start(Job job);
  // Waits until the running job ended, `limit` at most; true when none runs.
  bool wait_for(std::chrono::steady_clock::duration limit);
  void wait();
  bool running() const;

 private:
  void loop();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Job job_;
  bool running_ = false;
  bool stop_ = false;
  bool started_ = false;
  pthread_t thread_{};
};

}  // namespace qelvish::lang_server
