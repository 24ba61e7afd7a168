// The window icon on Wayland: the compositor's toplevel-icon manager
// (the published xdg-toplevel-icon-v1 protocol), where it offers one, gets
// an icon made of every icon image as a shared-memory buffer and sets it on
// the window's toplevel. Everything runs on an event queue of its own on the
// window's connection, so the window library's own dispatch never sees
// these objects' events.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/icon.hpp"

struct wl_interface;

namespace velk {

// The protocol's two interfaces (for the client here and for stand-in
// compositors in tests), and the stand-in for the toplevel's own interface
// (only its name is compared).
const wl_interface& toplevel_icon_manager_interface();
const wl_interface& toplevel_icon_interface();
const wl_interface& xdg_toplevel_name_interface();

// What an icon that was set still holds: its buffers, which the compositor
// may read until it releases them, and the objects and queue behind them.
class WaylandIcon {
 public:
  virtual ~WaylandIcon() = default;
};

// What giving the window its icon came to.
struct WaylandIconOutcome {
  enum class Kind : std::uint8_t { Set, NotOffered, Error } kind = Kind::Error;
  std::string error;  // Error only
};

struct WaylandIconResult {
  WaylandIconOutcome outcome;
  std::unique_ptr<WaylandIcon> icon;  // Set only; dropped before the connection closes
};

// `display` is a wl_display*, `toplevel` the window's xdg_toplevel proxy.
// The icon takes effect at the toplevel surface's next commit.
WaylandIconResult set_wayland_toplevel_icon(void* display, void* toplevel, std::span<const IconImage> images);

}  // namespace velk
