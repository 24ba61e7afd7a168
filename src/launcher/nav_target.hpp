// The toolkit side of a launcher target: its widget id and its interaction.
#pragma once

#include <cstdint>

#include "launcher/launcher.hpp"
#include "launcher/paint.hpp"

namespace velk {

// The widget id of a target: the description hashed with "launcher target" as the seed.
std::uint32_t launcher_target_hash(const LauncherTarget& target);

struct NavResponse {
  bool clicked = false;  // a primary click or tap, or the toolkit's keyboard activation
  bool hovered = false;
  bool held = false;
};

// Registers the target over the rectangle in the current toolkit window:
// interacts with it as one clickable widget, records the hover and the
// target, paints the row frame, scrolls a key-moved focus into view and
// gives a clicked target the focus. The caller paints the content on top
// and reacts to the click.
NavResponse nav_target(Launcher& launcher, Painter& painter, PointRect rect, const LauncherTarget& target);

}  // namespace velk
