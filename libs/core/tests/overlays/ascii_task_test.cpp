// Task kind 2 on the synthetic folder: popup ageing, the gauge and marker
// layout, and the pause and continue menus driven input by input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core::ascii_task_tests {
namespace {

constexpr std::uint16_t CONFIRM = 0x0001, UP = 0x0010, DOWN = 0x0020, PAUSE = 0x0008, QUIT = 0x0200, RETRY = 0x4000;

// Both scenes start as SCENE_PLAY, so a scene change requested by a menu is visible as a different
// next_scene. The world then has the ascii task registered through create, and calc and draw call
// that task's code directly, without the rest of the frame.
struct AsciiFixture {
  testing::TestWorld t;
  AsciiFixture() {
    testing::TestWorldSetup ws;
    ws.archive = testing::shared_game_data_archive();
    t = testing::make_test_world(std::move(ws));
    s().globals.current_scene = SCENE_PLAY;
    s().globals.next_scene = SCENE_PLAY;
    auto r = AsciiManager::create(*t);
    if (!r) ADD_FAILURE() << r.error().display();
  }
  WorldState& s() { return t->state; }
  AsciiManager& m() { return *t->state.ascii; }
  // One calc with `input` held this frame.
  void calc(std::uint16_t input = 0) {
    // The old input has to be saved before it is overwritten, because a press is a key down now
    // and up on the previous calc. Passing the same key to two calls in a row therefore means
    // holding it; idle in between releases it.
    s().input_prev = s().input;
    s().input = input;
    t->task_code[TaskKind::Ascii].calc(*t, TaskKey{TaskKind::Ascii, 0}, 0);
  }
  void draw(std::uint8_t phase) { t->task_code[TaskKind::Ascii].draw(*t, TaskKey{TaskKind::Ascii, 0}, phase); }
  void idle(int frames) {
    for (int i = 0; i < frames; ++i) calc();
  }
};

TEST(AsciiTask, RegistrationLoadsTheSetsAndStartsTheGauge) {
  AsciiFixture f;
  EXPECT_NE(f.s().anm.loaded(1), nullptr);
  EXPECT_NE(f.s().anm.loaded(3), nullptr);
  ASSERT_EQ(f.s().ascii_layer.gauge_vms.size(), 5u);
  // The limit marks moved by -56 and +56 from where their scripts put them.
  EXPECT_EQ(f.s().ascii_layer.gauge_vms[1].position[0], 176.0f - 56.0f);
  EXPECT_EQ(f.s().ascii_layer.gauge_vms[2].position[0], 184.0f + 56.0f);
}

TEST(AsciiTask, PopupsRiseAndAgeOut) {
  AsciiFixture f;
  AsciiLayer& a = f.s().ascii_layer;
  a.popup_small(100, 0xFFFFFFFF, 100, 100);
  a.popup_ring(5, 0xFFFFFFFF, 100, 100, 1.0f);
  f.idle(60);
  ASSERT_TRUE(a.popups[0].glyphs);
  // The popup starts 16 below the requested y of 100 and rises half a unit per calc, so 60 calcs
  // bring it from 116 to 86.
  EXPECT_EQ(a.popups[0].y, 116.0f - 30.0f);
  f.calc();
  EXPECT_FALSE(a.popups[0].glyphs);  // freed in the calc that reached 61
  EXPECT_TRUE(a.ring[0].glyphs);
  // The ring popup outlives the small one: 60 + 1 + 29 = 90 calcs leave it in place and the next
  // one frees it.
  f.idle(29);
  EXPECT_TRUE(a.ring[0].glyphs);
  f.calc();
  EXPECT_FALSE(a.ring[0].glyphs);
  EXPECT_EQ(a.frames, 91);

  // Nothing ages with flag 0x400, nor in scene 0 (where frames stand still).
  a.popup_small(1, 0, 0, 0);
  f.s().globals.flags |= 0x400;
  f.idle(100);
  EXPECT_TRUE(a.popups[1].glyphs);
  f.s().globals.flags = 0;
  f.s().globals.current_scene = 0;
  f.idle(100);
  EXPECT_TRUE(a.popups[1].glyphs);
  // The hundred calcs under flag 0x400 still count as frames, 91 + 100, but the hundred in scene 0
  // add nothing.
  EXPECT_EQ(a.frames, 191);
}

TEST(AsciiTask, GaugeLayoutAndMarkers) {
  AsciiFixture f;
  Player& p = f.s().player.emplace();
  p.run.gauge_range_2 = {-5000, 5000};
  p.run.gauge_range_3 = {-1000, 1000};
  p.run.point_value = 12340;
  const struct {
    std::int16_t g;
    // Zone bounds are inclusive: -5000 already has the outer colour while -4999 has the next one,
    // and -1000 and 1000 still lie outside the middle zone. Range 2 gives the outer bounds, range
    // 3 the inner ones.
    std::uint32_t zone;
  } cases[] = {{-5000, 0x7070FF}, {-4999, 0xB0B0FF}, {-1000, 0xB0B0FF}, {0, 0xFFFFFF}, {1000, 0xFFB0B0}, {5000, 0xFF7070}};
  AsciiLayer& a = f.s().ascii_layer;
  for (const auto& c : cases) {
    p.run.gauge = c.g;
    f.draw(0);
    EXPECT_EQ(a.gauge_vms[0].color & 0xFFFFFFu, c.zone) << c.g;
    // The needle sits 64 right of the bar's position at gauge 0 and moves 56 for 10000 units, so
    // 5000 puts it at 64 + 28 = 92 and -5000 at 36.
    EXPECT_EQ(a.gauge_vms[3].position[0], a.gauge_vms[0].position[0] + 64.0f + c.g * 56.0f / 10000.0f) << c.g;
    EXPECT_EQ(f.m().gauge_value, c.g);
  }
  ASSERT_TRUE(f.m().gauge_digits);
  // The digits of 12340 run from the most significant, unlike number_glyphs, with 7 between
  // neighbours.
  const GaugeDigits& d = *f.m().gauge_digits;
  ASSERT_EQ(d.count, 5);
  EXPECT_EQ(d.glyphs[0].glyph, 1);
  EXPECT_EQ(d.glyphs[4].glyph, 0);
  EXPECT_EQ(d.glyphs[1].x - d.glyphs[0].x, 7.0f);
  // A hidden bar: no glyph list.
  a.gauge_vms[0].flags &= ~anm_flag::VISIBLE;
  f.draw(0);
  EXPECT_FALSE(f.m().gauge_digits);

  // Markers: the distance fades them, state 1 is red, state 2 blinks every 8th frame.
  p.pos[0] = 200.0f - 32.0f - 10.0f;
  // The first and last markers share state 0, so they differ by position alone: one is faded by
  // its distance from the player, the other keeps the colour it was given.
  a.marker_states = {0, 1, 2, 0};
  a.marker_vms[3].position[0] = 400.0f;  // off the bottom edge's range: left alone
  a.marker_vms[3].color = 0x12345678;
  a.frames = 16;
  f.draw(1);
  // The player stands 10 away from this marker, and 10 + 96 = 106, or 0x6A, becomes its alpha.
  EXPECT_EQ(a.marker_vms[0].color, 0x6AFFFFFFu);  // 10 + 96
  EXPECT_EQ(a.marker_vms[1].color, 0x80FF4040u);
  EXPECT_EQ(a.marker_vms[2].sprite, 158);
  EXPECT_EQ(a.marker_vms[3].color, 0x12345678u);
  a.frames = 17;
  f.draw(1);
  EXPECT_EQ(a.marker_vms[2].sprite, 157);
}

// Without a player the bar takes its zones from a default run record: an empty
// gauge is in the middle zone, the default bounds colour the ends.
TEST(AsciiTask, GaugeZonesWithoutAPlayer) {
  AsciiFixture f;
  ASSERT_FALSE(f.s().player);
  f.draw(0);
  EXPECT_EQ(f.s().ascii_layer.gauge_vms[0].color & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(f.m().gauge_value, 0);
}

TEST(AsciiTask, TextLinesGoToTheirLayers) {
  AsciiFixture f;
  TextLine zero;
  zero.layer = 0;
  TextList::push(f.s().text_list, zero);
  TextList::push(f.s().text_list, "one", 0, 1, 2);
  // Phase 0 takes out only the layer 0 line. The other, on layer 1 by default, stays queued until
  // phase 1, after which the shared list is empty.
  f.draw(0);
  EXPECT_EQ(f.m().text_layers[0].size(), 1u);
  f.draw(1);
  EXPECT_EQ(f.m().text_layers[1].size(), 1u);
  EXPECT_TRUE(f.s().text_list.empty());
}

// ---- the pause menu ----

struct PauseStep {
  // The input is held for exactly one calc, then idle_after calcs run with nothing held. That gap
  // both releases the key and uses up the frames in which a fresh page ignores confirm.
  std::uint16_t input;
  int idle_after;
};

struct PauseCase {
  const char* name;
  std::uint32_t flags;
  std::vector<PauseStep> steps;
  std::uint8_t mode_after;  // before the closing wait
  std::int32_t scene;       // requested after the wait
};

// Modes 1 to 3 are the list's own rows, with UP from 1 reaching retry at 3, or 2 in a replay.
// Confirming quit or retry asks again with the cursor on no. For "quit confirmed", DOWN selects 2,
// CONFIRM asks, UP moves to yes and CONFIRM gives 9, which requests the title scene after the
// closing wait.
TEST(PauseMenu, Transitions) {
  const PauseCase cases[] = {
      {"pause again one frame later resumes", 0, {{0, 0}, {PAUSE, 0}}, 4, SCENE_PLAY},
      {"confirm on resume", 0, {{0, 4}, {CONFIRM, 0}}, 4, SCENE_PLAY},
      {"quit shortcut in the confirmation", 0, {{0, 4}, {DOWN, 4}, {CONFIRM, 4}, {QUIT, 0}}, 9, SCENE_TITLE},
      {"quit confirmed", 0, {{0, 4}, {DOWN, 4}, {CONFIRM, 4}, {UP, 4}, {CONFIRM, 0}}, 9, SCENE_TITLE},
      {"no returns to the list", 0, {{0, 4}, {DOWN, 4}, {CONFIRM, 4}, {CONFIRM, 0}}, 2, SCENE_PLAY},
      {"retry confirmed", 0, {{0, 4}, {UP, 4}, {CONFIRM, 4}, {DOWN, 4}, {CONFIRM, 0}}, 10, SCENE_RETRY},
      {"retry shortcut", 0, {{0, 0}, {RETRY, 0}}, 10, SCENE_RETRY},
      {"retry shortcut ignored in a replay", FLAG_REPLAY, {{0, 0}, {RETRY, 0}}, 1, SCENE_PLAY},
      {"a replay's cursor wraps between 1 and 2", FLAG_REPLAY, {{0, 4}, {UP, 0}}, 2, SCENE_PLAY},
      {"confirm in the first four frames is ignored", 0, {{0, 2}, {CONFIRM, 0}}, 1, SCENE_PLAY},
  };
  for (const auto& c : cases) {
    AsciiFixture f;
    f.s().globals.flags = c.flags;
    // A value of 1 asks for the menu. The first calc opens it and stores 2, which remains through
    // the closing wait and drops to 0 when the menu is gone.
    f.s().globals.pause_menu = 1;
    for (const PauseStep& st : c.steps) {
      f.calc(st.input);
      f.idle(st.idle_after);
    }
    EXPECT_EQ(f.m().menu_mode, c.mode_after) << c.name;
    EXPECT_EQ(f.s().globals.pause_menu, 2) << c.name;
    f.idle(25);
    EXPECT_EQ(f.s().globals.next_scene, c.scene) << c.name;
    // Modes 4, 9 and 10 are the closing ones: resume, quit and retry. In any other mode the 25
    // idle calcs change nothing and the menu stays open.
    const bool closes = c.mode_after == 4 || c.mode_after == 9 || c.mode_after == 10;
    EXPECT_EQ(f.s().globals.pause_menu, closes ? 0 : 2) << c.name;
    if (closes) {
      EXPECT_TRUE(f.m().menu_vms.empty()) << c.name;
    }
  }
}

TEST(PauseMenu, OpeningShowsTheListAndColoursTheCursor) {
  AsciiFixture f;
  f.s().globals.pause_menu = 1;
  f.s().globals.difficulty = 2;
  f.calc();
  ASSERT_EQ(f.m().menu_vms.size(), 10u);
  EXPECT_EQ(f.m().menu_vms[7].sprite, 285);
  EXPECT_EQ(f.m().menu_vms[8].flags & anm_flag::VISIBLE, 0u);  // not a practice run
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(f.m().menu_shown[i], 1) << i;
  EXPECT_TRUE(f.s().anm.capture_request);
  // Four idle calcs pass the opening frames before DOWN is pressed. Another calc follows the
  // press, so the row colours are read after the new cursor has been applied.
  f.idle(4);
  f.calc(DOWN);
  f.calc();
  EXPECT_EQ(f.m().menu_vms[2].color, 0xFFFFFFFFu);
  EXPECT_EQ(f.m().menu_vms[1].color, 0xFF505050u);
}

// ---- the continue menu ----

TEST(ContinueMenu, EarlyExits) {
  const struct {
    const char* name;
    std::uint32_t flags;
    std::int32_t continues;
    std::int32_t scene;
  } cases[] = {
      {"practice run", FLAG_STAGE_PRACTICE, 0, SCENE_GAME_RESULT},
      {"watching a replay", FLAG_REPLAY, 0, SCENE_TITLE_AFTER_GAME},
      {"after the eleventh continue", 0, 11, SCENE_ENDING},
  };
  for (const auto& c : cases) {
    AsciiFixture f;
    Player& p = f.s().player.emplace();
    p.run.score = 1234;
    f.s().globals.flags = c.flags;
    f.s().globals.continues_shown = c.continues;
    f.s().globals.continue_menu = true;
    // One calc settles each of these cases: the menu flag falls, the scene is requested and the
    // score is copied to shown_score, with no menu sprites created.
    f.calc();
    EXPECT_FALSE(f.s().globals.continue_menu) << c.name;
    EXPECT_EQ(f.s().globals.next_scene, c.scene) << c.name;
    EXPECT_EQ(p.run.shown_score, 1234) << c.name;
    EXPECT_TRUE(f.m().continue_vms.empty()) << c.name;
  }
}

TEST(ContinueMenu, ContinuingCountsAtFifteenHidesAtSixtyResumesAtNinety) {
  AsciiFixture f;
  f.s().globals.continue_menu = true;
  f.s().globals.continues_shown = 2;
  f.s().globals.play_timer = 400;  // the host's game clock reads 1000
  f.calc();
  ASSERT_EQ(f.m().continue_vms.size(), 3u);
  // The stopwatch stops while the menu is offered: its 600 ms are counted.
  EXPECT_FALSE(f.s().globals.play_timer.has_value());
  EXPECT_EQ(f.s().globals.score.play_status.game_time[3], 600u);
  EXPECT_EQ(f.m().count_vm.sprite, 2);
  f.calc(UP);  // too early: input counts from frame 30
  EXPECT_EQ(f.m().continue_cursor, 0);
  f.idle(30);
  // The cursor starts at 0, so UP moves it to 1, the continue entry, and confirming there stores
  // choice 3. All later waits count from that confirm: 15, then 15 + 45 = 60, then 60 + 30 = 90.
  f.calc(UP);
  EXPECT_EQ(f.m().continue_cursor, 1);
  f.calc(CONFIRM);
  EXPECT_EQ(f.m().continue_choice, 3);
  f.idle(15);
  // The counter goes from 2 to 3 here, well before play resumes, and the count sprite follows it.
  EXPECT_EQ(f.s().globals.continues_shown, 3);
  EXPECT_TRUE(f.s().globals.continue_counted);
  EXPECT_EQ(f.m().count_vm.sprite, 3);
  f.idle(45);
  EXPECT_EQ(f.m().count_vm.pending_interrupt, 2);
  EXPECT_TRUE(f.s().globals.continue_menu);
  f.idle(30);
  EXPECT_FALSE(f.s().globals.continue_menu);
  EXPECT_TRUE(f.s().globals.continue_resumed);
  EXPECT_EQ(f.s().wait_frames, 8u);
}

TEST(ContinueMenu, GivingUpRequestsTheResult) {
  AsciiFixture f;
  Player& p = f.s().player.emplace();
  p.run.score = 77;
  f.s().globals.continue_menu = true;
  // 31 idle calcs pass the stretch in which input is ignored. The cursor has not moved, so confirm
  // takes the default entry, which gives up and stores choice 1.
  f.idle(31);
  f.calc(CONFIRM);
  EXPECT_EQ(f.m().continue_choice, 1);
  f.idle(21);
  EXPECT_FALSE(f.s().globals.continue_menu);
  EXPECT_EQ(f.s().globals.next_scene, SCENE_GAME_RESULT);
  EXPECT_EQ(p.run.shown_score, 77);
}

}  // namespace
}  // namespace velk::core::ascii_task_tests
