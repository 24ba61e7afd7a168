// The port HUD feed.
#include "app_port_hud.hpp"

#include <algorithm>
#include <array>

#include "app.hpp"
#include "app_touch.hpp"
#include "music_slot_sink.hpp"
#include "platform/crashlog.hpp"
#include "portmenu/pause_model.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

namespace {

constexpr std::size_t PORT_HUD_SLOT = 1;
// Button ids left to right: slower, pause or resume, step, faster.
constexpr std::array<std::uint8_t, 4> BUTTON_IDS{2, 0, 1, 3};

// The captions of every language, made once: the seven transport rates,
// "Paused", then the three practice rates. An unchanged frame builds no text.
struct CaptionTable {
  // One row per language. Columns 0 to 6 hold the transport rates, 7 the paused text and 8 to 10
  // the practice rates, so a longer rate list needs wider rows and new offsets here and in the
  // lookups below.
  std::array<std::array<std::string, 11>, 3> text;
  CaptionTable() {
    for (std::size_t l = 0; l < 3; ++l) {
      const auto lang = static_cast<UiLanguage>(l);
      for (std::size_t i = 0; i < TRANSPORT_RATES.size(); ++i)
        text[l][i] = portmenu::format_replay_rate(lang, TRANSPORT_RATES[i].num, TRANSPORT_RATES[i].den);
      text[l][7] = std::string(tr(lang, "replay_paused"));
      for (std::size_t i = 0; i < PRACTICE_RATES.size(); ++i)
        text[l][8 + i] = portmenu::format_replay_rate(lang, PRACTICE_RATES[i].num, PRACTICE_RATES[i].den);
    }
  }
};

// Built on the first call and kept until the program ends, so callers may hold pointers to its
// strings.
const CaptionTable& captions() {
  static const CaptionTable table;
  return table;
}

std::size_t lang_index(UiLanguage l) { return std::min<std::size_t>(static_cast<std::size_t>(l), 2); }

// The level indexes the practice rates directly and is clamped: with three rates, level 1 reads
// column 9 and level 7 reads column 10.
const std::string& practice_text(UiLanguage lang, std::uint8_t level) {
  return captions().text[lang_index(lang)][8 + std::min<std::size_t>(level, PRACTICE_RATES.size() - 1)];
}

// Replaces the item when it differs; true when it did.
template <class T>
bool store(T& held, const T& want) {
  if (held == want) return false;
  held = want;
  return true;
}

// A null want means no text. Comparing first means an unchanged text is neither copied nor
// reported as a change.
bool store_text(std::optional<std::string>& held, const std::string* want) {
  if (!want) {
    if (!held) return false;
    held.reset();
    return true;
  }
  if (held && *held == *want) return false;
  held = *want;
  return true;
}

}  // namespace

std::unique_ptr<PortHudPass> port_hud_pass_for(const Settings& settings) {
  return std::make_unique<PortHudPass>(settings_ui_language(settings), settings.font, settings.now_playing);
}

PortHudPass* installed_port_hud(GameSession& session) {
  auto& slot = session.gfx().overlays[PORT_HUD_SLOT];
  return slot ? render::overlay_cast<PortHudPass>(*slot) : nullptr;
}

// Paused wins over the rate. A rate index past the end gives the last rate, so 9 reads column 6.
const std::string& replay_transport_text(UiLanguage lang, std::uint8_t rate_index, bool paused) {
  const auto& row = captions().text[lang_index(lang)];
  return paused ? row[7] : row[std::min<std::size_t>(rate_index, TRANSPORT_RATES.size() - 1)];
}

