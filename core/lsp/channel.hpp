#pragma once
// Unbounded multi-producer, single-consumer channels: a mutex and a condition variable over a
// queue. Senders never block; the receiver blocks, optionally until a deadline.
//
//   auto [tx, rx] = qelvish::lsp::make_channel<int>();
//   tx.send(1);                       // false (value dropped) once the receiver is gone
//   std::optional<int> v = rx.recv(); // nullopt once every sender is gone and the queue is empty
//
// Dropping the receiver closes the channel: queued values are destroyed and later sends are
// refused. Values are always destroyed outside the channel's lock, so a destructor may itself
// send on a channel.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qelvish::lsp {

namespace detail {

template <typename T>
struct ChannelCore {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Receiver;

// A sending end. Copies share the channel; the channel sees its last sender go when the last
// copy is destroyed.
template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    if (core_) {
      std::lock_guard lk(core_->mu);
      ++core_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.core_) {}
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      Sender tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      Sender tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~Sender() { reset(); }

  void swap(Sender& o) noexcept { core_.swap(o.core_); }

  // Queues the value and returns true; when the receiver is gone (or this sender is empty)
  // returns false and the value is destroyed on return.
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lk(core_->mu);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->cv.notify_one();
    return true;
  }

  // True while the receiving end exists.
  bool connected() const {
    if (!core_) return false;
    std::lock_guard lk(core_->mu);
    return core_->receiver_alive;
  }

  explicit operator bool() const { return core_ != nullptr; }

  void reset() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lk(core_->mu);
      last = --core_->senders == 0;
    }
    if (last) core_->cv.notify_all();
    core_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

enum class RecvStatus { Value, Timeout, Closed };

// The receiving end; move-only.
template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits without time limit; nullopt once every sender is gone and nothing is queued.
  std::optional<T> recv() {
    std::unique_lock lk(core_->mu);
    core_->cv.wait(lk, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return pop_locked();
  }

  // Waits until the deadline. Value: `out` holds the next value; Timeout: the deadline passed
  // first; Closed: every sender is gone and nothing is queued.
  template <typename Clock, typename Dur>
  RecvStatus recv_until(std::chrono::time_point<Clock, Dur> deadline, std::optional<T>& out) {
    std::unique_lock lk(core_->mu);
    bool ready = core_->cv.wait_until(lk, deadline,
                                      [&] { return !core_->queue.empty() || core_->senders == 0; });
    if (!ready) return RecvStatus::Timeout;
    out = pop_locked();
    return out ? RecvStatus::Value : RecvStatus::Closed;
  }

  template <typename Rep, typename Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> d, std::optional<T>& out) {
    return recv_until(std::chrono::steady_clock::now() + d, out);
  }

  // Takes the next value if one is queued.
  std::optional<T> try_recv() {
    std::lock_guard lk(core_->mu);
    return pop_locked();
  }

  explicit operator bool() const { return core_ != nullptr; }

  // Closes the channel: later sends are refused, queued values are destroyed (outside the lock).
  void close() {
    if (!core_) return;
    std::deque<T> drop;
    {
      std::lock_guard lk(core_->mu);
      core_->receiver_alive = false;
      drop.swap(core_->queue);
    }
    core_.reset();
  }

 private:
  std::optional<T> pop_locked() {
    if (core_->queue.empty()) return std::nullopt;
    std::optional<T> v(std::move(core_->queue.front()));
    core_->queue.pop_front();
    return v;
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  Sender<T> tx(core);
  Receiver<T> rx(std::move(core));
  return {std::move(tx), std::move(rx)};
}

}  // namespace qelvish::lsp
