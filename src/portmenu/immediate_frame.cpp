// The immediate-mode front end's frame: the toolkit's scale and input, the
// queued menu keys, one toolkit frame with the pause or settings page (or the
// touch layout editor), the actions carried out, and the game picture with
// the toolkit's meshes drawn into the window's frame target.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "imui/frame.hpp"
#include "launcher/row_control.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_page.hpp"
#include "portmenu/port_menu.hpp"
#include "portmenu/settings_page.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk {

namespace {

// The hitbox view's overlay slot.
constexpr std::size_t HITBOX_SLOT = 2;
// Pixels per millimetre at scale factor 1 (160 per inch).
constexpr float PX_PER_MM = 160.0f / 25.4f;

float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Makes a context current for a scope, under the process-wide toolkit lock.
class CurrentContext {
 public:
  explicit CurrentContext(ImGuiContext* context) : lock_(render::imgui_context_lock()) {
    prev_ = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
  }
  ~CurrentContext() { ImGui::SetCurrentContext(prev_); }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  ImGuiContext* prev_ = nullptr;
};

}  // namespace

std::vector<MenuAction> PortMenu::run_immediate(const portmenu::MenuFrameLayout& layout,
                                                const std::array<std::uint32_t, 4>& insets,
                                                std::uint8_t default_kind) {
  std::vector<MenuAction> actions;
  page_opaque_from_x = std::numeric_limits<float>::infinity();
  const UiLanguage language = current_ui_language(menu_state.store, environment_locale());
  if (touch_editor) {
    const float ppp = layout.editor_scale;
    editor_outcome = editor_show(*this, *ImGui::GetCurrentContext(), language, ppp,
                                 layout.scale_factor > 0 ? ppp / layout.scale_factor : ppp);
    // The editor paints its controls before its buttons and drags answer, so
    // what this frame's pointer changed shows in the next one.
    if (frame_input.pointer || frame_input.touch) frame_state.repaint = true;
    return actions;
  }
  const ImGuiIO& io = ImGui::GetIO();
  const float ppp = layout.pixels_per_point > 0 ? layout.pixels_per_point : 1.0f;
  const render::PointRect screen{0, 0, round32(io.DisplaySize.x), round32(io.DisplaySize.y)};
  const render::PointRect safe{round32(static_cast<float>(insets[0]) / ppp), round32(static_cast<float>(insets[1]) / ppp),
                               round32(screen.x1 - static_cast<float>(insets[2]) / ppp),
                               round32(screen.y1 - static_cast<float>(insets[3]) / ppp)};
  const portmenu::PageRects rects = portmenu::page_rects(layout, screen, safe);

  const std::uint8_t kind = imui::input_kind_of_frame(frame_input, default_kind);
  if (kind != 2) portmenu::send(menu_state, MenuEvent::input_kind(kind == 1), actions);
  const bool touch_style = default_kind == 1 || menu_state.input_kind == InputKind::Touch;
  imui::apply_input_kind_style(frame_state, touch_style);
  if (default_kind == 1) ImGui::GetStyle().ItemSpacing.y = 8.0f * rects.dp;

  const portmenu::MenuContext ctx = menu_context();

  render::Painter painter(ppp, ui_fonts ? render::ui_fonts_text_layout(*ui_fonts, ppp)
                                        : render::imgui_text_layout(*ImGui::GetCurrentContext()));
  portmenu::MenuUi ui{painter, ui_fonts.get(), input_state.pointer_is_touch(), {}};
  const portmenu::PageContext page{ctx, menu_state, layout, rects, language};
  std::vector<MenuAction> page_actions =
      menu_state.settings_open ? portmenu::draw_settings_page(ui, page) : portmenu::draw_pause_page(ui, page);
  ui.flush();
  last_shapes = std::move(ui.log);
  page_opaque_from_x = ui.opaque_from_x;

  std::vector<MenuAction> tick = menu_state.apply(MenuEvent::of(MenuEvent::Kind::Tick));
  if (!tick.empty()) frame_state.repaint = true;
  page_actions.insert(page_actions.end(), tick.begin(), tick.end());
  actions.insert(actions.end(), page_actions.begin(), page_actions.end());
  return actions;
}

bool PortMenu::take_editor_outcome(EditorOutcome outcome) {
  switch (outcome.state) {
    case EditorOutcome::State::Open: return false;
    case EditorOutcome::State::Cancelled: break;
    case EditorOutcome::State::Saved:
      if (outcome.layout) {
        // The menu's copy shows the saved buttons at once; the App applies
        // and keeps the layout when it takes it (a later save replaces it).
        if (touch_layout_copy) {
          touch_layout_copy->landscape = outcome.layout->landscape;
          touch_layout_copy->portrait = outcome.layout->portrait;
        }
        editor_result = std::move(outcome.layout);
      }
      break;
  }
  touch_editor.reset();
  return true;
}

