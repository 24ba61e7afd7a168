// A fixed row of plain records in pages of their own, fresh from the kernel.
// A record nobody has written reads as all-zero bytes, and its pages take no
// resident memory until something writes them. The bullet, laser and item
// pools hold thousands of slots of which a stage uses a few; for each of them
// an all-zero record is a free slot (a free slot is only ever asked for its
// state, and taking a slot writes the whole record), so a new pool writes
// nothing. A copy writes only the pages of the source that hold a non-zero
// byte, so slots never used stay unwritten in the copy as well.
#pragma once

#include <cstddef>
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
  // `count` records of all-zero bytes.
  explicit PagePool(std::size_t count) : count_(count) {
    if (count_ != 0) data_ = static_cast<T*>(page_pool_detail::map_zeroed(count_ * sizeof(T)));
  }
  PagePool(const PagePool& other) : PagePool(other.count_) {
    if (count_ != 0) page_pool_detail::copy_into_zeroed(data_, other.data_, count_ * sizeof(T));
  }
  PagePool(PagePool&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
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
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace velk::core
