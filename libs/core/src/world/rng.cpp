#include "velk/core/world/rng.hpp"

#include <execinfo.h>

#include <cstdlib>

#include "velk/base/panic.hpp"

namespace velk::core {
namespace {

// The caller's stack in glibc's printed form, one frame a line.
std::string capture_call_stack() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  if (names == nullptr) base::panic("cannot print the random generator's call site");
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

}  // namespace

std::uint16_t GameRng::next_u16() {
  if (call_sites) call_sites->push_back(capture_call_stack());
  state = step(state);
  draws_since_mark += 1;
  draws += 1;
  return state;
}

}  // namespace velk::core
