// A fixed row of plain records in pages of their own, fresh from the kernel.
// A record nobody has written reads as all-zero bytes, and its pages take no
// resident memory until something writes them. The bullet, laser and item
// pools hold thousands of slots of which a stage uses a few; for each of them
// an all-zero record is a free slot (a free slot is only ever asked for its
// state, and taking a slot writes the whole record), so a new pool writes
// nothing. A copy writes only the pages of the source that hold a non-zero
// byte, so slots never used stay unwritten in the copy as well.
//
// Where the system gives no shared zero page, reading an unwritten page
// commits it all the same, so a walk over every free slot would make the
// whole pool resident. The pool therefore keeps its reach: one past the
// highest of its first `tracked` slots that was ever handed out for writing
// (non-const operator[]; a non-const data(), begin() or end() hands out all of
// them). Every tracked slot from reach() up still holds zero bytes (free), so
// a walk that passes over free slots visits taken() and reads nothing more;
// slots from `tracked` up (a spare kept beside the pool) are never walked.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace velk::core {

namespace page_pool_detail {
// `bytes` of zero bytes in fresh private pages; std::bad_alloc when the
// system refuses them.
void* map_zeroed(std::size_t bytes);
void unmap(void* pages, std::size_t bytes) noexcept;
// Copies `bytes` from `src` into `dst`, which holds only zero bytes: a page of
// the source that holds only zero bytes is read but not written.
void copy_into_zeroed(void* dst, const void* src, std::size_t bytes) noexcept;
}  // namespace page_pool_detail

template <class T>
class PagePool {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "a pool of plain records: copied as bytes, never destroyed one by one");

 public:
  PagePool() = default;
  // `count` records of all-zero bytes, of which the first `tracked` (at most
  // `count`) are walked and keep a reach.
  explicit PagePool(std::size_t count) : PagePool(count, count) {}
  PagePool(std::size_t count, std::size_t tracked) : count_(count), tracked_(tracked < count ? tracked : count) {
    if (count_ != 0) data_ = static_cast<T*>(page_pool_detail::map_zeroed(count_ * sizeof(T)));
  }
  // Tracked slots past the reach hold zero bytes in both pools: they are
  // neither read nor written.
  PagePool(const PagePool& other) : PagePool(other.count_, other.tracked_) {
    reach_ = other.reach_;
    if (count_ != 0) {
      page_pool_detail::copy_into_zeroed(data_, other.data_, reach_ * sizeof(T));
      page_pool_detail::copy_into_zeroed(data_ + tracked_, other.data_ + tracked_, (count_ - tracked_) * sizeof(T));
    }
  }
  PagePool(PagePool&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        tracked_(std::exchange(other.tracked_, 0)),
        reach_(std::exchange(other.reach_, 0)) {}
  PagePool& operator=(const PagePool& other) {
    if (this != &other) {
      PagePool copy(other);
      swap(copy);
    }
    return *this;
  }
  PagePool& operator=(PagePool&& other) noexcept {
    PagePool gone(std::move(other));
    swap(gone);
    return *this;
  }
  ~PagePool() {
    if (data_ != nullptr) page_pool_detail::unmap(data_, count_ * sizeof(T));
  }

  void swap(PagePool& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    std::swap(tracked_, other.tracked_);
    std::swap(reach_, other.reach_);
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // One past the highest tracked slot handed out for writing.
  std::size_t reach() const { return reach_; }
  // The tracked slots up to the reach: those a walk over the pool visits.
  std::span<T> taken() { return {data_, reach_}; }
  std::span<const T> taken() const { return {data_, reach_}; }
  T* data() {
    reach_ = tracked_;
    return data_;
  }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) {
    if (i < tracked_ && i >= reach_) reach_ = i + 1;
    return data_[i];
  }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data(); }
  T* end() { return data() + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t tracked_ = 0;
  std::size_t reach_ = 0;
};

}  // namespace velk::core
