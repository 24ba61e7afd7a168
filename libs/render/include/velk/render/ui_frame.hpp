// The target of one immediate-mode screen frame: a texture cleared to the
// page colour, drawn into by the screen's passes, then shown or read back.
// Headless (the screenshot tool, the tests) the texture is an offscreen one
// and the frame comes back as RGBA rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "velk/base/expected.hpp"
#include "velk/render/image.hpp"
#include "velk/render/overlay.hpp"

namespace velk::render {

// Draws one screen frame into its target, recorded into the encoder after the clear.
using UiFrameDraw = std::function<void(gpu::CommandEncoder&, const OverlayTarget&)>;

// The page colour as 8-bit RGBA, straight alpha.
using PageColour = std::array<std::uint8_t, 4>;

// A width × height offscreen frame: cleared, drawn, read back. Fails when the
// size is zero or beyond the device's texture limit, or the read-back fails.
Expected<RgbaImage, std::string> render_ui_frame_offscreen(gpu::Device& device, std::uint32_t width,
                                                           std::uint32_t height, PageColour page,
                                                           const UiFrameDraw& draw);

class Gfx;

// One frame into the renderer's window: the device is rebuilt first when it
// was lost, then the frame's target (the surface texture, or headless with
// `headless_window_frames` the offscreen one, read back into
// `last_window_frame`) is cleared to the page colour, drawn into, submitted
// and presented, and the presented frame is counted (the device-loss test
// may fire then). False when nothing was presented: no target this frame (no
// surface, or no surface texture; the caller asks for a redraw).
bool render_ui_frame_window(Gfx& gfx, PageColour page, const UiFrameDraw& draw);

}  // namespace velk::render
