// The bombs of the eight characters, the bomb tint and the shots, in play
// on the synthetic game folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/play_world.hpp"

namespace velk::core::bomb_tests {
namespace {

constexpr std::uint16_t SHOT = 0x01, BOMB = 0x02;

struct Play {
  testing::TestWorld t;
  explicit Play(std::uint8_t type = 0) : t(testing::make_play_world({type, 1, false, {}})) {}
  World& w() { return *t; }
  Player& p() { return *t->state.player; }
  void frames(int n, std::uint16_t input = 0) {
    for (int i = 0; i < n; ++i) testing::play_frame(*t, input);
  }
};

std::size_t active(const DamageAreas& a) {
  std::size_t n = 0;
  for (const DamageCircle& c : a) n += c.active;
  return n;
}

TEST(Bombs, EveryCharacterRunsItsDurationAndPostsItsBanner) {
  struct Case {
    std::uint8_t type;
    bool deathbomb;
    std::int32_t duration;
    std::uint8_t flag;
  };
  const Case cases[] = {{4, false, 200, 0}, {5, false, 150, 0}, {6, false, 300, 0}, {7, false, 210, 0},
                        {8, false, 250, 0}, {9, false, 240, 0}, {10, false, 220, 0}, {11, false, 300, 0},
                        {4, true, 200, 1},  {5, true, 250, 1},  {6, true, 350, 1},  {7, true, 230, 1},
                        {8, true, 320, 1},  {9, true, 280, 1},  {10, true, 250, 0}, {11, true, 300, 1}};
  for (const Case& c : cases) {
    Play play(c.type);
    play.frames(2);
    Player& p = play.p();
    p.in_window = c.deathbomb ? 1 : 0;  // a bomb taken in the deathbomb window
    play.frames(1, BOMB);
    ASSERT_EQ(p.bombing, 1) << int(c.type);
    EXPECT_EQ((p.bomb_kind & 2) != 0, c.deathbomb);
    EXPECT_EQ(p.bomb_character, c.type - 4);
    EXPECT_EQ(p.bomb_duration, c.duration);
    EXPECT_EQ(p.state, player_state::PROTECTED);
    EXPECT_EQ(play.w().state.effects.effects[effect_slot::BUBBLE].alive, 1);
    const auto& banners = play.w().state.banner_requests;
    ASSERT_EQ(banners.size(), 1u);
    const auto* spell = banners[0].get<BannerRequest::PlayerSpell>();
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->name_key, 3 + 256 * (c.type - 4));
    EXPECT_EQ(spell->portrait, (c.type - 4) & 1);
    EXPECT_EQ(spell->variant, c.deathbomb ? 1 : 0);
    EXPECT_EQ(spell->flag, c.flag);
    std::size_t most_areas = 0;
    int frames = 1;
    while (p.bombing != 0 && frames < 1000) {
      play.frames(1, BOMB);
      most_areas = std::max(most_areas, active(p.enemy_areas) + active(p.bullet_areas));
      ++frames;
    }
    EXPECT_EQ(frames, c.duration + 1) << int(c.type);
    EXPECT_GT(most_areas, 0u) << int(c.type);
    EXPECT_NE(banners.back().get<BannerRequest::PlayerSpellEnd>(), nullptr);
    EXPECT_EQ(p.speed_scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(p.run.bombs, c.deathbomb ? 1.0f : 2.0f);  // a window bomb costs two
  }
}

TEST(Bombs, HalfSpeedRunsTheNewFrameStepsOncePerBombFrame) {
  Play play(6);  // Corra alone: columns on every bomb frame not a multiple of 4
  play.frames(2);
  play.w().state.anm.speed = 0.5f;
  play.frames(1, BOMB);
  Player& p = play.p();
  ASSERT_EQ(p.bomb_character, 2);
  std::vector<std::size_t> areas;
  std::vector<std::int32_t> clock;
  for (int i = 0; i < 6; ++i) {
    play.frames(1);
    areas.push_back(active(p.enemy_areas));
    clock.push_back(p.bomb_timer.previous);
  }
  // After the starting call the clock stands at 0, 1, 1, 2, 2, 3: two enemy
  // boxes on the first call of frames 1, 2 and 3, none on the second (the
  // boxes live one frame).
  EXPECT_EQ(areas, (std::vector<std::size_t>{0, 2, 0, 2, 0, 2}));
  EXPECT_EQ(p.speed_scale, (std::array<float, 2>{0.2f, 0.2f}));
}

TEST(Bombs, CharacterKeyFrames) {
  Play hazel(10);
  hazel.frames(2);
  const std::array<float, 3> start = hazel.p().pos;
  hazel.frames(1, BOMB);
  hazel.frames(39);
  EXPECT_NEAR(hazel.p().pos[1], 416.0f, 0.5f);
  hazel.frames(31);
  EXPECT_EQ(hazel.p().pos[1], 32.0f);
  hazel.frames(80);
  EXPECT_NEAR(hazel.p().pos[0], start[0], 1e-3);
  // The way back eases over frames 120..149 and stops one step short.
  const float e = 1.0f - (1.0f - 29.0f / 30.0f) * (1.0f - 29.0f / 30.0f);
  EXPECT_FLOAT_EQ(hazel.p().pos[1], 32.0f + (start[1] - 32.0f) * e);

  Play arlen(4);
  arlen.frames(2);
  arlen.frames(1, BOMB);
  arlen.frames(170);  // frame 170 = duration - 30
  std::size_t flying = 0;
  for (std::size_t k = 0; k < 16; ++k) flying += arlen.p().bomb_objects[k].state == 1;
  EXPECT_EQ(flying, 0u);

  // A Tamsin shot that hits keeps flying with its hit sprite but leaves its areas.
  Play tamsin(8);
  tamsin.frames(2);
  tamsin.frames(1, BOMB);
  tamsin.frames(25);
  BombObject& o = tamsin.p().bomb_objects[0];
  ASSERT_EQ(o.state, 1);
  ASSERT_TRUE(o.enemy_area);
  tamsin.p().enemy_areas[*o.enemy_area].dealt = 20;
  const std::array<float, 3> before = o.pos;
  tamsin.frames(1);
  EXPECT_EQ(o.state, 1);
  EXPECT_FALSE(o.enemy_area);
  EXPECT_FALSE(o.bullet_area);
  ASSERT_TRUE(o.vm.script);
  EXPECT_EQ(o.vm.script->index, 23u);
  tamsin.frames(1);
  EXPECT_NE(o.pos, before);

  // Wenna's rings: the objects at 2.0 a frame reach 500 in 250 frames, those at 1.5 stay.
  Play wenna(11);
  wenna.frames(2);
  wenna.frames(1, BOMB);
  wenna.frames(248);
  auto alive_in = [&](std::size_t first) {
    std::size_t n = 0;
    for (std::size_t k = first; k < first + 16; ++k) n += wenna.p().bomb_objects[k].state != 0;
    return n;
  };
  EXPECT_EQ(alive_in(0), 16u);
  wenna.frames(1);
  EXPECT_EQ(alive_in(0), 0u);
  EXPECT_EQ(alive_in(32), 16u);
  EXPECT_EQ(active(wenna.p().enemy_areas), 32u);  // the freed objects' areas went with them
}

// What one bomb run does, call by call of the player task: the bomb frame,
// the sounds queued, the screen requests posted and the kinds of the effects
// it started.
struct BombCall {
  std::int32_t n = 0;
  std::vector<std::uint32_t> sounds;
  std::vector<std::pair<std::uint8_t, std::int32_t>> screens;  // type, colour word
  std::vector<std::uint8_t> effects;
};

std::vector<BombCall> record_bomb(std::uint8_t type, bool deathbomb) {
  Play play(type);
  play.frames(2);
  World& w = play.w();
  std::vector<BombCall> calls;
  auto& calc = w.task_code[TaskKind::Player].calc;
  calc = [&calls, inner = calc](World& world, TaskKey key, std::uint8_t phase) {
    WorldState& s = world.state;
    std::vector<std::uint8_t> was_alive(s.effects.effects.size());
    for (std::size_t i = 0; i < was_alive.size(); ++i) was_alive[i] = s.effects.effects[i].alive;
    s.se_queue.clear();
    const std::size_t screens_before = s.effects.screen_requests.size();
    const TaskStatus r = inner(world, key, phase);
    const Player& p = *s.player;
    if (p.bombing == 0) return r;
    BombCall c;
    c.n = p.bomb_timer.previous;
    for (std::size_t i = 0; i < s.se_queue.size(); ++i) c.sounds.push_back(s.se_queue[i].id);
    for (std::size_t i = screens_before; i < s.effects.screen_requests.size(); ++i) {
      c.screens.emplace_back(s.effects.screen_requests[i].type, s.effects.screen_requests[i].param2);
    }
    for (std::size_t i = 0; i < was_alive.size(); ++i) {
      // The player's own focus and aura marks are no part of the bomb.
      if (i == effect_slot::FOCUS || i == effect_slot::AURA) continue;
      if (s.effects.effects[i].alive != 0 && was_alive[i] == 0) c.effects.push_back(s.effects.effects[i].kind);
    }
    calls.push_back(std::move(c));
    return r;
  };
  play.p().in_window = deathbomb ? 1 : 0;
  play.frames(1, BOMB);
  for (int i = 0; i < 400 && play.p().bombing != 0; ++i) play.frames(1);
  return calls;
}

// The calls that did something, as "n: sounds | screen types | effect kinds".
std::vector<std::string> eventful(const std::vector<BombCall>& calls) {
  std::vector<std::string> out;
  for (const BombCall& c : calls) {
    if (c.sounds.empty() && c.screens.empty() && c.effects.empty()) continue;
    std::string line = std::to_string(c.n) + ":";
    for (auto x : c.sounds) line += " " + std::to_string(x);
    line += " |";
    for (auto [t, colour] : c.screens) line += fmt::format(" {}/{:08x}", t, static_cast<std::uint32_t>(colour));
    line += " |";
    for (auto k : c.effects) line += " " + std::to_string(k);
    out.push_back(line);
  }
  return out;
}

TEST(Bombs, LinnetsFramesSoundsAndScreens) {
  // The doll's rising rings, the burst, the four corner rings and the last flash.
  EXPECT_EQ(eventful(record_bomb(7, false)),
            (std::vector<std::string>{"0: 13 6 | | 23", "60: | | 40", "64: | | 40", "68: | | 40", "72: | | 40",
                                      "76: | | 40", "90: 15 | 1/00000000 3/8fffffff | 42 43 44", "100: | | 45",
                                      "110: | | 45", "120: | | 45", "130: | | 45", "150: 25 | 3/8fffffff 1/00000000 |"}));
  EXPECT_EQ(eventful(record_bomb(7, true)),
            (std::vector<std::string>{"0: 13 | | 23", "60: | | 40", "64: | | 40", "68: | | 40", "72: | | 40",
                                      "76: | | 40", "120: 15 | | 42 43 44 45 45 45 45", "130: | | 45", "140: | | 45",
                                      "150: | | 45", "160: | | 45", "180: 25 | 3/ffffffff 1/00000000 |"}));
}

TEST(Bombs, OrielsBlastsAndSpeeds) {
  for (const bool db : {false, true}) {
    const auto calls = record_bomb(9, db);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].sounds, (std::vector<std::uint32_t>{13, 6})) << db;
    std::vector<std::int32_t> blasts;
    for (const BombCall& c : calls) {
      const bool blast = std::count(c.effects.begin(), c.effects.end(), 53) != 0;
      if (blast) blasts.push_back(c.n);
      // After the first frame only each blast sounds.
      if (c.n > 0) {
        EXPECT_EQ(c.sounds, blast ? std::vector<std::uint32_t>{17} : std::vector<std::uint32_t>{}) << c.n;
      }
    }
    // From frame 60 a blast every 10 frames, to the end of the bomb.
    const std::int32_t duration = db ? 280 : 240;
    std::vector<std::int32_t> expected;
    for (std::int32_t n = 60; n < duration; n += 10) expected.push_back(n);
    EXPECT_EQ(blasts, expected) << db;
  }
  // The player stands still while the options gather, then moves fast.
  Play play(9);
  play.frames(2);
  play.frames(1, BOMB);
  EXPECT_EQ(play.p().speed_scale, (std::array<float, 2>{0, 0}));
  play.frames(60);
  EXPECT_EQ(play.p().speed_scale, (std::array<float, 2>{2, 2}));
}

