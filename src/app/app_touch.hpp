// The App's side of the touch controls: what the touch input learns from the
// World before each logic frame, and where the session keeps the touch input
// and its overlay pass.
#pragma once

#include <optional>
#include <string_view>

#include "game_session.hpp"
#include "i18n/i18n.hpp"
#include "platform/overlay/touch_overlay.hpp"
#include "platform/touch.hpp"

namespace velk {

// In play: a player, scene 2, neither the pause nor the continue menu.
// Steerable: the player's state is neither 1 nor 2 and steering is not
// blocked. Shooting allowed: no dialogue box reading a script entry.
TouchGameState touch_game_state(const core::World& world);

// The session shows the touch controls (on the desktop `touch` auto counts as off).
inline bool touch_controls_shown(const Settings& settings) { return settings.touch == 1 || settings.touch_mouse; }

// The session's touch input, or null.
TouchInput* session_touch(GameSession& session);
// The touch overlay pass in the renderer's slot 0, or null.
TouchOverlayPass* installed_touch_pass(GameSession& session);
// A touch overlay pass is installed or kept aside for a gamepad: the touch
// input is fed.
bool touch_fed(GameSession& session);

class PortMenu;
// The layout the port menu's editor starts from: the session's touch
// controls' while they are fed, else none (the menu offers no layout item).
std::optional<TouchLayout> menu_touch_layout(GameSession& session);
// Lets the menu make the real editor over the session's touch input.
void offer_touch_editor(PortMenu& menu, GameSession& session);

// The UI language of the settings' `language` value.
UiLanguage settings_ui_language(const Settings& settings);

}  // namespace velk
