/*
 * Runs the launcher's ImGui frames in two steps. The layout step feeds input, size and time to the
 * context, runs the launcher's screens and returns their action; the draw step then records the
 * resulting draw data into a GPU command encoder. Both hold the shared context lock, make their
 * own context current and put the previous one back. The GPU painter is made by the first draw, so
 * the launcher's picture can become a texture only after that.
 */
#include "launcher/render_frame.hpp"

#include <imgui.h>

#include <mutex>

#include "i18n/i18n.hpp"
#include "launcher/replays_tab.hpp"
#include "launcher/stats_tab.hpp"
#include "velk/render/galley_layout.hpp"

namespace velk {

using render::PointRect;
namespace gpu = render::gpu;

LauncherUi::LauncherUi(Launcher l) : launcher(std::move(l)) {
  // Reads the member, as the parameter has already been moved from.
  ui = imui::new_settings_ui_context(launcher.input_mode == InputMode::Touch, launcher.rows);
  // A tab object supplied by the caller is used as it is; otherwise this object makes and owns
  // one.
  if (!launcher.replays_tab) {
    replays_ = std::make_unique<ReplaysTab>();
    launcher.replays_tab = replays_.get();
  }
  if (!launcher.stats_tab) {
    stats_ = std::make_unique<StatsTab>();
    launcher.stats_tab = stats_.get();
  }
  // This points into the object itself, so it must stay at its address while the launcher is in
  // use.
  if (!launcher.settings_tab) launcher.settings_tab = &settings_tab_;
}

LauncherUi::~LauncherUi() {
  // The picture's texture goes with the painter.
  launcher.title_picture.reset();
  // Only pointers to the tabs owned here are cleared; a caller's tab stays set.
  if (replays_ && launcher.replays_tab == replays_.get()) launcher.replays_tab = nullptr;
  if (stats_ && launcher.stats_tab == stats_.get()) launcher.stats_tab = nullptr;
  if (launcher.settings_tab == &settings_tab_) launcher.settings_tab = nullptr;
}

ImGuiIO& LauncherUi::io() {
  std::lock_guard guard(render::imgui_context_lock());
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui.context.get());
  // The reference belongs to this object's context and stays valid after the previous context is
  // restored, for as long as that context lives.
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetCurrentContext(prev);
  return io;
}

LauncherAction LauncherUi::layout(const FrameGeometry& g, double time, bool& repaint, platform::ImguiInput* feed) {
  repaint = false;
  const float p = launcher_ui_scale(g.width, g.height, g.insets, g.scale_factor);
  // The interface's own enlargement over the display's scale: p = 3 on a display scale of 2 gives
  // 1.5. A scale of zero or less counts as 1.
  const float zoom_now = p / (g.scale_factor > 0 ? g.scale_factor : 1.0f);
  if (zoom != zoom_now) {
    // A zoom of 0 means no layout has been made yet, and the first one is no change that needs a
    // second frame.
    if (zoom != 0) repaint = true;
    zoom = zoom_now;
  }
  std::lock_guard guard(render::imgui_context_lock());
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui.context.get());
  ImGuiIO& io = ImGui::GetIO();
  // Glyphs and sizes noted in the last frame are baked before this one.
  if (ui.fonts->needs_rebuild()) ui.fonts->rebuild(*io.Fonts);
  if (feed) {
    // Events were taken in points of the last frame's scale; this frame's
    // scale holds from now on.
    feed->set_scale_factor(p);
    const imui::FrameInput fed = feed->begin_frame(io, WindowSize{g.width, g.height}, time);
    // The screens' own key presses come from the view's key table.
    input.pointer = input.pointer || fed.pointer;
    input.touch = input.touch || fed.touch;
  }
  // The layout works in points: 1920 pixels at p = 2 are 960 points. The framebuffer scale below
  // leads back to pixels.
  const float wp = static_cast<float>(g.width) / p, hp = static_cast<float>(g.height) / p;
  io.DisplaySize = ImVec2(wp, hp);
  io.DisplayFramebufferScale = ImVec2(p, p);
  // ImGui needs a positive time step, so a clock that stands still or runs back counts as one
  // frame at 60 Hz.
  io.DeltaTime = time > last_time_ ? static_cast<float>(time - last_time_) : 1.0f / 60.0f;
  last_time_ = time;
  if (!feed) {
    if (pointer.position) io.MousePos = ImVec2((*pointer.position)[0], (*pointer.position)[1]);
    else io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseDown[0] = pointer.primary_down;
  }

  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(wp, hp));
  ImGui::Begin("launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // The screen keeps clear of the edge insets.
  const PointRect screen{std::min(static_cast<float>(g.insets[0]) / p, wp - 1),
                         std::min(static_cast<float>(g.insets[1]) / p, hp - 1),
                         std::max(wp - static_cast<float>(g.insets[2]) / p, 1.0f),
                         std::max(hp - static_cast<float>(g.insets[3]) / p, 1.0f)};
  render::Painter painter(p, render::ui_fonts_text_layout(*ui.fonts, p));
  LauncherFrame frame{painter, ui.fonts.get(), input, this, time, current_ui_language(launcher.rows, environment_locale()),
                      {}};
  // Cleared before the screens run, so that the requests read at the end come from this frame
  // alone.
  launcher.frame.repaint = false;
  launcher.frame.repaint_after.reset();
  const LauncherAction action = launcher_ui(launcher, frame, screen, dropped);
  // Has to come before the window ends and the frame is rendered, as later painting would miss
  // this frame's draw data.
  frame.flush();
  ImGui::End();
  ImGui::Render();
  ImGui::SetCurrentContext(prev);
  last_shapes = std::move(frame.log);
  // Key presses and dropped files count for one frame; kept, they would act again in the next.
  input = {};
  dropped.clear();
  // Input held back for a later frame (a quick click's release) needs that frame drawn.
  repaint = repaint || launcher.frame.repaint || ui.fonts->needs_rebuild() || (feed && feed->wants_next_frame());
  return action;
}

