// A multi-producer, single-consumer channel: worker threads report back to the
// main thread, which drains it without blocking from its event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace velk::base {

// The outcomes of a receive with a deadline besides a value.
struct RecvTimedOut {};
struct RecvClosed {};

template <class T>
class Channel {
 public:
  // Never blocks. Returns false when the receiving side has closed.
  bool send(T value) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(value));
    ready_.notify_one();
    return true;
  }

  // The next value without waiting, or nothing.
  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    return v;
  }

  // Waits for a value; nothing once the channel is closed and empty.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    return v;
  }

  // Waits for a value until the deadline: the value, RecvTimedOut when the
  // deadline passed first, or RecvClosed once the channel is closed and empty.
  template <class Clock, class Duration>
  std::variant<T, RecvTimedOut, RecvClosed> recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; })) return RecvTimedOut{};
    if (queue_.empty()) return RecvClosed{};
    T v = std::move(queue_.front());
    queue_.pop_front();
    return v;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace velk::base
