#include <gtest/gtest.h>

#include <cmath>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/std.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"

#include "loaded_world.hpp"

namespace velk::core {
namespace {

// The synthetic folder, with the first stage's files also under the names
// of stage 4A and the Extra stage.
testing::Bytes archive_with_extra() {
  std::vector<testing::ArchiveMember> members;
  const std::vector<std::pair<std::string, std::string>> copies = {{"stage1.std", "stage8.std"}, {"stg1bg.anm", "stg8bg.anm"},
                                                                   {"ecldata1.ecl", "ecldata8.ecl"}, {"stg1enm.anm", "stg8enm.anm"},
                                                                   {"eff01.anm", "eff08.anm"},   {"stage1.std", "stage4a.std"},
                                                                   {"stg1bg.anm", "stg4abg.anm"}, {"ecldata1.ecl", "ecldata4a.ecl"},
                                                                   {"stg1enm.anm", "stg4aenm.anm"}, {"eff01.anm", "eff04a.anm"}};
  for (const auto& f : testing::game_data_files()) {
    const std::size_t at = members.size();
    members.push_back({f.name, f.bytes});
    for (auto& [from, to] : copies) {
      if (members[at].name == from) members.push_back({to, members[at].data});
    }
  }
  return testing::write_archive(members);
}

using Session = LoadedWorld;

LoadedWorld load(CoreOptions options) {
  return load_world({.options = std::move(options), .archive = archive_with_extra()});
}

FrameOutcome frame(World& w) {
  const FrameOutcome o = w.update_frame();
  w.draw_frame();
  w.end_frame();
  return o;
}

TEST(Session, DirectStartPlaysTheFirstStage) {
  CoreOptions o;
  o.stage = 0;
  o.seed = 7;
  Session s = load(o);
  ASSERT_TRUE(s.world);
  World& w = *s.world;
  for (int i = 0; i < 120; ++i) ASSERT_EQ(frame(w), FrameOutcome::Continue) << i;
  EXPECT_EQ(w.state.globals.current_scene, SCENE_PLAY);
  ASSERT_TRUE(w.state.game_manager && w.state.stage && w.state.player);
  EXPECT_FALSE(w.state.globals.stage_hold);
  EXPECT_GT(w.state.globals.game_frame, 60u);
  EXPECT_FALSE(w.state.stage->draw_records[0].empty());
}

TEST(Session, LogoThenTitle) {
  Session s = load({});
  ASSERT_TRUE(s.world);
  World& w = *s.world;
  for (int i = 0; i < 13; ++i) frame(w);
  EXPECT_EQ(w.state.globals.current_scene, SCENE_BOOT);
  for (int i = 0; i < 2; ++i) frame(w);
  EXPECT_EQ(w.state.globals.current_scene, SCENE_TITLE);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

// A World playing the first stage, past its loading wait.
Session playing(CoreOptions o = {}) {
  o.stage = 0;
  o.seed = 7;
  Session s = load(o);
  World& w = *s.world;
  for (int i = 0; i < 100 && (!w.state.game_manager || w.state.globals.stage_hold); ++i) frame(w);
  if (!w.state.game_manager || w.state.globals.stage_hold) ADD_FAILURE() << "the stage did not start";
  return s;
}

TEST(GameManagerRules, RoutesDropsAndQuotas) {
  struct Route {
    std::uint64_t stage;
    std::uint8_t shot;
    std::uint32_t flags;
    std::uint64_t next;
  };
  for (const Route r : {Route{0, 0, 0, 1}, Route{2, 0, 0, 4}, Route{2, 1, 0, 3}, Route{2, 10, 0, 4}, Route{2, 11, 0, 4},
                        Route{3, 0, 0, 5}, Route{4, 0, 0, 5}, Route{5, 0, 0, 6}, Route{5, 0, 1u << 11, 7}}) {
    EXPECT_EQ(next_story_stage(r.stage, r.shot, r.flags), r.next) << r.stage << " " << int(r.shot);
  }
  // Dropped frames among k = 1..12 at each recorded rate.
  auto kept = [](std::uint8_t rate) {
    int n = 0;
    for (int k = 1; k <= 12; ++k) n += replay_frame_dropped(rate, k) ? 0 : 1;
    return n;
  };
  EXPECT_EQ(kept(10), 4);   // one in three
  EXPECT_EQ(kept(25), 6);   // every other
  EXPECT_EQ(kept(35), 8);   // two in three
  EXPECT_EQ(kept(45), 10);  // five in six
  EXPECT_EQ(kept(60), 12);
  EXPECT_EQ(star_quota_for(8, 4), 10);
  EXPECT_EQ(star_quota_for(0, 4), 3000);
  EXPECT_EQ(star_quota_for(1, 0), 6500);
}

TEST(GameManagerStart, GeneratorDrawsOfRunStartsAndNextStages) {
  auto draws_of_start = [](bool new_run, std::uint32_t flags) {
    Session s = playing();
    World& w = *s.world;
    auto& g = w.state.globals;
    w.state.supervisor->end_scene(w);
    g.new_run = new_run;
    g.flags = flags;
    const std::uint32_t before = w.state.rng.draws;
    EXPECT_TRUE(start_game_session(w));
    return static_cast<std::int64_t>(w.state.rng.draws - before);
  };
  const std::int64_t run_start = draws_of_start(true, 0);
  const std::int64_t next_stage = draws_of_start(false, 0);
  const std::int64_t practice = draws_of_start(false, FLAG_STAGE_PRACTICE);
  // 62, 4, 4 and 8 in place of 8, and the two of the score file it writes.
  EXPECT_EQ(run_start - next_stage, 72);
  EXPECT_EQ(practice - run_start, 4);     // the practice power's draws
}

TEST(GameManagerStart, LoadingWaitLastsItsFrames) {
  CoreOptions o;
  o.stage = 0;
  Session s = load(o);
  World& w = *s.world;
  auto& g = w.state.globals;
  frame(w);  // the direct start
  const GameManager& gm = *w.state.game_manager;
  EXPECT_EQ(gm.load_frames, std::max(31, gm.load_frames));
  EXPECT_EQ(gm.title_frame, gm.load_frames + 1 - 28);
  EXPECT_TRUE(g.stage_hold);
  int frames = 1;
  while (g.stage_hold && frames < 200) {
    frame(w);
    ++frames;
  }
  EXPECT_EQ(frames, gm.load_frames);  // the frame of the start counts as the first
  EXPECT_EQ(g.stage_hold_steps, 0);
  EXPECT_EQ(w.state.wait_frames, 60u);
}

TEST(GameManagerFrame, SlowDownPauseAndScoreCap) {
  Session s = playing();
  World& w = *s.world;
  auto& g = w.state.globals;
  g.config_record[37] = 1;
  w.state.bullets->live_count = 400;
  g.slow_counter = 0;
  int slow = 0;
  for (int i = 0; i < 9; ++i) slow += GameManager::calc(w) == TaskStatus::StopChain ? 1 : 0;
  EXPECT_EQ(slow, 3);
  w.state.bullets->live_count = 100;
  GameManager::calc(w);
  EXPECT_EQ(g.slow_counter, 0);

  // A pause on a slow frame is refused; on the next one it is taken.
  g.skip_frame = true;
  w.state.input_prev = 0;
  w.state.input = 0x8;
  GameManager::calc(w);
  EXPECT_FALSE(g.pause_menu);
  g.skip_frame = false;
  g.config_record[37] = 0;
  const std::uint16_t seed = w.state.rng.state;
  EXPECT_EQ(GameManager::calc(w), TaskStatus::StopChain);
  EXPECT_TRUE(g.pause_menu);
  EXPECT_EQ(w.state.rng.state, seed);  // only the counters moved
  EXPECT_EQ(w.state.player->run.run_counters[RUN_COUNTER_PAUSES], 1u);

  w.state.player->run.score = 2'000'000'000;
  w.state.supervisor->end_scene(w);
  EXPECT_EQ(g.run_state.score, SCORE_MAX);
  EXPECT_EQ(g.run_state.shown_score, SCORE_MAX);
}

// The run's progress counts the frames in which the stage ran: not the
// loading wait, paused frames, the continue menu or frames slow mode skips;
// the run record keeps it past the session's end.
TEST(GameManagerFrame, ProgressCountsOnlyTheFramesTheStageRan) {
  Session s = playing();
  World& w = *s.world;
  auto& g = w.state.globals;
  auto progress = [&] { return w.state.player->run.run_counters[RUN_COUNTER_PROGRESS]; };
  EXPECT_EQ(progress(), 0u) << "the loading wait is no progress";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GameManager::calc(w), TaskStatus::Next);
  EXPECT_EQ(progress(), 5u);

  g.pause_menu = 1;
  for (int i = 0; i < 3; ++i) GameManager::calc(w);
  g.pause_menu = 0;
  g.continue_menu = true;
  for (int i = 0; i < 3; ++i) GameManager::calc(w);
  g.continue_menu = false;
  EXPECT_EQ(progress(), 5u);

  // With 400 bullets slow mode skips every third frame.
  g.config_record[37] = 1;
  w.state.bullets->live_count = 400;
  g.slow_counter = 0;
  int ran = 0;
  for (int i = 0; i < 9; ++i) ran += GameManager::calc(w) == TaskStatus::Next ? 1 : 0;
  EXPECT_EQ(ran, 6);
  EXPECT_EQ(progress(), 11u);

  w.state.supervisor->end_scene(w);
  EXPECT_EQ(g.run_state.run_counters[RUN_COUNTER_PROGRESS], 11u);
}

TEST(GameManagerFrame, DemoFadesAndEnds) {
  Session s = playing();
  World& w = *s.world;
  auto& g = w.state.globals;
  g.flags |= FLAG_DEMO;
  g.demo_index = 1;
  g.demo_frames = 4799;
  w.state.input = w.state.input_prev = 0;
  w.state.sound.music_mode = MUSIC_STREAMED;
  GameManager::calc(w);
  EXPECT_EQ(w.state.sound.fade_request, (FadeRequest{1, 3}));
  g.demo_frames = 4919;
  EXPECT_EQ(GameManager::calc(w), TaskStatus::StopChain);
  EXPECT_EQ(g.next_scene, SCENE_TITLE);
}

TEST(GameManagerFrame, StageClearRoutesAndHolds) {
  Session s = playing();
  World& w = *s.world;
  auto& g = w.state.globals;
  g.shot_type = 1;
  g.stage_index = 2;
  g.flags = (g.flags & ~(3u << 5)) | (2u << 5);
  GameManager::calc(w);
  EXPECT_EQ(g.next_scene, SCENE_NEXT_STAGE);
  EXPECT_EQ(g.stage_index, 3u);  // 4A for shot type 1
  EXPECT_TRUE(g.stage_hold);
  EXPECT_EQ((g.flags >> 5) & 3u, 3u);
  EXPECT_NE(g.all_clears[1][1] & (1u << 2), 0u);
  frame(w);  // scene 3 passes on to 2 at once, with a new session
  EXPECT_EQ(g.current_scene, SCENE_PLAY);
  EXPECT_TRUE(g.stage_hold);
  EXPECT_EQ((g.flags >> 5) & 3u, 1u);  // the clear carried into the next session
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(Session, TitleToTheFirstStageThroughAStandInMenu) {
  Session s = load({});
  World& w = *s.world;
  // The main menu's stand-in: a shot press starts a new run on stage 1.
  w.task_code[TaskKind::FrontEnd].calc = [](World& world, TaskKey, std::uint8_t) {
    auto& g = world.state.globals;
    if ((world.state.input & 0x1) != 0 && (world.state.input_prev & 0x1) == 0 && g.current_scene == SCENE_TITLE) {
      g.stage_index = 0;
      g.difficulty = 1;
      g.shot_type = 0;
      g.flags = 0;
      g.new_run = true;
      g.next_scene = SCENE_PLAY;
    }
    return TaskStatus::Next;
  };
  s.host->hold(0, 40);
  s.host->hold(0x1, 1);
  s.host->hold(0, 1);
  std::vector<std::int32_t> scenes;
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(frame(w), FrameOutcome::Continue);
    if (scenes.empty() || scenes.back() != w.state.globals.current_scene) scenes.push_back(w.state.globals.current_scene);
  }
  EXPECT_EQ(scenes, (std::vector<std::int32_t>{SCENE_BOOT, SCENE_TITLE, SCENE_PLAY}));
  EXPECT_GT(w.state.globals.game_frame, 50u);
  EXPECT_FALSE(w.state.stage->draw_records[0].empty());
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(GameManagerStart, AnExtraRunStartsWithItsOwnValues) {
  CoreOptions o;
  o.stage = 8;
  Session s = load(o);
  World& w = *s.world;
  frame(w);
  ASSERT_TRUE(w.state.player);
  const RunState& run = w.state.player->run;
  EXPECT_EQ(w.state.globals.difficulty, 4);
  EXPECT_EQ(run.lives, 2.0f);
  EXPECT_EQ(run.time_count, 6);
  EXPECT_EQ(run.next_extend, 200);
  EXPECT_EQ(run.point_value, 300000);
  EXPECT_EQ(run.star_quota, 10);
}

TEST(GameManagerEnd, PlayTimeAndMusicSlots) {
  Session s = playing();
  World& w = *s.world;
  auto& g = w.state.globals;
  // The session's time joins the play time, carried in 64 bits.
  g.score.play_status.game_time = {1000, 59, 59, 999};
  g.play_timer = 0;
  s.host->game_clock = 3'600'001;
  w.state.supervisor->end_scene(w);
  EXPECT_EQ(g.score.play_status.game_time, (std::array<std::uint32_t, 4>{1002, 0, 0, 0}));
  EXPECT_FALSE(g.play_timer);

  // A music name that starts with a space keeps its slot's name; an empty one is stored.
  auto file = std::make_shared<formats::StdFile>();
  file->music_names = {"a.mid", " b.mid", "", "d.mid"};
  w.state.stage.emplace(Stage::create(0, file));
  w.state.sound.music_mode = MUSIC_STREAMED;
  w.state.sound.music_slots = {std::string("old0"), std::string("old1"), std::string("old2"), std::nullopt};
  g.flags = 0;
  stage_bgm_slots(w);
  EXPECT_EQ(w.state.sound.music_slots[0], "a.mid");
  EXPECT_EQ(w.state.sound.music_slots[1], "old1");
  EXPECT_EQ(w.state.sound.music_slots[2], "");
  EXPECT_EQ(w.state.sound.music_slots[3], "d.mid");
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(GameManagerStart, SetsTheRecordsOthersRead) {
  Session s = playing();
  World& w = *s.world;
  auto& g = w.state.globals;
  w.state.supervisor->end_scene(w);
  g.player_options[0] = 0x5a;
  g.player_options[15] = 0xa5;
  g.new_run = true;
  w.state.ascii_layer.gauge_state = 0;
  // The effect task registers right after the enemy manager's two random
  // choices: note the generator's count there.
  std::optional<std::uint32_t> at_effects;
  auto& effects_code = w.task_code[TaskKind::EffectManager].on_register;
  effects_code = [&at_effects, inner = effects_code](World& world, TaskKey key, Chain chain) {
    if (!at_effects) at_effects = world.state.rng.draws;
    return inner(world, key, chain);
  };
  GameRng probe = w.state.rng;
  const std::uint32_t before = w.state.rng.draws;
  ASSERT_TRUE(start_game_session(w));
  ASSERT_TRUE(w.state.player && w.state.enemies && at_effects);
  EXPECT_EQ(w.state.player->option_bytes[0], 0x5a);
  EXPECT_EQ(w.state.player->option_bytes[15], 0xa5);
  EXPECT_EQ(w.state.ascii_layer.gauge_state, 1);
  ASSERT_GE(*at_effects - before, 2u);
  for (std::uint32_t i = before; i + 2 < *at_effects; ++i) (void)probe.next_u16();
  const std::uint16_t first = probe.next_u16();
  const std::uint16_t second = probe.next_u16();
  EXPECT_EQ(w.state.enemies->kill_count, first % 3);
  EXPECT_EQ(w.state.enemies->drop_cursor, second % 8);

  // The stage follows the player's background flag with interrupts 1 and 2.
  for (int i = 0; i < 100 && g.stage_hold; ++i) frame(w);
  ASSERT_TRUE(w.state.stage);
  w.state.player->background_flag = 1;
  frame(w);
  EXPECT_TRUE(w.state.stage->player_flag);
  w.state.player->background_flag = 0;
  frame(w);
  EXPECT_FALSE(w.state.stage->player_flag);
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

// The stage's 3-D effects in a playing frame: the stage places them in its
// records and its emitter draws them, a plain one where the effect pass would
// and a placed one at its projected point.
TEST(StageEffects, PlacedByTheStageAndDrawnByItsEmitter) {
  Session s = playing();
  World& w = *s.world;
  ASSERT_TRUE(w.state.stage && w.state.player);
  Stage& stage = *w.state.stage;
  stage.detail = 2;
  (void)w.update_frame();
  EffectManager& fx = w.state.effects;
  const std::uint16_t plain = 600, placed = 601;
  for (const std::uint16_t i : {plain, placed}) {
    Effect& e = fx.effects[i];
    e.alive = 1;
    e.vm = w.state.player->vm;  // a drawable sprite of slot 5
    e.vm.position2 = {};
    fx.draw_lists[effect_motion::PARTICLE].push(i);
  }
  fx.effects[plain].kind = 4;
  fx.effects[plain].pos = {100, 120, 0};
  fx.effects[placed].kind = 51;
  const StageCamera cam = stage.camera();
  for (int k = 0; k < 3; ++k) fx.effects[placed].pos[k] = cam.eye[k] + stage.facing[k] * 400.0f;
  w.draw_frame();

  std::vector<stage_draw::EffectSprite> found_records;
  for (const StageDrawRecord& r : stage.draw_records[1]) {
    if (const auto* e = std::get_if<stage_draw::EffectSprite>(&r.value)) found_records.push_back(*e);
  }
  const auto& records = found_records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].effect, plain);
  EXPECT_EQ(records[0].form, 0);
  EXPECT_EQ(records[1].effect, placed);
  EXPECT_EQ(records[1].form, 1);
  EXPECT_GE(records[1].depth, 0.0f);
  EXPECT_LE(records[1].depth, 1.0f);

  // Replaying the list draws both: compare with the list without them.
  auto sprites_of = [&w]() {
    output::DrawList list;
    emit_frame(w, {TaskKind::Stage, 0}, 1, list);
    std::vector<output::SpriteVerts> out;
    for (const auto& c : list.commands) {
      if (const auto* v = std::get_if<output::SpriteVerts>(&c)) out.push_back(*v);
    }
    return out;
  };
  const auto with = sprites_of();
  std::erase_if(stage.draw_records[1], [](const StageDrawRecord& r) { return r.tag() == 13; });
  const auto without = sprites_of();
  ASSERT_EQ(with.size(), without.size() + 2);
  // The placed one is centred on its projected point.
  const auto centre_x = [](const output::SpriteVerts& v) {
    float x = 0;
    for (const auto& p : v.vertices) x += (p.x + 1.0f) * 320.0f / 4.0f;
    return x;
  };
  bool found = false;
  for (const auto& v : with) found = found || std::fabs(centre_x(v) - records[1].point[0]) < 2.0f;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace velk::core
