// The World's optional owned records: a manager is absent until its task's
// start builds it and is dropped with its task. Copying a Box copies the
// record into a fresh allocation, which is what the World's deep copy needs;
// shared read-only data inside the record stays shared through its own
// shared_ptr<const> handles.
#pragma once

#include <memory>
#include <utility>

namespace velk::core {

// T may be an incomplete type where a Box is declared; it must be complete
// where the Box is copied or destroyed (the World keeps those out of line).
template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(std::unique_ptr<T> p) : p_(std::move(p)) {}
  Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  template <class... A>
  T& emplace(A&&... args) {
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  // The record `make()` returns, built in the Box's allocation: a record
  // returned by value and then moved in would first stand whole on the
  // caller's stack (a bullet pool is over a megabyte).
  template <class F>
  T& emplace_made(F&& make) {
    p_.reset(new T(std::forward<F>(make)()));
    return *p_;
  }
  void reset() { p_.reset(); }
  // Takes the record out for the duration of a callback; `put` returns it.
  std::unique_ptr<T> take() { return std::move(p_); }
  void put(std::unique_ptr<T> p) { p_ = std::move(p); }

  // Equal when both are empty or both hold equal records.
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T* operator->() const { return p_.get(); }
  T& operator*() const { return *p_; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace velk::core
