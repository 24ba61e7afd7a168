// The declarative front end's frame: the menu's session built on first use
// (or again on a new GPU device), the pause or settings view fed through its
// bridge, the game picture with the menu composited over it presented in one
// submission, the frame's actions carried out and its timings recorded.
#include "portmenu/markup_frame.hpp"

#include <chrono>

#include "markupui/module.hpp"
#include "markupui/session.hpp"
#include "markupui/timings.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_model.hpp"
#include "portmenu/port_menu.hpp"
#include "settings/settings_store.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"

namespace velk {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view MARKUP_LOG = "velk::platform::portmenu";
// The hitbox view's overlay slot.
constexpr std::size_t HITBOX_ANM_SLOT = 2;
// While the window asks for more drawing, the next frame comes this soon.
constexpr auto ANIMATION_STEP = std::chrono::milliseconds(16);
// Pass lines: a pass slower than this, or after a gap within these bounds.
constexpr std::uint64_t SLOW_PASS_US = 12'000;
constexpr std::uint64_t GAP_LINE_MIN_US = 25'000, GAP_LINE_MAX_US = 999'999;
// Gaps counted as frame intervals.
constexpr std::uint64_t FRAME_GAP_MAX_US = 249'999;

}  // namespace

namespace portmenu {

std::uint64_t record_markup_present(SteadyClock::time_point from, SteadyClock::time_point now) {
  const std::uint64_t us = markupui::micros_since(from, now);
  markupui::last_present_us() = us;
  markupui::append_timing(markupui::ui_timings()->present, us);
  return us;
}

void record_markup_pass(std::string_view name, SteadyClock::time_point start, SteadyClock::time_point now) {
  const std::uint64_t pass_us = markupui::micros_since(start, now);
  std::optional<SteadyClock::time_point>& previous = markupui::previous_pass_start();
  const std::uint64_t gap = previous ? markupui::micros_since(*previous, start) : 0;
  previous = start;
  {
    auto timings = markupui::ui_timings();
    markupui::append_timing(timings->pass, pass_us);
    if (gap >= 1 && gap <= FRAME_GAP_MAX_US) markupui::append_timing(timings->frame, gap);
  }
  if (pass_us > SLOW_PASS_US || (gap >= GAP_LINE_MIN_US && gap <= GAP_LINE_MAX_US)) {
    base::log::info(markupui::HOST_LOG, "markupui pass: {} took {} us (present {} us, render {} us), gap {} us", name,
                    pass_us, markupui::last_present_us(), markupui::last_render_us(), gap);
  }
}

void compose_markup_frame(MarkupSession& s, render::Gfx& gfx, render::gpu::CommandEncoder& encoder,
                          const markupui::FrameTarget& target, std::string_view screen,
                          std::optional<std::int64_t> tab) {
  const render::Gfx::BlitStamp stamp = gfx.blit_stamp(target.width, target.height);
  markupui::FramePicture picture;
  picture.stamp.assign(stamp.begin(), stamp.end());
  picture.draw = [&gfx, &target](render::gpu::CommandEncoder& e, const std::shared_ptr<render::gpu::Texture>& view) {
    gfx.blit_scaled(e, view, target.width, target.height);
  };
  (**markupui::markup_module()).composite(s, target, encoder, picture, screen, tab);
}

}  // namespace portmenu

