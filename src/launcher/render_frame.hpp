// The launcher's immediate-mode machinery: the Launcher with its toolkit
// context, fonts and GPU painter, and one frame of it laid out and drawn into
// any target (the window's surface, or an offscreen texture headless).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imui/context.hpp"
#include "launcher/frame.hpp"
#include "launcher/launcher.hpp"
#include "launcher/settings_tab.hpp"
#include "platform/imgui_input.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk {

class ReplaysTab;

// The window as one frame sees it.
struct FrameGeometry {
  std::uint32_t width = 640, height = 480;   // pixels
  std::array<std::uint32_t, 4> insets{};     // left top right bottom, pixels
  float scale_factor = 1.0f;                 // device pixels per logical pixel
};

// Pointer state a frame reads (the input feed fills it; the harness scripts it).
struct PointerInput {
  std::optional<std::array<float, 2>> position;  // points
  bool primary_down = false;
};

class LauncherUi final : public UiTextures {
 public:
  // Installs the Settings, Replays and Stats tabs into the launcher, each
  // unless the launcher came with one.
  explicit LauncherUi(Launcher launcher);
  ~LauncherUi() override;

  Launcher launcher;
  imui::UiContext ui;
  imui::FrameInput input;              // this frame's key presses, collected between frames
  PointerInput pointer;
  std::vector<std::string> dropped;    // files dropped since the last frame
  float zoom = 0;                      // the previous frame's p / d
  std::vector<render::Shape> last_shapes;  // every shape of the last frame, in painting order

  // Lays one frame out at the geometry; gives its action. `repaint` is set
  // when the screen wants another frame soon (an animation, a load, new glyphs).
  // With a feed, the toolkit's pointer, wheel, text and keys come from the
  // window's events; without one, from `pointer` (scripted by the harness).
  LauncherAction layout(const FrameGeometry& geometry, double time_seconds, bool& repaint,
                        platform::ImguiInput* feed = nullptr);
  // The toolkit's input record of this context (for the feed, between frames).
  ImGuiIO& io();
  // Draws the laid-out frame into the target (the painter is made again for
  // another device generation or format).
  void draw(render::gpu::CommandEncoder& encoder, const render::OverlayTarget& target, std::uint32_t device_generation);

  // The Replays tab the UI made (none when the launcher came with one).
  ReplaysTab* replays() { return replays_.get(); }

  // UiTextures: textures on the current painter's device.
  void* create(const TitleImage& image) override;
  void release(void* texture) override;
  bool ready() const override { return painter_ != nullptr; }

 private:
  // The tabs the UI made; the launcher points at them while the UI lives.
  std::unique_ptr<ReplaysTab> replays_;
  std::unique_ptr<LauncherTab> stats_;
  SettingsTab settings_tab_;
  std::unique_ptr<render::ImGuiPainter> painter_;
  render::gpu::Device* device_ = nullptr;
  std::uint32_t generation_ = 0;
  render::gpu::Format format_ = render::gpu::Format::Rgba8Unorm;
  double last_time_ = 0;
};

}  // namespace velk
