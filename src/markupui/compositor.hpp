// The compositor lays the declarative port menu over the game picture: the
// window's scene is drawn into a UI texture of the frame's size (again only
// when Qt asked for a redraw or the texture is new), and one full-screen
// triangle blends that texture, premultiplied, over the frame target. A
// frame that shows what the one before it showed is kept whole in a texture
// of its own, and the frames after it that show the same again are copied
// from there rather than drawn. It times each UI render, logs slow ones and a
// summary every 60 renders, and feeds the thread's timing record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "markupui/host.hpp"
#include "markupui/timings.hpp"
#include "velk/render/gpu/device.hpp"

namespace velk::markupui {

// The frame the menu is drawn over: the window's target, already holding the
// game picture.
struct FrameTarget {
  std::shared_ptr<render::gpu::Texture> view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  render::gpu::Format format = render::gpu::Format::Rgba8Unorm;
};

// The picture under the menu as the front end draws it: `draw` records passes
// that fill every pixel of a target of the frame's size, and `stamp` names
// what they draw: two equal stamps, two equal pictures.
struct FramePicture {
  std::function<void(render::gpu::CommandEncoder&, const std::shared_ptr<render::gpu::Texture>&)> draw;
  std::vector<std::uint64_t> stamp;
};

// The texture the window's scene is drawn into, with its bind group of the
// composite pipeline.
struct UiTarget {
  std::shared_ptr<render::gpu::Texture> texture;
  render::gpu::Extent size;
  std::shared_ptr<render::gpu::BindGroup> bind_group;
};

// A render after the previous one: "view" on another page, "tab" on another
// tab of the same page (one appearing or going counts), else "change".
std::string_view classify_render(std::string_view screen, std::optional<std::int64_t> tab,
                                 std::string_view last_screen, std::optional<std::int64_t> last_tab);

class MarkupCompositor {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Without a clock the steady clock times the renders.
  MarkupCompositor(std::shared_ptr<MarkupWindow> window, GpuHandles gpu, Clock clock = {});

  // Records the composite pass into the frame's encoder (the caller submits
  // it); renders the UI first when a redraw is due. Needs a target of
  // non-zero size.
  void composite(const FrameTarget& target, render::gpu::CommandEncoder& encoder);

  // Records the whole frame into the target: the picture, then the UI over it
  // (rendered first when a redraw is due). A frame equal to the one before it
  // (the same picture stamp, no UI render between them, the same target size
  // and format) is drawn into the kept texture and copied into the target;
  // while the frames stay equal, later ones are only copied. Needs a target
  // of non-zero size.
  void compose(const FrameTarget& target, render::gpu::CommandEncoder& encoder, const FramePicture& picture);

  // Set by the front end before each call: the page shown ("card",
  // "confirm", "settings") and the settings page's tab.
  std::string screen;
  std::optional<std::int64_t> tab;

  std::uint32_t nth() const { return nth_; }
  // Frames compose copied from the kept frame.
  std::uint32_t copied_frames() const { return copied_frames_; }
  const std::optional<UiTarget>& ui_target() const { return ui_target_; }
  std::optional<render::gpu::Format> pipeline_format() const {
    return pipeline_ ? std::optional(pipeline_->first) : std::nullopt;
  }
  const std::optional<GpuClock>& gpu_clock() const { return clock_; }
  MarkupWindow& window() { return *window_; }

 private:
  std::chrono::steady_clock::time_point now() const { return now_ ? now_() : std::chrono::steady_clock::now(); }
  // The pipeline and the UI texture for the target, the UI rendered when due;
  // false when there is no UI texture to composite.
  bool prepare(const FrameTarget& target);
  // The composite pass of the UI texture over `view`, with its statistics.
  void draw_ui(const std::shared_ptr<render::gpu::Texture>& view, render::gpu::CommandEncoder& encoder);
  // The kept frame into the target: copied, or drawn where the target takes no copy.
  void copy_kept(const FrameTarget& target, render::gpu::CommandEncoder& encoder);
  void render_ui();

  std::string last_screen_;
  std::optional<std::int64_t> last_tab_;
  std::optional<UiTarget> ui_target_;
  std::optional<GpuClock> clock_;
  std::optional<std::pair<render::gpu::Format, std::shared_ptr<render::gpu::Pipeline>>> pipeline_;
  std::shared_ptr<MarkupWindow> window_;
  GpuHandles gpu_;
  std::shared_ptr<render::gpu::Sampler> sampler_;
  // The kept frame, at the target's size and format, with its bind group of
  // the copy pipeline; it holds the frame of `last_stamp_` when kept_valid_.
  std::shared_ptr<render::gpu::Texture> kept_;
  std::shared_ptr<render::gpu::BindGroup> kept_group_;
  std::optional<std::pair<render::gpu::Format, std::shared_ptr<render::gpu::Pipeline>>> copy_pipeline_;
  std::optional<std::vector<std::uint64_t>> last_stamp_;
  bool kept_valid_ = false;
  std::uint32_t copied_frames_ = 0;
  Clock now_;
  std::uint64_t render_us_sum_ = 0;
  std::uint64_t render_us_max_ = 0;
  std::uint64_t composite_us_sum_ = 0;
  std::uint32_t renders_ = 0;
  std::uint32_t composites_ = 0;
  std::uint32_t nth_ = 0;
};

}  // namespace velk::markupui