TEST(Bombs, TamsinsLaunchSoundPlaysEveryFrameOfItsWindow) {
  std::vector<std::int32_t> frames;
  for (const BombCall& c : record_bomb(8, false)) {
    if (std::count(c.sounds.begin(), c.sounds.end(), 6) != 0) frames.push_back(c.n);
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), 20);
  EXPECT_EQ(frames.back(), 115);
  EXPECT_EQ(frames.size(), 96u);
}

TEST(Bombs, VeskasDeathbombSpritesKeepTheirOwnOffset) {
  Play play(5);
  play.frames(8);  // past the blank frames, so the draw entries run
  play.p().in_window = 1;
  play.frames(1, BOMB);
  Player& p = play.p();
  ASSERT_EQ(p.bomb_character, 1);
  ASSERT_NE(p.bomb_kind & 2, 0u);
  p.bomb_vms[0].position2 = {5, -3, 0};
  p.bomb_vms[1].position2 = {0, 0, 0};
  play.frames(1);
  const BombObject& o = p.bomb_objects[0];
  EXPECT_EQ(p.bomb_vms[0].position, (std::array<float, 3>{o.pos[0] + 32 + 5, o.pos[1] + 16 - 3, 0}));
  EXPECT_EQ(p.bomb_vms[1].position, (std::array<float, 3>{o.pos[0] + 32, o.pos[1] + 16, 0}));
}

