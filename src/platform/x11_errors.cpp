/*
 * Turns Xlib's error callbacks into log lines and decides whether the process outlives them. For a
 * refused request, the callback counts it, copies the event's fields into a plain struct, logs the
 * text built from that and returns, so the program goes on. For a lost connection, it logs the
 * cause and exits. An atomic counter carries the total from the first callback to the query.
 */
#include "platform/x11_errors.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "velk/base/log.hpp"

#include <X11/Xlib.h>

namespace velk {
namespace {

constexpr const char* X11_LOG = "velk::x11";
// A run that keeps making one refused request (each frame, say) logs the
// first ones only.
constexpr std::uint64_t LOGGED_ERRORS = 100;

std::atomic<std::uint64_t> errors_seen{0};

int on_protocol_error(Display* display, XErrorEvent* event) {
  // Each call gets its own n, even across threads: 1 to 100 are logged, exactly one call gets 101
  // and writes the notice, and from 102 on they are only counted.
  const std::uint64_t n = errors_seen.fetch_add(1) + 1;
  if (n > LOGGED_ERRORS + 1) return 0;
  if (n == LOGGED_ERRORS + 1) {
    base::log::warn(X11_LOG, "further requests the X server refuses are not logged");
    return 0;
  }
  const X11ProtocolError e{event->error_code, event->request_code, event->minor_code, event->resourceid,
                           event->serial};
  base::log::warn(X11_LOG, "the X server refused a request: {}", describe_x11_error(display, e));
  return 0;
}

// Xlib ends the process when this returns; it logs first, then ends the
// process itself without running the static destructors, which may wait on
// threads that use the lost connection.
int on_lost_connection(Display* display) {
  // Read first, as later calls may overwrite errno.
  const int err = errno;
  const char* name = display != nullptr ? XDisplayString(display) : nullptr;
  base::log::error(X11_LOG, "lost the connection to the X server {}: {}; the program ends",
                   name != nullptr ? name : "", err != 0 ? std::strerror(err) : "closed by the server");
  // _Exit need not flush stdio buffers, so the last log lines could be lost without this.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

std::string describe_x11_error(void* display, const X11ProtocolError& error) {
  auto* d = static_cast<Display*>(display);
  char error_name[256] = "";
  char request_name[256] = "";
  if (d != nullptr) {
    XGetErrorText(d, error.error_code, error_name, sizeof error_name);
    if (error.request_code < 128) {
      // The error database keys core requests by decimal opcode; without an entry, the empty
      // default selects the number-only form below.
      const std::string number = std::to_string(error.request_code);
      XGetErrorDatabaseText(d, "XRequest", number.c_str(), "", request_name, sizeof request_name);
    }
  }
  std::string text = error_name[0] != '\0' ? fmt::format("{} (error {})", error_name, error.error_code)
                                           : fmt::format("error {}", error.error_code);
  // Codes 3, 130 and 5 with a null display give "error 3 of extension request 130.5".
  if (error.request_code >= 128) {
    text += fmt::format(" of extension request {}.{}", error.request_code, error.minor_code);
  } else if (request_name[0] != '\0') {
    text += fmt::format(" of {} (request {})", request_name, error.request_code);
  } else {
    text += fmt::format(" of request {}", error.request_code);
  }
  return text + fmt::format(", resource 0x{:x}, serial {}", error.resource, error.serial);
}

void install_x11_error_handlers() {
  XSetErrorHandler(on_protocol_error);
  XSetIOErrorHandler(on_lost_connection);
}

std::uint64_t x11_protocol_errors_seen() { return errors_seen.load(); }

}  // namespace velk
