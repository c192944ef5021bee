#include "core/lang_server/pool.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>

#include <tbb/task_arena.h>

#include "core/core/base/fatal.hpp"
#include "core/core/base/guard.hpp"
#include "core/core/base/log.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& pool_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::mt_loop");
  return lg;
}

void* thread_entry(void* arg) {
  std::unique_ptr<std::move_only_function<void()>> body(
      static_cast<std::move_only_function<void()>*>(arg));
  (*body)();
  return nullptr;
}

// Raises the calling thread's nice value by kBackgroundNice (Linux keeps one per thread); the
// threads it starts from now on inherit it. A thread that cannot be lowered stays as it is.
void lower_this_thread() {
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (nice == -1 && errno != 0) return;
  if (::setpriority(PRIO_PROCESS, tid, std::min(19, nice + kBackgroundNice)) != 0)
    pool_log()->warn("a background thread keeps the normal priority: setpriority failed");
}

}  // namespace

bool spawn_detached(std::move_only_function<void()> body, std::size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size) pthread_attr_setstacksize(&attr, stack_size);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* boxed = new std::move_only_function<void()>(std::move(body));
  pthread_t t;
  int rc = pthread_create(&t, &attr, thread_entry, boxed);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete boxed;
    return false;
  }
  return true;
}

RequestPool::RequestPool(std::size_t workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers_ = workers;
  const std::size_t background = background_threads(workers);
  threads_.reserve(workers + background);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  for (std::size_t i = 0; i < workers + background; ++i) {
    pthread_t t;
    auto entry = [](void* self) -> void* {
      static_cast<RequestPool*>(self)->worker();
      return nullptr;
    };
    auto background_entry = [](void* self) -> void* {
      static_cast<RequestPool*>(self)->background_worker();
      return nullptr;
    };
    if (pthread_create(&t, &attr, i < workers ? +entry : +background_entry, this) != 0) {
      pthread_attr_destroy(&attr);
      close();
      for (auto& th : threads_) pthread_join(th, nullptr);
      core::fatal("failed to spawn thread");
    }
    threads_.push_back(t);
  }
  pthread_attr_destroy(&attr);
}

RequestPool::~RequestPool() {
  close();
  for (auto& t : threads_) pthread_join(t, nullptr);
}

void RequestPool::close() {
  std::deque<Job> dropped, dropped_background;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    dropped.swap(queue_);
    dropped_background.swap(background_);
  }
  cv_.notify_all();
  background_cv_.notify_all();
  requests_done_.notify_all();
  // Dropped jobs release their inputs here, outside the lock; a request's Responder answers.
}

bool RequestPool::submit(Job job) {
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

bool RequestPool::submit_background(Job job) {
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    background_.push_back(std::move(job));
  }
  background_cv_.notify_one();
  return true;
}

std::size_t RequestPool::background_threads(std::size_t workers) {
  return workers > 1 ? workers - 1 : 1;
}

std::size_t RequestPool::running_background() const {
  std::lock_guard lk(mu_);
  return running_background_;
}

std::size_t RequestPool::queued() const {
  std::lock_guard lk(mu_);
  return queue_.size();
}

void RequestPool::yield_to_requests(std::chrono::steady_clock::duration limit) {
  std::unique_lock lk(mu_);
  requests_done_.wait_for(lk, limit,
                          [&] { return closed_ || (running_requests_ == 0 && queue_.empty()); });
}

void RequestPool::worker() {
  for (;;) {
    Job job;
    bool last = false;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return closed_ || !queue_.empty(); });
      if (closed_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_requests_;
      last = queue_.empty() && !background_.empty();
    }
    // No request waits for a worker any more: a background job may start.
    if (last) background_cv_.notify_all();
    // Data-parallel work of the job runs in this thread's own arena, at the normal priority.
    core::run_guarded(
        "request job", [&] { job(); },
        [](const core::Failure& f) { pool_log()->error("request job failed: {}", f.message); });
    job = nullptr;
    bool done = false;
    {
      std::lock_guard lk(mu_);
      done = --running_requests_ == 0 && queue_.empty();
    }
    if (done) requests_done_.notify_all();
    // The job and whatever it still owns are released before the next one is taken: whoever
    // waits for a failed job learns of it then (a request's Responder answers -32603, a promise
    // breaks).
  }
}

void RequestPool::background_worker() {
  lower_this_thread();
  // The job's data-parallel work stays on this thread: a thread of the data-parallel pool that
  // took up a part would run it at the normal priority, and a request's parallel work would wait
  // for it to end.
  tbb::task_arena arena(1, 1, tbb::task_arena::priority::low);
  for (;;) {
    Job job;
    {
      std::unique_lock lk(mu_);
      background_cv_.wait(lk, [&] { return closed_ || (!background_.empty() && queue_.empty()); });
      if (closed_) return;
      job = std::move(background_.front());
      background_.pop_front();
      ++running_background_;
    }
    arena.execute([&] {
      core::run_guarded(
          "background job", [&] { job(); },
          [](const core::Failure& f) {
            pool_log()->error("background job failed: {}", f.message);
          });
    });
    job = nullptr;
    std::lock_guard lk(mu_);
    --running_background_;
  }
}

// ---- JobThread ----

JobThread::~JobThread() {
  {
    std::unique_lock lk(mu_);
    if (!started_) return;
    cv_.wait(lk, [&] { return !running_; });
    stop_ = true;
  }
  cv_.notify_all();
  pthread_join(thread_, nullptr);
}

void JobThread::start(Job job) {
  std::unique_lock lk(mu_);
  if (running_) core::fatal("JobThread: a job still runs");
  if (!started_) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStack);
    auto entry = [](void* self) -> void* {
      static_cast<JobThread*>(self)->loop();
      return nullptr;
    };
    const int rc = pthread_create(&thread_, &attr, entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) core::fatal("failed to spawn thread");
    started_ = true;
  }
  job_ = std::move(job);
  running_ = true;
  lk.unlock();
  cv_.notify_all();
}

bool JobThread::wait_for(std::chrono::steady_clock::duration limit) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, limit, [&] { return !running_; });
}

void JobThread::wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !running_; });
}

bool JobThread::running() const {
  std::lock_guard lk(mu_);
  return running_;
}

void JobThread::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || job_ != nullptr; });
      if (stop_) return;
      job = std::move(job_);
      job_ = nullptr;
    }
    core::run_guarded(
        "job thread", [&] { job(); },
        [](const core::Failure& f) { pool_log()->error("job failed: {}", f.message); });
    job = nullptr;
    {
      std::lock_guard lk(mu_);
      running_ = false;
    }
    cv_.notify_all();
  }
}

}  // namespace qelvish::lang_server
