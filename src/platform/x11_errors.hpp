// The process's handlers of Xlib's two kinds of error. Xlib's own handlers
// print a report on stderr and end the process at either kind, so that one
// refused request (an event sent to a window that has just gone, say) would
// end the program in the middle of a run.
#pragma once

#include <cstdint>
#include <string>

namespace velk {

// A request the X server refused, as Xlib reports it.
struct X11ProtocolError {
  std::uint8_t error_code = 0;
  std::uint8_t request_code = 0;  // the major opcode; 128 and above: an extension's
  std::uint8_t minor_code = 0;
  unsigned long resource = 0;
  unsigned long serial = 0;
};

// The log line of a refused request: the error's and the request's names
// (each with its number), the resource and the request's serial number.
// `display`: the Display* whose names are looked up (null: numbers only).
std::string describe_x11_error(void* display, const X11ProtocolError& error);

// Installs the handlers for the whole process: a refused request is logged
// as a warning and the program goes on (the first 100 of a run; then one line
// says that further ones are not logged); a lost connection to the X server
// is logged as an error and ends the program with status 1. SDL's handler
// passes the errors it sees on to the handler that was installed before its
// own, so this is called before SDL opens its connections.
void install_x11_error_handlers();

// How many refused requests the handler has seen in this process.
std::uint64_t x11_protocol_errors_seen();

}  // namespace velk
