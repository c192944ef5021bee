#pragma once
// The request pool: worker threads that run the editor's requests, one job at a time each from a
// shared queue, and threads of their own for background jobs (checks of open files, returning
// freed memory to the system). Jobs own their inputs; a job that fails (anything thrown) is
// reported once, released at once, so that whoever waits on it learns of the failure, and the
// thread goes on.
//
// A request goes before the work nobody waits for, however few the processors:
// - it never waits for a worker that background work holds: background jobs run on their own
//   threads (all workers but one in number, one with one worker) and only while no request waits
//   for a worker;
// - it never waits for a processor that background work holds: the background threads run at a
//   lower priority (kBackgroundNice), so that the system runs them when the requests' threads
//   leave a processor free;
// - its data-parallel work (TBB) never waits behind background work: a request runs it in its own
//   thread's arena, and a background job in an arena of its thread alone, so that no thread of
//   the data-parallel pool takes up a background job's part (nor runs at its priority).
// A background job may also pause at points of its own choosing while requests run or wait
// (yield_to_requests), so that they get the processors it would take from them. Work that requests
// wait for (the synchronisation of the project, stub builds) runs elsewhere, at the normal
// priority.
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

// How much a background thread's nice value exceeds the process's (up to 19, the lowest
// priority). A thread cannot lower its nice value again without privileges: background work keeps
// threads of its own.
inline constexpr int kBackgroundNice = 10;

class RequestPool {
 public:
  using Job = std::move_only_function<void()>;

  // `workers` request workers, 0 meaning one per processor, and background_threads(workers)
  // background threads; all get kWorkerStack stacks.
  explicit RequestPool(std::size_t workers = 0);
  // Closes the queues, drops the jobs still queued and waits for the running ones.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Queues a job; false (and the job destroyed) once the pool is closed.
  bool submit(Job job);
  // Queues a background job: it starts, on a background thread, while no request job waits for a
  // worker.
  bool submit_background(Job job);
  void close();
  std::size_t workers() const { return workers_; }
  // How many background jobs run at once beside `workers` request workers: all but one, one with
  // one worker.
  static std::size_t background_threads(std::size_t workers);
  // Background jobs running now, and request jobs waiting for a worker.
  std::size_t running_background() const;
  std::size_t queued() const;
  // Waits until no request job runs or waits for a worker, the pool closes, or `limit` passed.
  // For background jobs at points where they hold nothing a request could wait for.
  void yield_to_requests(std::chrono::steady_clock::duration limit);

 private:
  void worker();
  void background_worker();

  mutable std::mutex mu_;
  // Told the request workers: a request job was queued, the pool closed.
  std::condition_variable cv_;
  // Told the background threads: a background job was queued, the last queued request job was
  // taken, the pool closed.
  std::condition_variable background_cv_;
  // Told when the last request job ends with none queued.
  std::condition_variable requests_done_;
  std::deque<Job> queue_;
  std::deque<Job> background_;
  bool closed_ = false;
  std::size_t running_background_ = 0;
  std::size_t running_requests_ = 0;
  std::size_t workers_ = 0;
  // The request workers, then the background threads.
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
