// One running game: the World with its three host objects and the App's own
// per-session state (pacer, settings copy, replay transport, the quit-to-title
// driver, the pending screenshot, notices). The session start builds it and
// hands it to the App in a SessionReady event; the App owns it in its game
// and menu modes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "discord/presence_text.hpp"
#include "markupui/markup_session.hpp"
#include "pacer.hpp"
#include "session_start.hpp"
#include "settings/settings.hpp"
#include "settings/ui_action.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/overlay.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/readback.hpp"
#include "velk/render/ui_fonts_ahead.hpp"

namespace velk {

namespace audio {
class Mixer;
}
class NowPlayingSlot;
class NativeHost;
struct StatsRecorder;

// The replay transport's rate rows: 1:4 1:2 3:4 1:1 2:1 4:1 8:1.
inline constexpr std::array<SpeedRatio, 7> TRANSPORT_RATES{
    {{1, 4}, {1, 2}, {3, 4}, {1, 1}, {2, 1}, {4, 1}, {8, 1}}};
inline constexpr std::uint8_t TRANSPORT_NORMAL = 3;
// The practice slow motion's rows: 1:1 3:4 1:2.
inline constexpr std::array<SpeedRatio, 3> PRACTICE_RATES{{{1, 1}, {3, 4}, {1, 2}}};

struct ReplayTransport {
  std::uint8_t rate_index = TRANSPORT_NORMAL;
  bool paused = false;
  std::optional<PaceClock::time_point> caption_until;
  std::uint8_t practice_level = 0;
};

// Quit to the title or retry, carried out by driving the game's own pause
// menu: state 0 armed, 1 the pause menu was seen, 2 idle.
struct QuitRequest {
  enum class Kind : std::uint8_t { Title, Retry };
  std::uint32_t counter = 0;
  std::uint32_t cooldown = 0;
  Kind kind = Kind::Title;
  std::uint8_t state = 2;
};

// A notice shown on the port HUD until a moment.
struct SessionNotice {
  std::string text;
  PaceClock::time_point until{};
};

struct GameSession {
  // Builds the session around a loaded World: pacer at `started_at` with the
  // settings' turbo, everything else at its start value.
  GameSession(std::unique_ptr<core::World> world, Settings settings, PaceClock::time_point started_at);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  std::unique_ptr<core::World> world;
  Pacer pacer;
  Settings settings;
  std::vector<MusicTitle> music_titles;
  std::optional<SessionNotice> notice;
  std::optional<std::string> now_playing_caption;
  std::optional<PaceClock::time_point> now_playing_until;  // the caption's expiry
  PaceClock::time_point started_at;

  ReplayTransport transport;
  // The last pointer position in window pixels.
  float cursor_x = 0, cursor_y = 0;
  bool replay_seen = false;
  std::int64_t last_score = 0;

  std::optional<PaceClock::time_point> wake_at;
  std::optional<render::PendingSnapshot> pending_screenshot;
  // The touch overlay taken out of the renderer while a gamepad is in use.
  std::unique_ptr<render::OverlayPass> stashed_touch_overlay;

  std::shared_ptr<NowPlayingSlot> now_playing;
  std::shared_ptr<audio::Mixer> mixer;

  QuitRequest quit;
  bool redraw_needed = false;
  // The declarative menu's session kept from the last opening of the port
  // menu (empty until the declarative UI is built).
  MarkupSessionBox port_menu_memory;
  // The immediate-mode menu's fonts: baking from the session's first frame
  // on (a bake beside the start would slow that frame), then kept from one
  // opening to the next.
  render::UiFontsAhead menu_fonts;
  // The immediate-mode menu's painter: made and warmed once the session's
  // first frame is presented, then kept from one opening to the next.
  std::optional<render::KeptPainter> menu_painter;
  // The fonts baking ahead were not done when the painter was made: a later
  // frame uploads their atlas into it once they are.
  bool menu_atlas_pending = false;
  // Set once the session's first frame was presented and what waited for it
  // (the audio output, the menu's painter) was done.
  bool first_frame_done = false;

  // The play statistics recorder; none when statistics are not recorded.
  std::unique_ptr<StatsRecorder> stats;

  // The Discord presence: the worker "discord" when the setting is on; its
  // drop with the session clears what the client shows.
  PresenceState presence;

  // The World's renderer (its FrameSink is always the window Gfx; anything
  // else is a broken invariant and stops the program).
  render::Gfx& gfx();
  // The World's host when it is the NativeHost, else null.
  NativeHost* native_host();
};

// Makes the immediate-mode port menu's painter for the session's renderer and
// warms it (the fonts baked ahead uploaded when their bake is done by now,
// its pipeline drawn once), so that the menu's first frame finds it ready.
// Run on the thread that draws, once the session's first frame is presented;
// nothing for the declarative menu, or when the session holds a painter already.
void prepare_menu_painter(GameSession& session);

// A frame after the painter was made: the atlas of fonts baked since then
// uploaded into it, once, when their bake is done (never waited for).
void offer_menu_atlas(GameSession& session);

// Closes a play-statistics run still open when the session ends (as on a
// window close) and writes its events; the session's destructor runs it.
void flush_session_stats(GameSession& session);

// What the App gets back from a task: a loaded session, a renderer made for
// the window, or a start that failed (with a renderer when one could be made).
struct SessionReady {
  std::unique_ptr<GameSession> session;
};
struct RendererReady {
  std::unique_ptr<render::Gfx> gfx;
};
struct StartFailed {
  std::string message;
  std::unique_ptr<render::Gfx> renderer;
};
using UserEvent = std::variant<SessionReady, RendererReady, StartFailed>;

// A background task the App polls from its event loop; each poll does one
// step and answers the event once done. Dropping it releases what it holds.
class AppTask {
 public:
  virtual ~AppTask() = default;
  virtual std::optional<UserEvent> poll() = 0;
};

}  // namespace velk