TEST(BombTint, FadesAveragesAndTheDeathbombRamp) {
  struct Case {
    std::int32_t duration, n;
    std::uint32_t colour;
    std::uint32_t want;
  };
  const Case cases[] = {
      {200, 0, 0x80404040u, 0x80808080u},  {200, 30, 0x80404040u, 0x80606060u},
      {200, 60, 0x80404040u, 0x80404040u}, {200, 170, 0x80404040u, 0x80606060u},
      {40, 39, 0x80404040u, 0x80575757u},  // a short bomb stays in the fade-in rule
  };
  for (const Case& c : cases) {
    AnmManager anm;
    anm.tint_on = 1;
    anm.tint = 0xFF123456u;
    tint_background_for_bomb(c.duration, c.n, anm, c.colour);
    EXPECT_EQ(anm.tint, ANM_NEUTRAL_TINT);
    EXPECT_EQ(anm.tint_on, 0);
    ASSERT_TRUE(anm.tint_request);
    EXPECT_EQ(*anm.tint_request, c.want) << c.n;
    EXPECT_EQ(anm.keep_tint, 1);
  }
  AnmManager anm;
  tint_background_for_bomb(220, 80, anm, 0x80404040u);
  tint_background_for_bomb(220, 80, anm, 0x80000030u);
  EXPECT_EQ(*anm.tint_request, 0x80202038u);  // averaged, alpha 0x80 / 2 + 64

  // The Linnet deathbomb: its own ramp from frame 90 to 120, then no tint.
  Play play(7);
  Player& p = play.p();
  p.bombing = 1;
  p.bomb_kind = bomb_kind::WINDOW_UNFOCUSED;
  p.bomb_character = 3;
  p.bomb_duration = 230;
  for (const auto& [n, want] : {std::pair{90, std::optional<std::uint32_t>{0x80D02020u}},
                                std::pair{120, std::optional<std::uint32_t>{0x80F9F0F0u}},
                                std::pair{150, std::optional<std::uint32_t>{}}}) {
    AnmManager& m = play.w().state.anm;
    m.tint_request.reset();
    m.tint_on = 1;
    p.bomb_timer = Timer::at(n);
    prepare_player_frame(p, m, false);
    EXPECT_EQ(m.tint_request, want) << n;
    EXPECT_EQ(p.saved_tint_on, want ? 1 : 0) << n;
  }
}

