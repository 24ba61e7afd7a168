/*
 * Links a game session to its touch controls: it copies the player and scene facts the touch input
 * needs out of the World, and finds the input object and overlay pass the session holds. The two
 * menu functions build on those lookups and do nothing unless a pass is installed or stashed and
 * the input object exists. The editor itself is made later, when the menu calls the factory stored
 * in it.
 */
#include "app_touch.hpp"

#include "platform/overlay/touch_editor.hpp"
#include "portmenu/port_menu.hpp"
#include "portmenu/touch_editor_seam.hpp"
#include "startup.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

TouchGameState touch_game_state(const core::World& w) {
  TouchGameState g;
  const core::Player* p = w.state.player.get();
  const auto& globals = w.state.globals;
  g.in_play = p != nullptr && globals.current_scene == core::SCENE_GAME && globals.pause_menu == 0 &&
              !globals.continue_menu;
  const core::DialogueBox* box = w.state.dialogue_box.get();
  g.shooting_allowed = !(box && box->script && box->entry >= 0);
  // Without a player in_play is already false, and the movement fields keep their defaults.
  if (!p) return g;
  g.steerable = p->state != 1 && p->state != 2 && w.state.shared_flag == 0;
  g.player = {p->pos[0], p->pos[1]};
  // Entries 0 and 1 are the unfocused straight and diagonal speeds, 2 and 3 the focused ones; a
  // missing table leaves its pair at the default.
  if (p->sht) g.speeds[0] = p->sht->speed, g.speeds[1] = p->sht->diagonal_speed;
  if (p->sht_focus) g.speeds[2] = p->sht_focus->focus_speed, g.speeds[3] = p->sht_focus->focus_diagonal_speed;
  const float game_speed = w.state.anm.speed;
  g.axis = {p->speed_scale[0] * game_speed, p->speed_scale[1] * game_speed};
  return g;
}

TouchInput* session_touch(GameSession& session) {
  NativeHost* host = session.native_host();
  // The cast also gives null when the host has no touch object or one of another type.
  return host ? dynamic_cast<TouchInput*>(host->touch.get()) : nullptr;
}

TouchOverlayPass* installed_touch_pass(GameSession& session) {
  auto& slot = session.gfx().overlays[0];
  return slot ? render::overlay_cast<TouchOverlayPass>(*slot) : nullptr;
}

bool touch_fed(GameSession& session) {
  return installed_touch_pass(session) != nullptr ||
         (session.stashed_touch_overlay && render::overlay_cast<TouchOverlayPass>(*session.stashed_touch_overlay));
}

std::unique_ptr<MenuTouchEditor> make_menu_touch_editor(const TouchInput& input, bool side_left) {
  return std::make_unique<PinchedTouchEditor>(input, side_left);
}

std::optional<TouchLayout> menu_touch_layout(GameSession& session) {
  TouchInput* touch = touch_fed(session) ? session_touch(session) : nullptr;
  if (!touch) return std::nullopt;
  return touch->layout;
}

void offer_touch_editor(PortMenu& menu, GameSession& session) {
  TouchInput* touch = touch_fed(session) ? session_touch(session) : nullptr;
  if (!touch) return;
  // Copied now, so a later change of the setting does not reach this menu's editor.
  const bool left = session.settings.touch_side;
  // The host keeps its touch input for the whole session, longer than any menu.
  menu.make_touch_editor = [touch, left] { return make_menu_touch_editor(*touch, left); };
}

UiLanguage settings_ui_language(const Settings& s) {
  return current_ui_language(s.language == 0   ? "ja"
                             : s.language == 1 ? "en"
                             : s.language == 2 ? "ru"
                                               : "auto",
                             environment_locale());
}

}  // namespace velk
