// The menu frame's layout.
#include "portmenu/menu_layout.hpp"

#include <algorithm>
#include <cmath>

#include "velk/base/cast.hpp"

namespace velk::portmenu {

namespace {

// The picture's size in game pixels.
constexpr float GAME_W = 640.0f, GAME_H = 480.0f;
// A side panel is at least this many points wide; the side layout wants this many points of height.
constexpr float SIDE_PANEL_POINTS = 480.0f, SIDE_MIN_HEIGHT_POINTS = 600.0f;
// Each panel of the wide layout.
constexpr float WIDE_PANEL_POINTS = 420.0f;
// A layout with panels must keep at least this part of the full picture scale.
constexpr float KEEP_SCALE = 0.8f;

// min and max that answer the other operand when one is not a number.
float fmin_nan(float a, float b) {
  // std::min compares with <, which is false for NaN, so a NaN first operand would be returned.
  // Testing both operands makes the result independent of their order; it is NaN only when both
  // are.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
float fmax_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

std::uint32_t to_u32(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  // A plain cast of a float beyond the integer's range is undefined in C++, hence the saturating
  // one.
  return base::saturating_cast<std::uint32_t>(v);
}

// a − b, 0 when negative, then at least 1 (in 64 bits so nothing wraps).
std::uint32_t span_at_least_one(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t v = a > b ? a - b : 0;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(v, 1, UINT32_MAX));
}

}  // namespace

// Works in window pixels: first the area inside the insets, then the full picture scale S and the
// UI scale P, then the mode, and last the picture centred in what the mode leaves free. A window
// of 1920 x 1080 without insets at scale 1 gives S = min(3, 2.25) = 2.25 and P = 1.
MenuFrameLayout compute_menu_frame_layout(std::uint32_t W, std::uint32_t H, const std::array<std::uint32_t, 4>& insets,
                                          float scale, bool touch, bool integer) {
  const std::uint32_t L = insets[0], T = insets[1], R = insets[2], B = insets[3];
  // The left and top insets end at most one pixel before the window's far edge. max(W, 1) keeps
  // the subtraction from wrapping when the window has no size.
  const std::uint32_t Lc = std::min(L, std::max<std::uint32_t>(W, 1) - 1);
  const std::uint32_t Tc = std::min(T, std::max<std::uint32_t>(H, 1) - 1);
  const auto UWi = span_at_least_one(W, std::uint64_t{Lc} + R);
  const auto UHi = span_at_least_one(H, std::uint64_t{Tc} + B);
  const auto UW = static_cast<float>(UWi), UH = static_cast<float>(UHi);

  const float S = fmin_nan(UW / GAME_W, UH / GAME_H);
  const float Pmin = touch ? scale / 2.5f : 0.6f * scale;

  MenuFrameLayout out;
  if (touch) {
    out.editor_scale = fmax_nan(scale, fmax_nan(S, 0.5f));
  } else {
    // Without touch the editor grows with the picture, by at most half: S = 2.25 at scale 1 gives
    // k = 1.29. The next line keeps the result at or below S, but not under 0.5.
    const float k = std::clamp(S / (1.75f * scale), 1.0f, 1.5f);
    out.editor_scale = fmax_nan(fmin_nan(k * scale, S), 0.5f);
  }
  const float P = fmax_nan(S / 2.25f, Pmin);

  LayoutMode mode = LayoutMode::Overlay;
  float G1 = 0.0f;
  // Panels are tried only in an area wider than high; otherwise the menu lies over the picture.
  if (UW > UH) {
    bool wide = false;
    if (touch) {
      // Two panels may cost at most a fifth of the picture scale. With P = 1 and a height of 1080,
      // a width of 2000 gives 1160 / 640 = 1.81 against the limit of 1.8 and passes; 1920 gives
      // 1.69 and fails.
      const float G2 = fmin_nan((UW - 2.0f * WIDE_PANEL_POINTS * P) / GAME_W, UH / GAME_H);
      wide = G2 >= KEEP_SCALE * S;
    }
    if (wide) {
      mode = LayoutMode::Wide;
    } else {
      G1 = fmin_nan((UW - SIDE_PANEL_POINTS * P) / GAME_W, UH / GAME_H);
      if (UW - SIDE_PANEL_POINTS * P > 0.0f && UH / P >= SIDE_MIN_HEIGHT_POINTS && G1 >= KEEP_SCALE * S)
        mode = LayoutMode::Side;
    }
  }

  float GW = UW, G = S;
  std::uint32_t left = Lc;
  switch (mode) {
    case LayoutMode::Side: {
      // The panel takes all the width the picture leaves, or its minimum if that is more. At 1920
      // x 1080 with P = 1 the picture needs 1440, so the panel gets 480.
      const std::uint32_t PW = to_u32(std::floor(fmax_nan(UW - std::floor(GAME_W * G1), SIDE_PANEL_POINTS * P)));
      out.game_insets = {L, T, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{R} + PW, UINT32_MAX)),
                         B};
      GW = static_cast<float>(span_at_least_one(W, std::uint64_t{R} + PW + Lc));
      G = fmin_nan(GW / GAME_W, UH / GAME_H);
      out.pixels_per_point = fmax_nan(G1 / 2.25f, Pmin);
      break;
    }
    case LayoutMode::Wide: {
      const float side_room = (UW - GAME_W * S) / 2.0f;
      // Side bars that already hold a panel cost the picture nothing: at 2400 x 1080 each bar is
      // 480 wide, enough for 420 points at P = 1. Narrower bars reserve a full panel on both
      // sides.
      const std::uint32_t extra = side_room >= WIDE_PANEL_POINTS * P ? 0 : to_u32(std::ceil(WIDE_PANEL_POINTS * P));
      const auto add = [](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b, UINT32_MAX));
      };
      out.game_insets = {add(L, extra), T, add(R, extra), B};
      // The picture's area now starts after the left panel, so the origin below must count from
      // there.
      left = std::min(add(L, extra), std::max<std::uint32_t>(W, 1) - 1);
      GW = static_cast<float>(span_at_least_one(W, std::uint64_t{R} + extra + left));
      G = fmin_nan(GW / GAME_W, UH / GAME_H);
      out.pixels_per_point = P;
      break;
    }
    case LayoutMode::Overlay:
      out.game_insets = {L, T, R, B};
      out.pixels_per_point = fmax_nan(S / 2.0f, Pmin);
      break;
  }
  // A scale below 1 stays fractional, since rounding it down would make the picture vanish. 2.25
  // becomes 2, a picture of 1280 x 960.
  if (integer && G >= 1.0f) G = std::floor(G);
  const float w = std::round(GAME_W * G), h = std::round(GAME_H * G);
  // Half of the spare room goes before the picture, rounded down so that the origin falls on whole
  // pixels.
  out.picture_origin = {static_cast<float>(left) + std::floor((GW - w) / 2.0f),
                        static_cast<float>(Tc) + std::floor((UH - h) / 2.0f)};
  out.picture_size = {w, h};
  out.scale_factor = scale;
  out.mode = mode;
  out.touch = touch;
  return out;
}

}  // namespace velk::portmenu
