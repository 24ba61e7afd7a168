// Counts every allocation of the program that includes it: the global new is
// replaced by one that counts and takes its memory from malloc. The
// replacement may exist once per program, so include this header in exactly
// one file of a test or benchmark executable.
#pragma once

#include <cstdlib>
#include <new>

namespace velk::testing {
// Allocations made on this thread since it started.
inline thread_local long allocations = 0;
}  // namespace velk::testing

void* operator new(std::size_t n) {
  ++velk::testing::allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The library's nothrow form (std::stable_sort's buffer) must come from the
// same place, since it is released through the replaced delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++velk::testing::allocations;
  return std::malloc(n == 0 ? 1 : n);
}
// The replaced new takes its memory from malloc, so free is the matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