// Works out every item first and looks at the pass only in step 7, so without a pass the
// now-playing and notice timers still run and the result is false. True means at least one stored
// item changed.
bool App::update_port_hud(GameSession& session, WindowSystem& window, PaceClock::time_point now) {
  render::Gfx& gfx = session.gfx();
  PortHudPass* pass = installed_port_hud(session);
  const WindowSize size = window.inner_size();
  // A window reported as zero wide or high counts as one pixel, so the limits w - 1 and h - 1
  // below never go negative.
  const float w = static_cast<float>(std::max<std::uint32_t>(size.width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(size.height, 1));
  const float left = static_cast<float>(gfx.insets[0]), top = static_cast<float>(gfx.insets[1]);
  const float right = static_cast<float>(gfx.insets[2]), bottom = static_cast<float>(gfx.insets[3]);

  // 1. The transport buttons, only while the touch controls are shown and a replay plays.
  std::array<TransportButton, 4> buttons{};
  if (installed_touch_pass(session) && session.replay_seen) {
    const float s = static_cast<float>(window.scale_factor());
    const float x0 = std::min(left, w - 1), y0 = std::min(top, h - 1);
    const float usable = std::max(w - (x0 + right), 1.0f);
    const float row = 4 * TRANSPORT_BUTTON + 3 * TRANSPORT_GAP;
    // The row is 4 * 44 + 3 * 8 = 200 points, centred between the side insets. At 1280 pixels, no
    // insets and scale 1, the buttons start at 540, 592, 644 and 696. A row wider than the space
    // overhangs it equally on both sides.
    const float x = x0 + (usable - row * s) / 2, y = y0 + TRANSPORT_GAP * s;
    for (std::size_t i = 0; i < 4; ++i) {
      buttons[i] = {BUTTON_IDS[i], x + static_cast<float>(i) * (TRANSPORT_BUTTON + TRANSPORT_GAP) * s, y,
                    TRANSPORT_BUTTON * s, TRANSPORT_BUTTON * s};
    }
  }

  // 2. The language: the pass is made for the session's, and made again when it changes.
  const UiLanguage lang = pass ? pass->language : settings_ui_language(session.settings);

  // 3. The caption.
  const ReplayTransport& t = session.transport;
  // Null means no caption. Without a deadline only a paused replay has one; with a deadline the
  // paused text outlives it, while a rate is shown only until then.
  const std::string* caption = nullptr;
  if (!t.caption_until) {
    if (session.replay_seen && t.paused) caption = &replay_transport_text(lang, t.rate_index, true);
  } else if (session.replay_seen) {
    if (t.paused || now < *t.caption_until) caption = &replay_transport_text(lang, t.rate_index, t.paused);
  } else if (t.practice_level != 0 && now < *t.caption_until) {
    caption = &practice_text(lang, t.practice_level);
  }

  // 4. Now playing: the track the sound output started last, by its music-room title.
  if (session.now_playing) {
    if (std::optional<std::string> stem = session.now_playing->take(); stem && session.settings.now_playing) {
      for (const MusicTitle& m : session.music_titles) {
        if (m.stem != *stem) continue;
        session.now_playing_caption = tr_args(lang, "now_playing", {{"title", m.title}});
        session.now_playing_until = now + NOW_PLAYING_TIME;
        break;
      }
    }
  }
  // A caption set at second 10 goes at second 14, or at once when the setting is turned off.
  if (session.now_playing_caption &&
      (!session.settings.now_playing || !session.now_playing_until || now >= *session.now_playing_until)) {
    session.now_playing_caption.reset();
    session.now_playing_until.reset();
  }

  // 5. The input display: the play word in a stage, else the menus' word.
  std::uint8_t corner = INPUT_DISPLAY_OFF;
  std::uint16_t word = 0;
  float opacity = 0;
  // Other values keep the corner off with word and opacity at zero, so key presses do not count as
  // a change while the display is hidden.
  if (session.settings.input_display <= 3) {
    const core::WorldState& ws = session.world->state;
    corner = session.settings.input_display;
    word = ws.globals.current_scene == core::SCENE_GAME ? static_cast<std::uint16_t>(ws.replay_input & 0xFFFFu)
                                                        : ws.input;
    opacity = session.settings.input_display_opacity;
  }

  // 6. The notice: the one shown until it expires, then the next queued one.
  if (!session.notice || now >= session.notice->until) {
    // The next notice gets its full five seconds from now, however long it was queued; at most one
    // is taken per call.
    session.notice.reset();
    if (std::optional<Notice> n = pop_notice()) {
      session.notice =
          SessionNotice{tr_args(lang, "save_failed", {{"name", n->name}, {"err", n->detail}}), now + HUD_NOTICE_TIME};
    }
  }

  // 7. Into the pass, item by item.
  if (!pass) return false;
  PortHudState& s = pass->state;
  const float ax = std::min(left, w - 1), ay = std::min(top, h - 1);
  const std::array<float, 4> area{ax, ay, std::max(w - left - right, 1.0f), std::max(h - top - bottom, 1.0f)};
  bool changed = store(s.area, area);
  // Uses |= and not ||, because || would skip the remaining stores once one item had changed.
  changed |= store_text(s.now_playing, session.now_playing_caption ? &*session.now_playing_caption : nullptr);
  changed |= store_text(s.notice, session.notice ? &session.notice->text : nullptr);
  changed |= store_text(s.caption, caption);
  changed |= store(s.buttons, buttons);
  changed |= store(s.input_corner, corner);
  changed |= store(s.input_word, word);
  changed |= store(s.input_opacity, opacity);
  changed |= store(s.paused, session.replay_seen && t.paused);
  return changed;
}

// Tests against the buttons update_port_hud stored last, so it matches the layout of that update.
std::optional<std::uint8_t> transport_hit_test(GameSession& session, float x, float y) {
  const PortHudPass* pass = installed_port_hud(session);
  if (!pass || pass->state.buttons[0].id == NO_TRANSPORT) return std::nullopt;
  for (const TransportButton& b : pass->state.buttons) {
    // Right and bottom edges are outside: a button at 540 that is 44 wide takes x from 540 up to
    // but not including 584, and the gap after it hits nothing.
    if (b.x <= x && x < b.x + b.w && b.y <= y && y < b.y + b.h) return b.id;
  }
  return std::nullopt;
}

}  // namespace velk