namespace {

// Builds the declarative front end's session on the renderer's device, with
// the Qt side found (linked in or opened) on the first build.
Expected<MarkupSessionBox, std::string> build_session(render::Gfx& gfx) {
  const auto& module = markupui::markup_module();
  if (!module) return fail(module.error());
  const markupui::MarkupModule& qt = **module;
  std::string error;
  MarkupSessionBox s(qt.create_session(markupui::GpuHandles{gfx.shared_device()}, error));
  if (!s) return fail(std::move(error));
  s->cards = markupui::CardBridge::create(qt.globals(*s));
  s->settings_page = markupui::SettingsPage::set_models(qt.globals(*s));
  s->device_generation = gfx.device_generation();
  s->view = 2;
  return s;
}

// The Qt side of a session that was built.
const markupui::MarkupModule& qt_side() { return **markupui::markup_module(); }

// Qt's queued work, then when the menu wants its next frame.
std::optional<LoopClock::time_point> ui_wake_at(const MarkupSession& s, const MenuModel& model) {
  qt_side().run_ui_events();
  const bool more = (s.markup_window && s.markup_window->redraw_requested) || model.fling_velocity != 0.0f;
  return more ? std::optional(LoopClock::now() + ANIMATION_STEP) : std::nullopt;
}

// The game picture at the layout's picture rectangle with the menu over it,
// in one submission; false when there was nothing to draw into.
bool render_markup(MarkupSession& s, render::Gfx& gfx, const portmenu::MenuFrameLayout& layout,
                   std::string_view screen, std::optional<std::int64_t> tab) {
  const std::array<std::uint32_t, 4> saved = gfx.insets;
  gfx.insets = layout.game_insets;
  gfx.recover_device();
  bool presented = false;
  // A device rebuilt since the session was built has none of its textures:
  // the next frame builds the session again.
  const std::shared_ptr<render::gpu::Texture> target =
      gfx.device_generation() == s.device_generation ? gfx.acquire_frame_target() : nullptr;
  if (target) {
    const render::gpu::Extent extent = target->size();
    auto encoder = gfx.device().create_encoder();
    if (extent.width > 0 && extent.height > 0) {
      portmenu::compose_markup_frame(
          s, gfx, *encoder, markupui::FrameTarget{target, extent.width, extent.height, gfx.frame_target_format()},
          screen, tab);
    } else {
      gfx.blit_scaled(*encoder, target, extent.width, extent.height);
    }
    gfx.present_frame_target(*encoder, target);
    gfx.maybe_force_device_loss();
    presented = true;
  }
  gfx.insets = saved;
  return presented;
}

// The game picture with the menu view over it, timed as the pass's present.
bool timed_render_markup(MarkupSession& s, render::Gfx& gfx, const portmenu::MenuFrameLayout& layout,
                         std::string_view screen, std::optional<std::int64_t> tab) {
  const SteadyClock::time_point render_start = SteadyClock::now();
  const bool presented = render_markup(s, gfx, layout, screen, tab);
  portmenu::record_markup_present(render_start, SteadyClock::now());
  return presented;
}

// The settings page's heading, captions, key names and hints: the pad's
// buttons when a pad is in use, the keyboard's unless touch lays the page out.
markupui::SettingsPageTexts settings_page_texts(UiLanguage lang, const std::optional<std::string>& pad_name,
                                                bool touch, bool has_touch_layout) {
  markupui::SettingsPageTexts texts;
  if (pad_name) {
    texts.prev_tab_key = "LB";
    texts.next_tab_key = "RB";
    texts.back_key = "B";
  } else if (!touch) {
    texts.prev_tab_key = "Q";
    texts.next_tab_key = "E";
    texts.back_key = "X";
  }
  texts.heading = std::string(tr(lang, "settings_heading"));
  texts.caption = std::string(tr(lang, "settings_caption"));
  texts.back_label = std::string(tr(lang, "paused_title"));
  texts.device_line = portmenu::device_line(lang, pad_name, has_touch_layout);
  texts.reset_question = std::string(tr(lang, "reset_page_ask"));
  texts.reset_label = std::string(tr(lang, "reset_page"));
  texts.reset_help = capitalize_first(tr(lang, "help_reset_page"));
  texts.hints = portmenu::key_hints(lang, pad_name, has_touch_layout, 2);
  return texts;
}

markupui::FrameGeometry frame_geometry(const render::Gfx& gfx, const portmenu::MenuFrameLayout& layout) {
  markupui::FrameGeometry geometry;
  geometry.insets = gfx.insets;
  geometry.width = gfx.surface_config().width;
  geometry.height = gfx.surface_config().height;
  geometry.layout = layout;
  return geometry;
}

}  // namespace

void PortMenu::markup_frame(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                            const portmenu::MenuFrameLayout& layout) {
  markupui::last_render_us() = 0;
  markupui::last_present_us() = 0;
  const SteadyClock::time_point pass_start = SteadyClock::now();
  if (opened_at) {
    const LoopClock::time_point began = *opened_at;
    opened_at.reset();
    base::log::info(MARKUP_LOG, "markupui open: first pass {} us after PortMenu::new began",
                    markupui::micros_since(began, LoopClock::now()));
  }
  MarkupSession* s = ready_markup_session(window, gfx);
  if (!s) return;
  render::OverlayPass* slot = gfx.overlays[HITBOX_ANM_SLOT].get();
  auto* hitbox = slot ? render::overlay_cast<render::HitboxPass>(*slot) : nullptr;
  hitbox_mode = hitbox ? hitbox->mode : 0;
  const markupui::FrameGeometry geometry = frame_geometry(gfx, layout);
  std::vector<std::uint8_t> keys = std::move(key_queue);
  key_queue.clear();
  if (!menu_state.settings_open) {
    markup_card_view(command, window, gfx, layout, *s, geometry, std::move(keys), slot);
    portmenu::record_markup_pass("card", pass_start, SteadyClock::now());
  } else {
    markup_settings_view(command, window, gfx, layout, *s, geometry, keys, slot);
    portmenu::record_markup_pass("settings", pass_start, SteadyClock::now());
  }
}