void LauncherUi::draw(render::gpu::CommandEncoder& encoder, const render::OverlayTarget& target, std::uint32_t generation) {
  // The generation is compared as well as the address, since a new device may be placed where an
  // old one was. A changed target format also needs a new painter.
  if (!painter_ || device_ != &target.device || generation != generation_ || format_ != target.format) {
    // A new painter holds no textures: the picture loads again.
    launcher.title_picture.reset();
    painter_ = std::make_unique<render::ImGuiPainter>(target.device, target.format);
    device_ = &target.device;
    generation_ = generation;
    format_ = target.format;
  }
  std::lock_guard guard(render::imgui_context_lock());
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui.context.get());
  // The frame was laid out before the upload: commands that name the atlas by
  // its old texture (a new painter, a rebuilt atlas) name the new one.
  painter_->prepare_atlas(target.device, *ImGui::GetIO().Fonts, ImGui::GetDrawData());
  // There is no draw data until a frame has been rendered, and then nothing is drawn.
  if (const ImDrawData* data = ImGui::GetDrawData()) painter_->draw(encoder, target, *data);
  ImGui::SetCurrentContext(prev);
}

void* LauncherUi::create(const TitleImage& image) {
  // Before the first draw there is no device to upload to, so the caller gets null and has to ask
  // again later.
  if (!painter_ || !device_) return nullptr;
  const std::uint32_t cap = device_->info().limits.max_texture_dimension_2d;
  // An empty picture, or one beyond the device's texture limit on either side, is refused before
  // anything is created.
  if (image.width == 0 || image.height == 0 || image.width > cap || image.height > cap) return nullptr;
  auto tex = device_->create_texture({"title art", {image.width, image.height}, gpu::Format::Rgba8Unorm,
                                      gpu::texture_usage::SAMPLED | gpu::texture_usage::COPY_DST});
  // Rows are tightly packed at four bytes per pixel: a picture 256 wide has rows of 1024 bytes.
  device_->queue().write_texture(*tex, {0, 0}, {image.width, image.height},
                                 {image.rgba.data(), image.rgba.size()}, image.width * 4);
  // The texture is handed over to the painter; the returned handle is what release expects.
  return painter_->add_texture(*device_, std::move(tex));
}

void LauncherUi::release(void* texture) {
  // Without a painter there is nothing to remove, as its textures went with it.
  if (painter_) painter_->remove_texture(texture);
}

}  // namespace velk
