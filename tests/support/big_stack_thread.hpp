#pragma once
// A joinable thread with a stack of a chosen size. The JSON library copies and compares nested
// values recursively, and an answer may nest as deep as the syntax it describes (a selection
// range over a long operator chain): code that handles such answers runs on one of these.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qelvish::test {

inline constexpr std::size_t kBigStack = std::size_t{512} << 20;

class BigStackThread {
 public:
  BigStackThread() = default;
  BigStackThread(std::function<void()> body, std::size_t stack = kBigStack) {
    auto* boxed = new std::function<void()>(std::move(body));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    const int rc = pthread_create(
        &t_, &attr,
        [](void* p) -> void* {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
          (*f)();
          return nullptr;
        },
        boxed);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete boxed;
      throw std::runtime_error("big_stack_thread: cannot start a thread");
    }
    joinable_ = true;
  }
  BigStackThread(const BigStackThread&) = delete;
  BigStackThread& operator=(const BigStackThread&) = delete;
  BigStackThread& operator=(BigStackThread&& o) noexcept {
    if (this != &o) {
      join();
      t_ = o.t_;
      joinable_ = o.joinable_;
      o.joinable_ = false;
    }
    return *this;
  }
  ~BigStackThread() { join(); }

  bool joinable() const { return joinable_; }
  void join() {
    if (!joinable_) return;
    pthread_join(t_, nullptr);
    joinable_ = false;
  }

 private:
  pthread_t t_{};
  bool joinable_ = false;
};

// Runs `body` on a thread with a big stack and waits for it.
inline void run_on_big_stack(std::function<void()> body) {
  BigStackThread t(std::move(body));
  t.join();
}

}  // namespace qelvish::test
