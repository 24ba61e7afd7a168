/*
 * Runs a game without a window for a number of logic frames, then draws the port menu over it and
 * hands back the picture. A caller makes the settings and the session parts with the first two
 * functions and gives both to take_menu_shot, which takes the parts over. There the renderer is
 * set headless before the session starts, the loaded World plays its frames and moves into a
 * GameSession, and the menu draws its facts from that.
 */
#include "menu_shot.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "game_session.hpp"
#include "pacer.hpp"
#include "platform/host.hpp"
#include "portmenu/port_menu.hpp"
#include "settings/touch_layout.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk {

Expected<Settings, CliOutcome> menu_shot_settings(Settings base, const std::vector<std::string>& args) {
  auto settings = build_command_line(std::move(base), args);
  if (settings) settings->paths.config_dir.reset();
  return settings;
}

SessionParts menu_shot_parts(std::unique_ptr<render::Gfx> gfx, std::unique_ptr<output::AudioSink> audio,
                             std::shared_ptr<formats::GameStorage> storage) {
  SessionParts parts;
  parts.frame_sink = std::move(gfx);
  parts.audio_sink = std::move(audio);
  parts.host = std::make_unique<ToolHost>(std::nullopt, nullptr, 0, core::LocalTime{2024, 1, 1, 0, 0, 0});
  parts.storage = std::move(storage);
  return parts;
}

Expected<MenuShot, std::string> take_menu_shot(const Settings& settings, SessionParts parts,
                                               const MenuShotRequest& request) {
  if (!parts.frame_sink) return unexpected(std::string("no renderer"));
  // Borrowed, not owned: it has to be fetched here, before the parts are moved into the session
  // start.
  render::Gfx* gfx = nullptr;
  {
    std::any a = parts.frame_sink->as_any();
    if (auto** p = std::any_cast<render::Gfx*>(&a)) gfx = *p;
  }
  if (!gfx) return unexpected(std::string("the frame sink is not a renderer"));
  gfx->headless_present = 1;  // game frames are drawn into the frame target
  gfx->headless_window_frames = true;

  SessionStart start(settings, std::move(parts));
  std::unique_ptr<core::World> world;
  std::vector<MusicTitle> titles;
  for (;;) {
    auto r = start.poll();
    // An empty answer means that the start needs another step; a filled one holds the loaded World
    // or the error that ended the start.
    if (!r) continue;
    if (!*r) return unexpected(r->error());
    world = std::move((*r)->world);
    titles = std::move((*r)->music_titles);
    break;
  }
  for (std::uint64_t f = 0; f < request.frames; ++f) {
    const core::FrameOutcome outcome = world->update_frame();
    if (outcome == core::FrameOutcome::ResetToTitle) {
      if (auto r = world->reset_to_title(); !r)
        return unexpected(fmt::format("reset to the title failed: {}", r.error().chain()));
      // A reset uses up one of the requested frames, and nothing is drawn for it.
      continue;
    }
    // The menu is still opened after an early quit, over the game as it stands.
    if (outcome == core::FrameOutcome::Quit) break;
    world->draw_frame();
    world->end_frame();
  }
  // The paused game as the App holds it, for the facts the menu opens with.
  GameSession session(std::move(world), settings, PaceClock::now());
  session.music_titles = std::move(titles);

  FakeWindowSystem window;
  window.size = request.size;
  window.scale = request.scale;
  std::unique_ptr<PortMenu> menu = PortMenu::create(
      request.scale, settings,
      request.touch ? std::optional(default_touch_layout(settings.touch_side)) : std::nullopt, nullptr);
  menu->set_game_facts(menu_game_facts(session));
  MenuShot shot;
  auto frame = [&]() {
    // Cleared before each frame, so that the result read at the end belongs to the last frame and
    // not to an earlier one.
    gfx->last_window_frame.reset();
    if (auto command = menu->frame(window, *gfx)) shot.commands.push_back(*command);
  };
  // The glyphs the pages ask for are baked between frames.
  for (int i = 0; i < 4; ++i) {
    frame();
    // The first frame never ends the loop, so two to four frames are drawn before the keys.
    if (i >= 1 && !menu->ui_fonts->needs_rebuild()) break;
  }
  for (portmenu::MenuKey k : request.keys) {
    menu->push_nav(static_cast<std::uint8_t>(k));
    frame();
  }
  // The keys may have led to a page with new glyphs; one more frame is drawn in any case, and up
  // to four while the fonts want a rebuild.
  for (int i = 0; i < 4; ++i) {
    frame();
    if (!menu->ui_fonts->needs_rebuild()) break;
  }
  // No result at all and a result that holds an error are separate failures, so both layers are
  // checked before the image is moved out.
  if (!gfx->last_window_frame) return unexpected(std::string("the menu drew no frame"));
  if (!*gfx->last_window_frame) return unexpected(gfx->last_window_frame->error().display());
  shot.image = std::move(**gfx->last_window_frame);
  shot.shapes = menu->last_shapes;
  menu.reset();
  return shot;
}

}  // namespace velk