MarkupSession* PortMenu::ready_markup_session(WindowSystem& window, render::Gfx& gfx) {
  gfx.recover_device();
  const bool existed = markup_session != nullptr;
  // The device was rebuilt: nothing of the old session is usable on it.
  if (markup_session && markup_session->device_generation != gfx.device_generation()) markup_session.reset();
  if (!markup_session) {
    const SteadyClock::time_point build_start = SteadyClock::now();
    auto built = build_session(gfx);
    base::log::info(MARKUP_LOG, "markupui build: menu {} us", markupui::micros_since(build_start, SteadyClock::now()));
    if (!built) {
      base::log::error(MARKUP_LOG, "markupui: {}; falling back to immui", built.error());
      use_markup = false;
      window.request_redraw();
      return nullptr;
    }
    markup_session = std::move(*built);
  }
  MarkupSession& s = *markup_session;
  // A session from before this menu (kept, or rebuilt after a device change)
  // may still think something is hovered or pressed.
  if (!std::exchange(markup_first_frame_done, true) && existed) {
    qt_side().send_pointer_exit(s);
  }
  return &s;
}

void PortMenu::markup_card_view(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                                const portmenu::MenuFrameLayout& layout, MarkupSession& s,
                                const markupui::FrameGeometry& geometry, std::vector<std::uint8_t> keys,
                                render::OverlayPass* hitbox_slot) {
  const portmenu::MenuContext ctx = menu_context();
  if (s.view != 0) {
    s.view = 0;
    qt_side().globals(s).set_view(0);
    s.cards->reset();
  }
  std::vector<MenuAction> actions = s.cards->sync(ctx, menu_state, geometry, std::move(keys), s.host);
  menu_state.keys_focus_visible = false;
  if (menu_state.settings_open) window.request_redraw();
  wake_at = ui_wake_at(s, menu_state);
  const bool confirm = menu_state.confirm != 2;
  if (!timed_render_markup(s, gfx, layout, confirm ? "confirm" : "card", std::nullopt)) window.request_redraw();
  else note_page(confirm ? 1 : 0, 0);
  if (apply_actions(command, std::move(actions), hitbox_slot)) window.request_redraw();
}

void PortMenu::markup_settings_view(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                                    const portmenu::MenuFrameLayout& layout, MarkupSession& s,
                                    const markupui::FrameGeometry& geometry, const std::vector<std::uint8_t>& keys,
                                    render::OverlayPass* hitbox_slot) {
  const UiLanguage lang = current_ui_language(menu_state.store, environment_locale());
  const markupui::SettingsPageTexts texts =
      settings_page_texts(lang, pad_name, layout.touch, touch_layout_copy.has_value());
  bool bound = false;
  if (s.view != 1) {
    s.view = 1;
    qt_side().globals(s).set_view(1);
    s.settings_page->bind(layout.touch);
    bound = true;
  }
  const bool texts_changed = s.settings_page->set_page(texts);
  s.settings_page->apply_menu_layout(geometry, s.host);
  if (bound) s.settings_page->set_section(menu_state.section, menu_state.store, lang);
  else if (texts_changed) s.settings_page->refresh_rows(menu_state.store, lang);
  std::vector<MenuAction> actions = s.settings_page->sync(menu_state, keys, lang);
  wake_at = ui_wake_at(s, menu_state);
  if (menu_state.settings_open) {
    const auto section = static_cast<std::int64_t>(menu_state.section);
    if (!timed_render_markup(s, gfx, layout, "settings", section)) window.request_redraw();
    else note_page(2, section);
  } else {
    // The page closed: the next frame shows the pause view.
    window.request_redraw();
  }
  if (apply_actions(command, std::move(actions), hitbox_slot)) window.request_redraw();
}

}  // namespace velk