TEST(PlayerShotsInPlay, BurstsLevelsAndTheFirstFrames) {
  Play play;
  Player& p = play.p();
  play.frames(19, SHOT);
  for (const PlayerShot& s : p.shots) EXPECT_EQ(s.shot_state, 0);  // no shots before stage frame 20
  play.frames(1, SHOT);
  play.frames(20, SHOT);
  std::size_t live = 0;
  for (const PlayerShot& s : p.shots) live += s.shot_state != 0;
  EXPECT_GT(live, 0u);
  // Power at or above every threshold spawns nothing (the folder's files
  // have a level for every power, so this one has its thresholds cut).
  auto low = std::make_shared<formats::ShtFile>(*p.sht);
  low->levels.resize(2);
  low->levels[0].value = 32;
  low->levels[1].value = 64;
  p.sht = low;
  for (PlayerShot& s : p.shots) s.shot_state = 0;
  p.run.power = 100.0f;
  play.frames(20, SHOT);
  for (const PlayerShot& s : p.shots) EXPECT_EQ(s.shot_state, 0);
  // Not holding the key: the burst stops after 20 frames.
  p.run.power = 0.0f;
  play.frames(1, SHOT);
  play.frames(25, 0);
  EXPECT_EQ(p.shot_timer.current, -1);
}

