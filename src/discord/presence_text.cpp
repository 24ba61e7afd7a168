/*
 * Condenses the world's scene, flags, shot type, difficulty and stage into one presence update and
 * queues it on the worker's channel. On each call the category and mode are worked out first and
 * compared with the record in PresenceState; only a difference leads on to the start time, the
 * record's renewal and the building of text. The record is shared between calls, so the old values
 * must be read before the new ones are stored.
 */
#include "presence_text.hpp"

#include <algorithm>
#include <chrono>

#include "velk/core/world/world.hpp"

namespace velk {

namespace {

constexpr std::string_view SEPARATOR = " \u00b7 ";

}  // namespace

// A set demo flag turns the play scenes into Menu, so a demo shows no run and no elapsed time.
// Scenes not listed fall back to Menu too.
PresenceCategory presence_category(std::int32_t scene, std::uint32_t flags) {
  switch (scene) {
    case 8: return PresenceCategory::MusicRoom;
    case 9: return PresenceCategory::Ending;
    case 2:
    case 3:
    case 10:
    case 11:
    case 12: return (flags & core::FLAG_DEMO) != 0 ? PresenceCategory::Menu : PresenceCategory::Playing;
    default: return PresenceCategory::Menu;
  }
}

// The order of the tests decides when several flags are set: replay together with spell practice
// gives Replay.
PresenceMode presence_mode(std::uint32_t flags) {
  if ((flags & core::FLAG_REPLAY) != 0) return PresenceMode::Replay;
  if ((flags & core::FLAG_SPELL_PRACTICE) != 0) return PresenceMode::SpellPractice;
  if ((flags & core::FLAG_STAGE_PRACTICE) != 0) return PresenceMode::StagePractice;
  return PresenceMode::Story;
}

// Out-of-range values are clamped before indexing, so no input reads past a table: shot type 20,
// difficulty 7 and stage index 3 give "Unknown · Extra · Stage 4A", and a negative difficulty
// gives "Easy".
std::string presence_summary(std::uint8_t shot_type, std::int32_t difficulty, std::uint64_t stage_index) {
  const std::string_view shot = PRESENCE_SHOT_NAMES[std::min<std::size_t>(shot_type, PRESENCE_SHOT_NAMES.size() - 1)];
  const std::string_view diff = PRESENCE_DIFFICULTY_NAMES[static_cast<std::size_t>(std::clamp(difficulty, 0, 4))];
  const std::string_view stage =
      PRESENCE_STAGE_NAMES[static_cast<std::size_t>(std::min<std::uint64_t>(stage_index, PRESENCE_STAGE_NAMES.size() - 1))];
  std::string out;
  out.reserve(shot.size() + diff.size() + stage.size() + 2 * SEPARATOR.size());
  out.append(shot).append(SEPARATOR).append(diff).append(SEPARATOR).append(stage);
  return out;
}

std::int64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

void update_discord_presence(PresenceState& state, const core::World& world, std::int64_t (*now)()) {
  if (!state.sender) return;
  const core::GameGlobals& g = world.state.globals;
  const PresenceCategory category = presence_category(g.current_scene, g.flags);
  const bool playing = category == PresenceCategory::Playing;
  const PresenceMode mode = playing ? presence_mode(g.flags) : PresenceMode::Story;
  const auto cat = static_cast<std::uint8_t>(category);
  const auto mode_byte = static_cast<std::uint8_t>(mode);
  // The run's fields count only during play, so changes to them behind a menu queue nothing. The
  // initial 255 equals no category, which lets the first call through.
  if (state.last_category == cat &&
      (!playing || (state.last_shot_type == g.shot_type && state.last_difficulty == g.difficulty &&
                    state.last_mode == mode_byte && state.last_stage == g.stage_index))) {
    return;
  }

  // The run's start survives stage changes and restarts in the same mode; it
  // is renewed on entering play or changing the mode.
  if (playing) {
    // Must come before the record is overwritten below, or each update would look like the same
    // run. Going from stage index 1 to 2 in story mode keeps the start; passing through the menu
    // clears it.
    const bool same_run = state.last_category == static_cast<std::uint8_t>(PresenceCategory::Playing) &&
                          state.last_mode == mode_byte && state.start.has_value();
    if (!same_run) state.start = now();
  } else {
    state.start.reset();
  }
  state.last_category = cat;
  // Outside play these fields keep the last run's values; the changed category alone forces an
  // update on return.
  if (playing) {
    state.last_shot_type = g.shot_type;
    state.last_difficulty = g.difficulty;
    state.last_mode = mode_byte;
    state.last_stage = g.stage_index;
  }

  PresenceUpdate update;
  switch (category) {
    case PresenceCategory::Menu: update.details = "In the menu"; break;
    case PresenceCategory::MusicRoom: update.details = "In the music room"; break;
    case PresenceCategory::Ending: update.details = "Watching the ending"; break;
    case PresenceCategory::Playing: {
      std::string summary = presence_summary(g.shot_type, g.difficulty, g.stage_index);
      update.start = state.start;
      switch (mode) {
        case PresenceMode::Story:
          update.details = std::move(summary);
          update.state = "Story mode";
          break;
        case PresenceMode::StagePractice:
          update.details = std::move(summary);
          update.state = "Stage practice";
          break;
        case PresenceMode::SpellPractice:
          update.details = std::move(summary);
          update.state = "Spell practice";
          break;
        case PresenceMode::Replay:
          // A replay puts the summary on the second line, since the first says what is being done.
          update.details = "Watching a replay";
          update.state = std::move(summary);
          break;
      }
      break;
    }
  }
  // The worker is gone: presence stays off for the rest of the session.
  if (!state.sender->send(std::move(update))) state.sender.reset();
}

}  // namespace velk
