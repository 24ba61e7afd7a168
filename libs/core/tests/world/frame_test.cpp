/*
 * Drives a test World through its frame calls: update_frame for the calc side, draw_frame for the
 * draw list, end_frame for Present, and reset_to_title for the return to the start. Callbacks put
 * into the task table count or log what the World runs, and the draw list shows what a frame would
 * output. Many tests write a frame counter or skip count straight into the state to reach an edge
 * without running the frames before it. The tests also fix which work a call does itself and which
 * it leaves to the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velk/base/log.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::ArchiveMember;
using testing::Bytes;
using testing::make_test_world;

// The smallest PNG whose header gives a size: signature, IHDR length and name,
// width and height.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    // PNG stores its sizes with the high byte first: 640 is 0x00000280 and becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return b;
}

// The good pictures carry PNG bytes under .jpg names, and broken.jpg is three bytes from which no
// size can be read.
testing::TestWorld world_with_pictures() {
  testing::TestWorldSetup setup;
  setup.files = {ArchiveMember{"info00.jpg", png_header(640, 480)}, ArchiveMember{"info01.jpg", png_header(640, 480)},
                 ArchiveMember{"broken.jpg", Bytes{1, 2, 3}}};
  return make_test_world(std::move(setup));
}

// Counts the calc walks through a Supervisor calc callback.
struct ChainSpy {
  int calcs = 0;
  int draws = 0;
  // Both callbacks capture this, so the spy must stay in place and alive for as long as the World
  // runs frames. Clearing on_register first keeps the Supervisor's own registration code from
  // running, which leaves the chains with just the counting entries. A failed ASSERT leaves only
  // this function, not the test that called it.
  void install(World& w) {
    w.task_code[TaskKind::Supervisor].on_register = nullptr;
    w.task_code[TaskKind::Supervisor].calc = [this](World&, TaskKey, std::uint8_t) {
      ++calcs;
      return TaskStatus::Next;
    };
    w.task_code[TaskKind::Supervisor].draw = [this](World&, TaskKey, std::uint8_t) {
      ++draws;
      return TaskStatus::Next;
    };
    ASSERT_TRUE(w.register_task(Chain::Calc, 0, 0, TaskKind::Supervisor));
    ASSERT_TRUE(w.register_task(Chain::Draw, 0, 0, TaskKind::Supervisor));
  }
};

// Returns what was logged since the last call and empties the store. The hook is set on each call,
// so a test calls this once beforehand, both to start collecting and to drop older records.
// Records of all levels are kept, as the hook ignores the level.
std::vector<std::string> warnings() {
  static std::vector<std::string> seen;
  base::log::set_record_hook([](base::log::Level, std::string_view target, std::string_view message) {
    seen.push_back(std::string(target) + " " + std::string(message));
  });
  return std::exchange(seen, {});
}

TEST(InfoPictures, StandInForTheGameAndSkipUnreadableOnes) {
  auto t = world_with_pictures();
  ChainSpy spy;
  spy.install(*t);
  warnings();
  t->state.info_pictures = {"missing.jpg", "broken.jpg", "info00.jpg", "info01.jpg"};

  // One call goes past both unreadable pictures, logging one record for each, and shows the third.
  // The calc chain does not run meanwhile, though the World's frame count still rises.
  EXPECT_EQ(t->update_frame(), FrameOutcome::Continue);
  const auto seen = warnings();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with("velk_core::menu missing.jpg: ")) << seen[0];
  EXPECT_TRUE(seen[1].starts_with("velk_core::menu broken.jpg: ")) << seen[1];
  EXPECT_EQ(t->state.info_picture_active, 1u);
  EXPECT_EQ(t->state.info_picture_frame, 1);  // its first frame was shown in the same call
  EXPECT_EQ(t->state.frame, 1u);
  EXPECT_EQ(spy.calcs, 0);
  // Tells the pictures apart by the name on the texture slot, because the second one reuses the
  // slot and so the id alone would not show the change.
  auto name_of_shown = [&] { return *t->draw_list.slots.at(t->state.info_picture_texture).name; };
  EXPECT_EQ(name_of_shown(), "info00.jpg");

  // The second picture starts in the call in which the first passes frame 5999.
  t->state.info_picture_frame = 6000;
  t->update_frame();
  EXPECT_EQ(t->state.info_picture_active, 1u);
  EXPECT_EQ(t->state.info_picture_frame, 1);
  EXPECT_EQ(name_of_shown(), "info01.jpg");  // in the slot the first one freed
  EXPECT_TRUE(t->state.info_pictures.empty());

  // After the last one the game goes on in the same call.
  t->state.info_picture_frame = 6000;
  t->update_frame();
  EXPECT_EQ(t->state.info_picture_active, 0u);
  EXPECT_EQ(spy.calcs, 1);
  // Three updates, three frames: the two that showed a picture count like the one that ran the
  // calc chain.
  EXPECT_EQ(t->state.frame, 3u);
}

// A skip needs one of the bits 0x0001, 0x0002 or 0x1000 that was not held when the pictures were
// queued, on a frame from 180 to 5979. It moves the counter to 5980, where the fade-out starts,
// and the same call then counts on to 5981. At 179 the press has no effect and the counter just
// goes to 180.
TEST(InfoPictures, SkipPressWindow) {
  struct Case {
    std::uint16_t held_when_queued;
    std::uint16_t input;
    std::int32_t frame;
    std::int32_t next_frame;
  };
  const Case cases[] = {
      {0, 0x0001, 179, 180},        // too early
      {0, 0x0001, 180, 5981},       // jumps to the fade-out
      {0, 0x1000, 5979, 5981},
      {0, 0x0001, 5980, 5981},      // already fading: nothing more
      {0x0001, 0x0001, 500, 501},   // held since the pictures were queued
      {0x0001, 0x0002, 500, 5981},  // another of the three bits
      {0x0001, 0x0003, 500, 5981},
      {0, 0x0004, 500, 501},        // not a skip bit
  };
  for (const Case& c : cases) {
    auto t = world_with_pictures();
    t->state.info_pictures = {"info00.jpg"};
    t->state.info_picture_input = c.held_when_queued;
    t->update_frame();
    // Set only after the first update, because starting a picture puts its frame counter back to
    // the beginning.
    t->state.info_picture_frame = c.frame;
    t.host->hold(c.input);
    t->update_frame();
    EXPECT_EQ(t->state.info_picture_frame, c.next_frame) << c.input << " at " << c.frame;
    // The frame to draw is the value from before the advance or the jump, so a skip at 180 still
    // draws frame 180.
    EXPECT_EQ(t->state.info_picture_draw_frame, c.frame);
  }
}

TEST(InfoPictures, FadeRectangleAtTheEnds) {
  auto t = world_with_pictures();
  t->state.info_pictures = {"info00.jpg"};
  t->state.globals.current_scene = 1;  // past the blank frames
  t->update_frame();
  // The alphas fit a linear fade over 20 frames, rounded down. Fading in, frame 19 gives 255 * 1 /
  // 20 = 12; fading out, frame 5999 gives 255 * 19 / 20 = 242. From 20 to 5979 there is no
  // rectangle, whereas frame 5980 does push one, with alpha 0.
  const std::pair<std::int32_t, std::optional<std::uint8_t>> cases[] = {
      {0, 255}, {19, 12}, {20, std::nullopt}, {5979, std::nullopt}, {5980, 0}, {5999, 242}};
  for (const auto& [f, alpha] : cases) {
    // Drawing reads this field and not the running counter, so the test can pick a frame without
    // an update.
    t->state.info_picture_draw_frame = f;
    t->draw_list.commands.clear();
    t->draw_frame();
    const auto& cmds = t->draw_list.commands;
    ASSERT_EQ(cmds.size(), alpha ? 3u : 2u) << f;
    EXPECT_EQ(std::get<output::Viewport>(cmds[0]).rect, output::FULL_SCREEN);
    EXPECT_EQ(std::get<output::BlitTexture>(cmds[1]).texture, t->state.info_picture_texture);
    if (alpha) {
      const auto& fill = std::get<output::FillRect>(cmds[2]);
      EXPECT_EQ(std::tuple(fill.x, fill.y, fill.w, fill.h), std::tuple(0.0f, 0.0f, 639.0f, 479.0f));
      EXPECT_EQ(fill.colour, (output::Rgba8{0, 0, 0, *alpha})) << f;
    }
  }
}

// StopChain ends the walk of the chain but not the game, so it comes out as Continue just like
// Next. The second update gives the same outcome, which shows that Quit and ResetToTitle leave the
// task registered, and the frame count rises in each case.
TEST(FrameDrivers, UpdateFrameReturnsTheCalcChainsResult) {
  const std::pair<TaskStatus, FrameOutcome> cases[] = {{TaskStatus::Next, FrameOutcome::Continue},
                                                       {TaskStatus::StopChain, FrameOutcome::Continue},
                                                       {TaskStatus::Quit, FrameOutcome::Quit},
                                                       {TaskStatus::ResetToTitle, FrameOutcome::ResetToTitle}};
  for (const auto& [status, outcome] : cases) {
    auto t = make_test_world();
    t->task_code[TaskKind::Hud].calc = [s = status](World&, TaskKey, std::uint8_t) { return s; };
    ASSERT_TRUE(t->register_task(Chain::Calc, 15, 0, TaskKind::Hud));
    EXPECT_EQ(t->update_frame(), outcome);
    EXPECT_EQ(t->update_frame(), outcome);
    EXPECT_EQ(t->state.frame, 2u);
  }
}

// Which of `calls` draws ran the draw chain, from a fresh World whose scene
// has not started: the first two draws are blank.
std::vector<int> chain_draws(std::uint8_t frame_skip, int calls, std::vector<bool>* blanks = nullptr) {
  auto t = make_test_world();
  t->state.globals.config.frame_skip = frame_skip;
  ChainSpy spy;
  spy.install(*t);
  std::vector<int> ran;
  for (int i = 1; i <= calls; ++i) {
    const int before = spy.draws;
    t->draw_list.commands.clear();
    t->draw_frame();
    if (spy.draws != before) ran.push_back(i);
    if (blanks) {
      const auto& c = t->draw_list.commands;
      blanks->push_back(c.size() == 2 && std::holds_alternative<output::Viewport>(c[0]) &&
                        std::get<output::Clear>(c[1]).colour == output::Rgba8{0, 0, 0, 255});
    }
  }
  return ran;
}

// The expected lists fit a count that starts at -4, gains one on each draw after the blank ones,
// runs the chain on reaching frame_skip and then returns to 0. With frame_skip 2, calls 3 to 8
// count -3, -2, -1, 0, 1, 2, so the chain first runs on call 8 and then on every second call.
TEST(FrameDrivers, BlankFramesThenTheDrawChainEveryFrameSkipCalls) {
  std::vector<bool> blanks;
  EXPECT_EQ(chain_draws(1, 10, &blanks), (std::vector<int>{7, 8, 9, 10}));  // the fifth normal draw
  EXPECT_EQ(blanks, (std::vector<bool>{true, true, false, false, false, false, false, false, false, false}));
  EXPECT_EQ(chain_draws(0, 10), (std::vector<int>{6, 7, 8, 9, 10}));
  EXPECT_EQ(chain_draws(2, 12), (std::vector<int>{8, 10, 12}));
}

TEST(FrameDrivers, BlankFramesWaitForTheSceneToBeZero) {
  auto t = make_test_world();
  t->state.globals.current_scene = 1;
  t->draw_frame();
  // In a scene other than 0 the two blank frames stay owed, and the call counts as a normal draw
  // instead, taking the skip count from -4 to -3.
  EXPECT_EQ(t->state.blank_frames, 2);
  EXPECT_EQ(t->state.draw_skip_count, -3);
}

TEST(FrameDrivers, EndFramePresentsAndResetsTheDrawState) {
  auto t = make_test_world();
  // Moves both settings off their defaults, so that the checks after end_frame can see them put
  // back.
  t->draw_list.push_viewport(output::ScreenRect{32, 16, 384, 448});
  t->draw_list.depth_test = 1;
  t->end_frame();
  EXPECT_EQ(t.frames->presents, 1u);
  EXPECT_EQ(t->draw_list.viewport, output::FULL_SCREEN);
  EXPECT_EQ(t->draw_list.depth_test, 0);
  EXPECT_TRUE(t->draw_list.commands.empty());

  // With the output suppressed nothing is pushed, Present included.
  t->draw_list.capture_off = true;
  t->end_frame();
  EXPECT_EQ(t.frames->presents, 1u);
}

// An audio sink that writes the commands it gets into the shared log.
struct LoggedAudio : testing::RecordingAudioSink {
  std::vector<std::string>* log;
  explicit LoggedAudio(std::vector<std::string>* l) : log(l) {}
  void command(output::AudioCommand cmd) override {
    std::string name = "audio ?";
    if (const auto* m = std::get_if<output::MidiCommand>(&cmd)) {
      if (std::holds_alternative<output::MidiStop>(*m)) name = "audio midi stop";
      if (std::holds_alternative<output::MidiReset>(*m)) name = "audio midi reset";
    } else if (const auto* b = std::get_if<output::BgmCommand>(&cmd)) {
      if (std::holds_alternative<output::StopBgm>(*b)) name = "audio stop";
      if (std::holds_alternative<output::UnloadBgm>(*b)) name = "audio unload";
    }
    log->push_back(name);
  }
};

// The host, the audio sink and the task callbacks share one log, and the whole sequence is
// compared at once. Before the reset, nearly every field checked later is given a value that
// differs from the expected one, so a step that is left out shows up.
TEST(FrameDrivers, ResetToTitleRunsItsStepsInOrder) {
  std::vector<std::string> log;
  auto t = make_test_world();
  World& w = *t;
  t.host->log = &log;
  w.audio_sink = std::make_unique<LoggedAudio>(&log);
  for (TaskKind k : {TaskKind::Player, TaskKind::Hud, TaskKind::Supervisor}) {
    w.task_code[k].on_remove = [&log](World&, TaskKey key, Chain c, std::uint8_t) {
      log.push_back("remove " + std::to_string(static_cast<int>(key.kind)) + (c == Chain::Calc ? " calc" : " draw"));
    };
    w.task_code[k].on_register = [&log](World&, TaskKey key, Chain c) -> Expected<void, TaskError> {
      log.push_back("register " + std::to_string(static_cast<int>(key.kind)) + (c == Chain::Calc ? " calc" : " draw"));
      return {};
    };
  }
  w.task_code[TaskKind::Hud].on_register = nullptr;
  // Registered before the Player but with the higher priority number, 15 against 9, so the removal
  // log shows chain order rather than order of registration.
  ASSERT_TRUE(w.register_task(Chain::Calc, 15, 0, TaskKind::Hud));
  ASSERT_TRUE(w.register_task(Chain::Draw, 17, 0, TaskKind::Hud));
  w.task_code[TaskKind::Player].on_register = nullptr;
  ASSERT_TRUE(w.register_task(Chain::Calc, 9, 0, TaskKind::Player));

  WorldState& s = w.state;
  const output::TextureId tex = w.draw_list.register_rgba(1, 1, output::SlotKind::AnmTexture, nullptr, nullptr);
  // The animation slot holds the texture, so the reset has to free the draw list's slot along with
  // it.
  s.anm.slots[7].emplace().textures = {tex};
  s.anm.speed_restored = 1;
  s.anm.speed = 0.5f;
  s.front_end = Box<MainMenu>(std::make_unique<MainMenu>());
  s.ascii.emplace();
  s.anm_viewer.emplace();
  s.sound.music_mode = MUSIC_MIDI;
  s.sound.midi_ready = true;
  s.info_pictures = {"info00.jpg"};
  s.info_picture_active = 1;
  s.text_list.resize(3);
  s.text_colour = 0;
  s.draw_skip_count = 5;
  s.blank_frames = 0;
  s.globals.current_scene = 2;
  s.globals.next_scene = 7;
  // The generator's state has 16 bits, so only the low half of the clock arrives as the seed:
  // 0x4321.
  t.host->wall_clock = 0xAAAA4321;
  s.globals.config_dirty = true;
  w.play_frames = 1;  // a frame of play since the load: the reset saves the score
  // Drops the lines written during the setup, so the comparison starts with the reset itself.
  log.clear();

  ASSERT_TRUE(w.reset_to_title());
  EXPECT_EQ(log, (std::vector<std::string>{"game_clock", "write score.dat",  // the score file's write
                                           "remove 6 calc", "remove 10 calc",  // calc entries in chain order
                                           "audio midi stop", "audio unload", "audio midi reset",
                                           "wall_clock",  // the seed
                                           "game_clock",  // the score file read back
                                           "register 0 calc"}));
  EXPECT_EQ(s.rng.state, 0x4321);
  EXPECT_EQ(s.front_end.index(), 0u);
  EXPECT_FALSE(s.ascii || s.anm_viewer);
  EXPECT_FALSE(s.anm.slots[7]);
  EXPECT_EQ(w.draw_list.slots[tex].kind, output::SlotKind::Free);
  EXPECT_EQ(s.anm.speed, 1.0f);
  // The speed returns to 1, while this flag keeps the value it had before the reset.
  EXPECT_EQ(s.anm.speed_restored, 1);
  EXPECT_TRUE(s.info_pictures.empty());
  EXPECT_EQ(s.info_picture_active, 0u);
  EXPECT_TRUE(s.text_list.empty());
  EXPECT_EQ(s.text_colour, 0xFFFFFFFFu);
  // With these two values the next draws start over: two blank frames, then the run-up from -4
  // before the draw chain runs again.
  EXPECT_EQ(s.draw_skip_count, -4);
  EXPECT_EQ(s.blank_frames, 2);
  EXPECT_EQ(s.globals.current_scene, 0);
  EXPECT_EQ(s.globals.next_scene, 0);
  // The record was read back from the bytes it wrote.
  EXPECT_TRUE(t.host->saves.contains("score.dat"));
  EXPECT_TRUE(s.globals.score_valid);
  EXPECT_TRUE(s.supervisor);
  EXPECT_TRUE(s.tasks.removed_tasks.empty());
  // The new Supervisor brings three draw entries, while the Player and Hud entries are gone from
  // both chains.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> draws;
  for (const auto& e : s.tasks.draw_chain) draws.emplace_back(e.priority, e.phase);
  EXPECT_EQ(draws, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0, 0}, {2, 2}, {16, 16}}));
  ASSERT_EQ(s.tasks.calc_chain.size(), 1u);
  EXPECT_EQ(s.tasks.calc_chain[0].kind, TaskKind::Supervisor);
}

TEST(FrameDrivers, ResetToTitleHandsUpTheSupervisorsError) {
  testing::TestWorldSetup setup;
  setup.options.seed = 77;
  auto t = make_test_world(std::move(setup));
  t->task_code[TaskKind::Supervisor].on_register = [](World&, TaskKey, Chain) -> Expected<void, TaskError> {
    return fail(TaskError{"anm00.anm: not found"});
  };
  // Differs from the setting 77, so the check below proves that the seeding came before the
  // registration that failed.
  t->state.rng.state = 5;
  auto r = t->reset_to_title();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "anm00.anm: not found");
  EXPECT_EQ(t->state.rng.state, 77);  // the seed setting
  // The registration stopped at the first error, whose entry stays.
  EXPECT_EQ(t->state.tasks.calc_chain.size(), 1u);
  EXPECT_TRUE(t->state.tasks.draw_chain.empty());
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(FrameDrivers, TheEmitterFillsTheWorldsListAfterEachDrawCallback) {
  auto t = testing::make_test_world();
  // A scene other than 0 passes over the blank frames, and a skip count of 0 saves the run-up from
  // -4, so the first draw_frame already runs the chain.
  t->state.globals.current_scene = 1;
  t->state.draw_skip_count = 0;
  std::vector<std::size_t> seen;
  t->task_code.emit = [&seen](const World& w, TaskKey, std::uint8_t phase, output::DrawList& list) {
    // The World's own list is the stand-in that records nothing meanwhile.
    EXPECT_TRUE(w.draw_list.capture_off);
    seen.push_back(list.commands.size());
    list.push(output::SetState{phase});
  };
  ASSERT_TRUE(t->register_task(Chain::Draw, 3, 7, TaskKind::FrontEnd));
  ASSERT_TRUE(t->register_task(Chain::Draw, 5, 8, TaskKind::GameManager));
  t->draw_frame();
  // The second callback finds the first one's command already there, so both fill one list in
  // priority order: phase 7 at priority 3, then phase 8 at priority 5.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(t->draw_list.commands.size(), 2u);
  EXPECT_EQ(std::get<output::SetState>(t->draw_list.commands[1]).depth_test, 8);
  EXPECT_FALSE(t->draw_list.capture_off);

  // With the pass off the emitter gets no further call, and the number of recorded sizes stays at
  // two.
  t->emit_pass = false;
  t->draw_frame();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace velk::core