TEST(PlayerShotsInPlay, TheBeamHoldsItsSlotWhileTheSameRecordFires) {
  Play play(7);  // Linnet alone: option 0 carries the beam
  Player& p = play.p();
  auto beam_file = std::make_shared<formats::ShtFile>(*p.sht);
  formats::ShotRecord r;
  r.first = 3 | (1 << 16);  // three areas, beam slot 1
  r.size = {16, 16};
  r.spawn_mode = 4;
  r.move_type = 5;
  r.shot_kind = 4;
  r.damage = 1;
  r.sound = 0xFFFF;
  beam_file->levels = {formats::ShtLevel{{r}, 999}};
  p.sht = beam_file;
  p.sht_focus = beam_file;
  play.frames(20);
  play.frames(2, SHOT);
  const BeamSlot& slot = p.beam_slots[1];
  ASSERT_EQ(slot.active, 1u);
  EXPECT_EQ(slot.word, 999);
  const std::uint64_t shot = slot.shot;
  play.frames(8, SHOT);
  EXPECT_EQ(p.beam_slots[1].shot, shot);
  EXPECT_EQ(p.shots[shot].size[1], 448.0f);
  EXPECT_FLOAT_EQ(p.shots[shot].pos[1], p.options[0].option_pos[1] - 208.0f);
  std::size_t columns = 0;
  for (const DamageCircle& a : p.enemy_areas) columns += a.active && a.size[0] == 16.0f && a.size[1] == 448.0f;
  EXPECT_EQ(columns, 3u);
  // A focus change ends the beam: its shot gets interrupt 1 and the slot is cleared.
  play.frames(1, SHOT | 0x04);
  EXPECT_EQ(p.beam_slots[1].active, 0u);
  EXPECT_EQ(p.beam_slots[1].focus, 2);
}

}  // namespace
}  // namespace velk::core::bomb_tests
