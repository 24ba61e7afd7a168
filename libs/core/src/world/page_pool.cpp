#include "velk/core/world/page_pool.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

namespace velk::core::page_pool_detail {
namespace {

// The unit a copy looks at; the usual page size (a larger page only means
// that a written one is copied in several steps).
constexpr std::size_t CHUNK = 4096;
// Read-only zeros to compare with; never written, so the whole array maps
// the system's shared zero page.
const std::array<unsigned char, CHUNK> ZEROS{};

std::size_t mapped_size(std::size_t bytes) {
  static const std::size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : CHUNK;
  }();
  if (bytes > SIZE_MAX - page) throw std::bad_alloc();
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* map_zeroed(std::size_t bytes) {
  void* p = ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void unmap(void* pages, std::size_t bytes) noexcept { ::munmap(pages, mapped_size(bytes)); }

void copy_into_zeroed(void* dst, const void* src, std::size_t bytes) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  for (std::size_t at = 0; at < bytes; at += CHUNK) {
    const std::size_t n = std::min(CHUNK, bytes - at);
    if (std::memcmp(s + at, ZEROS.data(), n) != 0) std::memcpy(d + at, s + at, n);
  }
}

}  // namespace velk::core::page_pool_detail
