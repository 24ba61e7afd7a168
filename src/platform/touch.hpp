// Fingers on the window, or the mouse acting as one finger, turned into the
// game's input word: held buttons, taps, eight-way movement by drag or stick
// in play, menu steps outside it. It lives in the session's host, which asks
// it for the touch bits once per logic frame; taps wait in the host's
// injected-input ring. Everything here runs on the event-loop thread and
// nothing allocates after construction except the lists handed out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host.hpp"
#include "settings/touch_layout.hpp"

namespace velk {

struct Settings;

struct TouchPos {
  float x = 0, y = 0;
  bool operator==(const TouchPos&) const = default;
};

// One tracked finger. Positions are window pixels.
struct TouchPoint {
  std::uint64_t id = 0;
  TouchPos start, current, previous, anchor;
  float max_dist = 0;       // the largest distance from start so far
  std::uint8_t kind = 255;  // a TouchControlKind, or TOUCH_MOVEMENT
  bool consumed = false;    // a poll has seen it
};

// What the App learns from the World before each logic frame.
struct TouchGameState {
  bool in_play = false;
  bool steerable = false;
  bool shooting_allowed = true;
  TouchPos player;  // game pixels
  // Game pixels per frame: unfocused straight, unfocused diagonal, focused
  // straight, focused diagonal.
  std::array<float, 4> speeds{};
  TouchPos axis{1, 1};  // per-axis speed factors
};

// What the touch overlay draws: the controls as placed, the movement mark and
// how the labels read (0 not in play, 1 in play, 2 in play with shooting not
// allowed).
struct TouchView {
  struct Control {
    TouchRect rect;
    bool pressed = false;
    bool operator==(const Control&) const = default;
  };
  std::vector<Control> controls;
  bool stick = false;
  TouchPos base, knob;
  float radius = 0;  // 0: the drag mark
  float opacity = 0;
  bool autofire = false;
  std::uint8_t label_mode = 0;
};

inline constexpr std::uint8_t TOUCH_MOVEMENT = 255;
inline constexpr std::uint64_t TOUCH_MOUSE_ID = ~std::uint64_t{0};
inline constexpr std::size_t TOUCH_POINTS_MAX = 16;

enum class TouchMoveMode : std::uint8_t { Drag = 0, FloatingStick = 1, FixedStick = 2 };
enum class TouchPhaseCode : std::uint8_t { Start = 0, Move = 1, End = 2, Cancel = 3 };

class TouchInput final : public TouchKeys {
 public:
  TouchInput() = default;
  // The session's touch input: layout, sensitivity, opacity, mouse, focus
  // mode, enabled flag, movement mode and auto-fire from the settings.
  static std::unique_ptr<TouchInput> from_settings(const Settings& settings);

  // insets: left, top, right, bottom in window pixels.
  void set_area(float window_w, float window_h, std::array<float, 4> insets, float scale_factor,
                float picture_width);
  void set_game_state(const TouchGameState& state);
  void on_touch(std::uint64_t id, TouchPhaseCode phase, float x, float y);
  void on_mouse_move(float x, float y);
  void on_mouse_button(bool down);
  // The controls that can be hit and drawn now, in list order.
  std::vector<TouchRect> visible_buttons() const;
  std::uint16_t poll_keys(InjectedInput& ring) override;
  void attach(InjectedInput& ring, bool& blocked) override;
  void delivered(std::uint16_t word) override { last_word |= word; }
  // True once after a MENU press.
  bool take_menu_request();
  // Focus lost, or the port menu open: every point, tap and pending mark
  // dropped and the host's touch-blocked flag set until resume.
  void suspend();
  void resume();
  TouchView overlay_view() const;
  // The overlay's opacity, `touch_opacity` / 100.
  void set_opacity(float fraction) { opacity = fraction; }
  // A saved layout takes effect at once.
  void set_layout(TouchLayout l) { layout = std::move(l); }

  const std::vector<TouchControl>& current_list() const { return area.landscape() ? layout.landscape : layout.portrait; }
  const TouchPoint* movement_point() const;
  std::size_t point_count() const { return count_; }
  const TouchPoint& point(std::size_t i) const { return points_[i]; }

  // Settings.
  TouchLayout layout = TouchLayout::default_layout();
  float sensitivity = 1;  // touch_sens / 100
  float opacity = 0.5f;   // touch_opacity / 100
  bool mouse = false;
  bool focus_toggle_mode = false;
  bool enabled = false;
  TouchMoveMode move_mode = TouchMoveMode::FloatingStick;

  // Touch area.
  TouchPos window{640, 480};
  TouchArea area;
  float picture_scale = 0;  // window pixels per game pixel; 0 or less: from the area

  // Game state, and what the previous poll saw.
  TouchGameState game;
  TouchPos prev_player;
  TouchPos prev_step;

  // Drag state.
  bool target_active = false;
  TouchPos target;
  TouchPos residual;
  TouchPos swipe;

  // Flags.
  std::uint16_t last_word = 0;
  bool autofire = false;
  bool focus_toggled = false;
  bool mouse_down = false;
  TouchPos mouse_pos;
  bool menu_request = false;
  bool suspended = false;

 private:
  void queue_tap(std::uint16_t word);
  void start(std::uint64_t id, TouchPos p);
  void end(std::size_t index, bool cancel);
  const TouchControl* first_stick() const;
  std::uint16_t drag_steer(std::uint16_t word_so_far);
  std::uint16_t stick_direction(TouchPos finger, TouchPos centre, float radius) const;

  std::array<TouchPoint, TOUCH_POINTS_MAX> points_{};
  std::size_t count_ = 0;
  InjectedInput* ring_ = nullptr;
  bool* blocked_ = nullptr;
};

// The eight-way bits of a vector: sector 0 to the right, counting clockwise on screen.
std::uint16_t touch_direction_bits(float dx, float dy);

}  // namespace velk
