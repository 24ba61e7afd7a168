// The port HUD: the program's own marks over the game picture, apart from the
// game's HUD — the input display in a corner, the title of a newly started
// track, the replay transport's buttons and caption, and the notice of the
// moment. The App refreshes the state every redraw and replaces it in the
// pass only when something changed; the painter keeps nothing between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

// One on-screen transport button in window pixels; id 255 is no button.
struct TransportButton {
  std::uint8_t id = 255;  // 0 pause or resume, 1 step, 2 slower, 3 faster
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const TransportButton&) const = default;
};

inline constexpr std::uint8_t INPUT_DISPLAY_OFF = 255;
inline constexpr std::uint8_t NO_TRANSPORT = 255;

struct PortHudState {
  // The window's safe area: x, y, width, height in window pixels.
  std::array<float, 4> area{};
  std::optional<std::string> now_playing;
  std::optional<std::string> notice;
  std::optional<std::string> caption;
  std::array<TransportButton, 4> buttons{};
  std::uint8_t input_corner = INPUT_DISPLAY_OFF;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  std::uint16_t input_word = 0;
  float input_opacity = 0;  // 0..1
  bool paused = false;      // the replay transport is paused

  bool operator==(const PortHudState&) const = default;
  // None of the five parts is present: the pass runs no UI frame.
  bool empty() const {
    return input_corner == INPUT_DISPLAY_OFF && !now_playing && !notice && !caption && buttons[0].id == NO_TRANSPORT;
  }
};

// The input display's unit: the safe height / 32, within 10 and 36 pixels.
float input_display_unit(float safe_height);

// Black with alpha trunc(clamp(a, 0, 1) × 255).
render::Rgba hud_black(float a);

// Paints the HUD into a w × h target, one point per pixel, in this order:
// input display, now playing, transport buttons, transport caption, notice.
void paint_port_hud(render::Painter& painter, const PortHudState& state, float w, float h, UiLanguage language);

class PortHudPass final : public render::OverlayPass {
 public:
  static constexpr std::string_view LABEL = "port hud";
  // The program's fonts go into its context for Japanese, and also when
  // now_playing is on (track titles are often Japanese); again on every rebuild.
  PortHudPass(UiLanguage language, std::optional<std::string> font, bool now_playing);
  // Nothing at all while the state is empty.
  void render(render::gpu::CommandEncoder& encoder, const render::OverlayTarget& target) override;
  std::any as_any() override { return this; }
  void reset() override { render::reset_overlay_ui(ui); }
  std::uint64_t frames_run() const { return frames_run_; }

  PortHudState state;
  render::OverlayUi ui;
  UiLanguage language;
  bool now_playing;  // the setting the pass was made for

 private:
  std::uint64_t frames_run_ = 0;
};

}  // namespace velk