PortMenu::ToolkitFrame PortMenu::toolkit_frame(std::optional<UiAction>& command,
                                               const portmenu::MenuFrameLayout& layout, WindowSize window,
                                               const std::array<std::uint32_t, 4>& insets,
                                               render::OverlayPass* hitbox_slot) {
  ToolkitFrame out;
  if (!ui_context) return out;
  const float ppp = touch_editor ? layout.editor_scale : layout.pixels_per_point;
  const float zoom = layout.scale_factor > 0 ? ppp / layout.scale_factor : ppp;
  if (ui_zoom != zoom) {
    if (ui_zoom != 0) out.redraw = true;
    ui_zoom = zoom;
  }
  CurrentContext current(ui_context.get());
  ImGuiIO& io = ImGui::GetIO();
  // Sizes and glyphs the last frame asked for are baked before this one.
  if (ui_fonts && ui_fonts->needs_rebuild() && ui_fonts->rebuild(*io.Fonts)) atlas_pending = true;
  input_state.set_scale_factor(ppp);
  if (clock_origin < 0) clock_origin = steady_seconds();
  frame_input = input_state.begin_frame(io, window, steady_seconds() - clock_origin);
  frame_state = {};
  // A release held back for a later frame needs that frame drawn.
  if (input_state.wants_next_frame()) frame_state.repaint = true;

  if (touch_editor) {
    EditorArea area;
    area.width = window.width;
    area.height = window.height;
    area.insets = insets;
    area.px_per_mm = layout.scale_factor * PX_PER_MM;
    editor_set_area(*this, area);
  }
  // Keys move through the items in the order of the page this frame draws.
  menu_state.wide = layout.mode == portmenu::LayoutMode::Wide;
  keep_quick_selection();
  std::vector<MenuAction> actions;
  const std::vector<std::uint8_t> keys = std::move(key_queue);
  key_queue.clear();
  for (std::uint8_t k : keys) portmenu::send(menu_state, MenuEvent::key_of(k), actions);
  out.page = touch_editor ? 3 : menu_state.settings_open ? 2 : menu_state.confirm != 2 ? 1 : 0;

  editor_outcome.reset();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("port menu", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar);
  const std::vector<MenuAction> frame_actions = run_immediate(layout, insets, touch_layout_copy ? 1 : 0);
  ImGui::End();
  ImGui::Render();
  actions.insert(actions.end(), frame_actions.begin(), frame_actions.end());
  menu_state.keys_focus_visible = false;
  if (apply_actions(command, std::move(actions), hitbox_slot)) out.redraw = true;

  if (editor_outcome) {
    if (take_editor_outcome(std::move(*editor_outcome))) out.redraw = true;
    editor_outcome.reset();
  }
  if (ui_fonts && ui_fonts->needs_rebuild()) frame_state.repaint = true;
  if (menu_state.fling_velocity != 0.0f) frame_state.repaint = true;
  wake_at = frame_state.repaint ? std::optional<LoopClock::time_point>(LoopClock::now()) : std::nullopt;
  return out;
}

void PortMenu::immediate_frame(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                               const portmenu::MenuFrameLayout& layout) {
  render::OverlayPass* slot = gfx.overlays[HITBOX_SLOT].get();
  auto* pass = slot ? render::overlay_cast<render::HitboxPass>(*slot) : nullptr;
  hitbox_mode = pass ? pass->mode : 0;
  const WindowSize size{gfx.surface_config().width, gfx.surface_config().height};
  const ToolkitFrame tf = toolkit_frame(command, layout, size, gfx.insets, slot);
  if (tf.redraw) window.request_redraw();
  if (gfx.has_surface() && ui_context) {
    CurrentContext current(ui_context.get());
    platform::apply_mouse_cursor(ImGui::GetMouseCursor());
  }
  if (opened_at) opened_at.reset();

  gfx.recover_device();
  if (ui_renderer_generation && *ui_renderer_generation != gfx.device_generation()) {
    // Everything of the old device goes; the next painter starts with the whole atlas.
    ui_renderer.reset();
    atlas_pending = true;
  }
  ui_renderer_generation = gfx.device_generation();

  const std::array<std::uint32_t, 4> saved = gfx.insets;
  if (!touch_editor) gfx.insets = layout.game_insets;
  gfx.recover_device();
  const std::shared_ptr<render::gpu::Texture> target = gfx.acquire_frame_target();
  if (!target) {
    gfx.insets = saved;
    window.request_redraw();
    return;
  }
  const render::gpu::Extent extent = target->size();
  render::gpu::Device& device = gfx.device();
  auto encoder = device.create_encoder();
  // The picture is drawn only where the page's opaque panel leaves it visible.
  std::uint32_t drawn_width = extent.width;
  if (!touch_editor && std::isfinite(page_opaque_from_x)) {
    const float x = std::ceil(page_opaque_from_x * layout.pixels_per_point);
    drawn_width = static_cast<std::uint32_t>(std::clamp(x, 0.0f, static_cast<float>(extent.width)));
  }
  gfx.blit_scaled(*encoder, target, extent.width, extent.height, drawn_width);
  const render::gpu::Format format = gfx.frame_target_format();
  if (!ui_renderer || ui_renderer->format() != format) {
    ui_renderer.reset();
    ui_renderer = std::make_unique<render::ImGuiPainter>(device, format);
  }
  if (ui_context) {
    CurrentContext current(ui_context.get());
    // The frame was laid out before the upload: commands that name the atlas
    // by its old texture (a new painter, a regrown atlas) name the new one.
    ui_renderer->prepare_atlas(device, *ImGui::GetIO().Fonts, ImGui::GetDrawData());
    atlas_pending = false;
    const render::OverlayTarget overlay{device, device.queue(), target, extent.width, extent.height,
                                        render::PictureRect{0, 0, static_cast<float>(extent.width),
                                                            static_cast<float>(extent.height)},
                                        format};
    if (const ImDrawData* data = ImGui::GetDrawData()) ui_renderer->draw(*encoder, overlay, *data);
  }
  gfx.present_frame_target(*encoder, target);
  gfx.maybe_force_device_loss();
  gfx.insets = saved;
  note_page(tf.page, tf.page == 2 ? static_cast<std::int64_t>(menu_state.section) : 0);
}

}  // namespace velk
