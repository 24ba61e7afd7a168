/*
 * Ends the process on a fatal error: prints the message, runs a replaceable hook, then exits with
 * a fixed status.
 */
#include "velk/base/panic.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velk::base {
namespace {

std::mutex hook_mutex;
PanicHook& hook_slot() {
  static PanicHook hook;
  return hook;
}
std::atomic<bool> panicking{false};

}  // namespace

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex);
  hook_slot() = std::move(hook);
}

void panic(std::string_view message, PanicLocation where) {
  std::fprintf(stderr, "velk panicked: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // A panic raised inside the hook finds the flag set and goes straight to the exit.
  if (!panicking.exchange(true)) {
    PanicHook hook;
    {
      std::lock_guard lock(hook_mutex);
      hook = hook_slot();
    }
    if (hook) hook(message, where);
  }
  std::fflush(nullptr);
  // Skips atexit handlers and static destructors, hence the flush before it.
  std::_Exit(PANIC_EXIT_STATUS);
}

}  // namespace velk::base
