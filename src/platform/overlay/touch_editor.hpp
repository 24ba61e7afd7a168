// The touch layout editor of the port menu: the controls of the window's
// current orientation shown where they will be, dragged to move them, pinched
// or slid to resize them, hidden or shown, the list reset or mirrored; Cancel
// drops the copy, Save hands both lists back. It draws on the port menu's
// immediate-mode context in points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "i18n/i18n.hpp"
#include "platform/touch.hpp"

struct ImGuiContext;

namespace velk {

// The zoom of a two-finger pinch between frames: the distance of the two
// oldest fingers now over their distance when last taken. The port menu's
// event feed fills it while the editor is open.
class TouchPinch {
 public:
  void on_touch(std::uint64_t id, TouchPhaseCode phase, float x, float y);
  // 1 without two fingers or on the first frame of a pair.
  float take_zoom();
  void clear();

 private:
  struct Finger {
    std::uint64_t id = 0;
    TouchPos at;
  };
  std::array<Finger, TOUCH_POINTS_MAX> fingers_{};
  std::size_t count_ = 0;
  std::optional<float> last_distance_;
};

enum class TouchEditState : std::uint8_t { Open, Cancelled, Saved };

struct TouchEditResult {
  TouchEditState state = TouchEditState::Open;
  std::optional<TouchLayout> layout;  // Saved: both lists
};

class TouchEditor {
 public:
  static constexpr std::uint8_t NONE = 255;

  // A working copy of the touch input's layout, area and opacity; nothing
  // selected. side_left: the `touch_side` setting is left (Reset gives the
  // mirrored default).
  static TouchEditor open(const TouchInput& input, bool side_left);

  // The touch area in window pixels, each frame.
  void set_area(const TouchArea& a) { area = a; }
  // The current orientation's controls that the movement mode uses, hidden
  // ones included, the move zone first.
  std::vector<TouchControl> controls() const;
  // One frame on the current context, between its NewFrame and Render.
  TouchEditResult show(ImGuiContext& ui, UiLanguage language, float pixels_per_point, float zoom);
  // Keeps the first entry of the kind inside the area, in four decimals.
  void normalise_entry(TouchControlKind kind);

  std::vector<TouchControl>& current_list() { return area.landscape() ? layout.landscape : layout.portrait; }
  TouchControl* entry(TouchControlKind kind);

  TouchLayout layout;
  TouchArea area;
  float opacity = 0.5f;
  TouchMoveMode move_mode = TouchMoveMode::FloatingStick;
  std::uint8_t selected = NONE;
  bool side_left = false;
  TouchEditResult result;

  // Where the window's controls were drawn last frame, in points (x0, y0, x1, y1).
  struct Placed {
    std::array<float, 4> reset{}, mirror{}, cancel{}, save{}, shown{};
  } placed;
};

}  // namespace velk
