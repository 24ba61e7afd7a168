/*
 * Plays one scripted session through update_discord_presence and checks which updates come out of
 * the channel. For each row of SESSION the test writes the game globals, sets the fake clock,
 * makes one call and drains the channel. One PresenceState lives through the whole session, so a
 * row's expectation depends on the rows before it and their order matters. The second test covers
 * a state without a sender and a channel that closes midway.
 */
#include "discord/presence_text.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk {
namespace {

using core::FLAG_DEMO;
using core::FLAG_REPLAY;
using core::FLAG_SPELL_PRACTICE;
using core::FLAG_STAGE_PRACTICE;

// The clock handed to update_discord_presence takes no arguments, so its time lives here and has
// to be set before the call that reads it.
std::int64_t g_now = 0;
std::int64_t fake_now() { return g_now; }

struct Step {
  const char* what;
  std::int32_t scene;
  std::uint32_t flags;
  // Clamped for display: -1 reads as Easy and 7 as Extra.
  std::int32_t difficulty;
  // Counts from zero: 0 shows as Stage 1, 3 as Stage 4A, 8 as Extra Stage, and 9 as "Stage ?".
  std::uint64_t stage;
  std::uint8_t shot;
  std::int64_t now;
  // The update queued by the call; details null when none is.
  const char* details;
  // This and start are compared only in rows with details; in the quiet rows they are fillers.
  std::optional<std::string> state;
  // The time the current mode began, not the time of the update: the stage change at 260 still
  // expects 200.
  std::optional<std::int64_t> start;
};

const std::optional<std::string> NONE;
const std::optional<std::int64_t> NO_START;

// One session's calls in order: each row is the game state at one redraw and
// the update that redraw queues.
const Step SESSION[] = {
    {"the first call in the title menu", 1, 0, 1, 0, 0, 100, "In the menu", NONE, NO_START},
    {"an equal call queues nothing", 1, 0, 1, 0, 0, 101, nullptr, NONE, NO_START},
    {"the attract demo is still the menu", 2, FLAG_DEMO, 2, 4, 7, 102, nullptr, NONE, NO_START},
    {"a story run", 2, 0, 3, 3, 0, 200, "Arlen & Veska · Lunatic · Stage 4A", "Story mode", 200},
    {"the same run a frame later", 2, 0, 3, 3, 0, 201, nullptr, NONE, NO_START},
    {"the next stage keeps the start", 3, 0, 3, 4, 0, 260, "Arlen & Veska · Lunatic · Stage 4B", "Story mode", 200},
    {"a restart in the same mode changes nothing", 10, 0, 3, 4, 0, 270, nullptr, NONE, NO_START},
    {"a difficulty above Extra", 2, 0, 7, 4, 0, 280, "Arlen & Veska · Extra · Stage 4B", "Story mode", 200},
    {"a difficulty below Easy", 2, 0, -1, 4, 0, 281, "Arlen & Veska · Easy · Stage 4B", "Story mode", 200},
    {"out-of-range shot and stage", 11, 0, -1, 9, 12, 282, "Unknown · Easy · Stage ?", "Story mode", 200},
    {"the result screen drops the start", 5, 0, -1, 9, 12, 300, "In the menu", NONE, NO_START},
    {"stage practice gets a new start", 2, FLAG_STAGE_PRACTICE, 1, 8, 5, 400, "Veska · Normal · Extra Stage",
     "Stage practice", 400},
    {"a mode change renews the start", 2, FLAG_SPELL_PRACTICE, 1, 8, 5, 410, "Veska · Normal · Extra Stage",
     "Spell practice", 410},
    {"a spell-practice replay is a replay", 2, FLAG_REPLAY | FLAG_SPELL_PRACTICE, 1, 8, 5, 420, "Watching a replay",
     "Veska · Normal · Extra Stage", 420},
    {"a replay from stage practice", 12, FLAG_REPLAY | FLAG_STAGE_PRACTICE, 1, 8, 5, 421, nullptr, NONE, NO_START},
    {"the music room", 8, 0, 1, 0, 3, 500, "In the music room", NONE, NO_START},
    {"the ending", 9, 0, 1, 0, 3, 600, "Watching the ending", NONE, NO_START},
    {"a negative scene is the menu", -1, 0, 0, 0, 0, 700, "In the menu", NONE, NO_START},
    {"scene 13 is the menu", 13, 0, 0, 0, 0, 701, nullptr, NONE, NO_START},
    {"a two-character team", 2, 0, 0, 0, 3, 800, "Hazel & Wenna · Easy · Stage 1", "Story mode", 800},
};

TEST(PresenceText, QueuesAnUpdateExactlyWhenWhatIsShownChanges) {
  testing::TestWorld tw = testing::make_test_world();
  auto channel = std::make_shared<PresenceChannel>();
  PresenceState state;
  state.sender = channel;
  for (const Step& s : SESSION) {
    SCOPED_TRACE(s.what);
    core::GameGlobals& g = tw->state.globals;
    g.current_scene = s.scene;
    g.flags = s.flags;
    g.difficulty = s.difficulty;
    g.stage_index = s.stage;
    g.shot_type = s.shot;
    g_now = s.now;
    update_discord_presence(state, *tw, fake_now);
    auto got = channel->try_recv();
    if (!s.details) {
      // The streamed operand is evaluated only when the check fails, that is when got holds a
      // value, so the dereference is valid.
      EXPECT_FALSE(got.has_value()) << got->details;
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->details, s.details);
    EXPECT_EQ(got->state, s.state);
    EXPECT_EQ(got->start, s.start);
    // One redraw queues at most one update, and the next row must start with an empty channel.
    EXPECT_FALSE(channel->try_recv().has_value());
  }
}

TEST(PresenceText, AGoneWorkerTurnsPresenceOffAndNoSenderDoesNothing) {
  testing::TestWorld tw = testing::make_test_world();
  tw->state.globals.current_scene = 1;
  PresenceState off;
  update_discord_presence(off, *tw, fake_now);
  // The title menu has a category of its own, so 255 shows that a call without a sender records
  // none.
  EXPECT_EQ(off.last_category, 255);

  auto channel = std::make_shared<PresenceChannel>();
  PresenceState state;
  state.sender = channel;
  update_discord_presence(state, *tw, fake_now);
  ASSERT_TRUE(channel->try_recv().has_value());
  channel->close();  // the worker ended
  // The scene has to change, since an equal state queues nothing and would not run into the closed
  // channel.
  tw->state.globals.current_scene = 8;
  update_discord_presence(state, *tw, fake_now);
  EXPECT_EQ(state.sender, nullptr);
  tw->state.globals.current_scene = 9;
  update_discord_presence(state, *tw, fake_now);
  // The failed send had already recorded the music room; the ending is not recorded because the
  // sender was gone by then.
  EXPECT_EQ(state.last_category, static_cast<std::uint8_t>(PresenceCategory::MusicRoom));
}

}  // namespace
}  // namespace velk
