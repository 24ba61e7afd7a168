// The App's side of the port HUD: what the HUD shows this frame (transport
// buttons, caption, now playing, input display, notices) and the hit test of
// the transport buttons. The App refreshes it before every final draw and in
// every idle decision; the pass gets a new state only when an item changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "game_session.hpp"
#include "platform/overlay/port_hud.hpp"

namespace velk {

// Times the HUD keeps its texts, and the transport buttons' size and gap in
// window points (times the window's scale factor).
inline constexpr auto NOW_PLAYING_TIME = std::chrono::seconds(4);
inline constexpr auto HUD_NOTICE_TIME = std::chrono::seconds(5);
inline constexpr float TRANSPORT_BUTTON = 44.0f, TRANSPORT_GAP = 8.0f;

// A port HUD pass for the session's settings: its UI language, the font
// setting and now_playing.
std::unique_ptr<PortHudPass> port_hud_pass_for(const Settings& settings);

// The port HUD pass in the renderer's slot 1, or null.
PortHudPass* installed_port_hud(GameSession& session);

// The transport caption: "Paused" while paused, else the rate of the row.
const std::string& replay_transport_text(UiLanguage language, std::uint8_t rate_index, bool paused);

// The transport button of the shown HUD containing the point (window
// pixels): its action id 0..3, or none.
std::optional<std::uint8_t> transport_hit_test(GameSession& session, float x, float y);

}  // namespace velk
