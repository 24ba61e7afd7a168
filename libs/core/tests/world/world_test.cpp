/*
 * Tests the world as the owner of the game state: starting values, copying, teardown, manager
 * lookup, effect tasks and input polling. Managers are optional records, absent until emplaced. A
 * copy made by clone or assign gets its own records but shares the loaded scripts through counted
 * handles, so the tests count the owners, change one side and check that the other stays as it
 * was. Box is tested on its own for building a record in place.
 */
#include <gtest/gtest.h>

#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/sys.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/std.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::make_test_world;
using testing::tracked_handle;

TEST(World, StartsWithTheInitialValuesAndASeededGenerator) {
  auto t = make_test_world();
  const WorldState& s = t->state;
  EXPECT_FALSE(s.player || s.bullets || s.enemies || s.stage || s.hud || s.spell_banner || s.dialogue_box ||
               s.game_manager || s.supervisor || s.ascii || s.anm_viewer || s.saved_hud);
  // The front end is a variant, and a new world holds its first alternative.
  EXPECT_EQ(s.front_end.index(), 0u);
  EXPECT_TRUE(s.tasks.calc_chain.empty() && s.tasks.draw_chain.empty() && s.tasks.removed_tasks.empty());
  EXPECT_EQ(s.frame, 0u);
  EXPECT_EQ(s.draw_skip_count, -4);
  EXPECT_EQ(s.blank_frames, 2);
  EXPECT_EQ(s.globals.pending_scene, -2);
  EXPECT_EQ(s.globals.difficulty, 1);
  EXPECT_EQ(s.globals.demo_index, 3);
  EXPECT_TRUE(s.globals.new_run && s.globals.fast_forward_enabled && t->emit_pass);
  EXPECT_EQ(s.globals.no_continue_clears, all_clear_masks(1));
  EXPECT_EQ(s.globals.all_clears, all_clear_masks(1));
  EXPECT_EQ(s.text_colour, 0xFFFFFFFFu);
  EXPECT_EQ(s.anm.tint, ANM_NEUTRAL_TINT);
  EXPECT_EQ(s.globals.spell_flags.size(), 222u);
  EXPECT_EQ(s.ascii_layer.popups.size(), 723u);
  EXPECT_EQ(s.ascii_layer.ring.size(), 128u);
  // Without a seed setting the generator takes the low half of the wall clock.
  EXPECT_EQ(s.rng.state, 0x5678);
  EXPECT_EQ(s.rng.draws, 0u);
  EXPECT_FALSE(s.rng.call_sites);

  testing::TestWorldSetup seeded;
  // A seed given in the options takes the place of the clock value.
  seeded.options.seed = 0xBEEF;
  EXPECT_EQ(make_test_world(std::move(seeded))->state.rng.state, 0xBEEF);
}

// A state with every kind of shared read-only handle in it.
struct SharedHandles {
  SharedAnmScript anm = tracked_handle<AnmScript>();
  std::shared_ptr<const BulletShared> bullets = tracked_handle<BulletShared>();
  std::shared_ptr<const formats::EclFile> ecl = tracked_handle<formats::EclFile>();
  std::shared_ptr<const formats::StdFile> std_file = tracked_handle<formats::StdFile>();
  std::shared_ptr<const formats::MsgFile> msg = std::make_shared<const formats::MsgFile>();

  // Each assignment copies a handle, so one install raises every count by one, from the 1 held by
  // this struct to 2.
  void install(WorldState& s) const {
    s.anm.slots[4].emplace().scripts = {anm};
    s.bullets.emplace().shared = bullets;
    s.enemies.emplace().script.file = ecl;
    s.stage.emplace().script = std_file;
    s.dialogue_box.emplace().script = msg;
  }
  std::vector<long> counts() const {
    return {anm.use_count(), bullets.use_count(), ecl.use_count(), std_file.use_count(), msg.use_count()};
  }
};

TEST(World, CloneSharesScriptsAndCopiesEverythingElse) {
  auto t = make_test_world();
  WorldState& live = t->state;
  SharedHandles h;
  h.install(live);
  live.player.emplace().run.lives = 3.0f;
  live.globals.replay.emplace().stages[0].emplace().inputs = {1, 2, 3};
  live.globals.trace.emplace().records.resize(2);
  live.front_end = Box<MainMenu>(std::make_unique<MainMenu>());
  ASSERT_TRUE(t->register_task(Chain::Calc, 15, 0, TaskKind::Hud));
  const std::vector<long> before = h.counts();

  {
    // The copy lives only inside this block. Its end must bring the counts back from 3 to the 2
    // taken before; a handle it kept alive would show in the comparison after the block.
    WorldState copy = t->clone();
    for (long c : h.counts()) EXPECT_EQ(c, 3);  // the test's, the live World's and the copy's
    EXPECT_EQ(copy.anm.slots[4]->scripts, live.anm.slots[4]->scripts);
    EXPECT_NE(copy.player.get(), live.player.get());

    // Each change from here on hits a part the copy must own by itself. If a record, list or menu
    // were shared, the change would show in the live values checked after the block.
    for (int i = 0; i < 4; ++i) copy.rng.next_u16();
    copy.player->run.lives = 0;
    copy.globals.replay->stages[0]->inputs.push_back(4);
    copy.globals.trace->records.clear();
    copy.tasks.calc_chain.clear();
    // This gives up the copy's script handle along with its enemies; the live world must still
    // hold both.
    copy.enemies.reset();
    std::get<Box<MainMenu>>(copy.front_end)->mode = 9;
  }
  EXPECT_EQ(h.counts(), before);
  EXPECT_EQ(live.rng.state, 0x5678);
  EXPECT_EQ(live.rng.draws, 0u);
  EXPECT_EQ(live.player->run.lives, 3.0f);
  EXPECT_EQ(live.globals.replay->stages[0]->inputs, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(live.globals.trace->records.size(), 2u);
  EXPECT_EQ(live.tasks.calc_chain.size(), 1u);
  ASSERT_TRUE(live.enemies);
  EXPECT_EQ(live.enemies->script.file, h.ecl);
  EXPECT_EQ(std::get<Box<MainMenu>>(live.front_end)->mode, 0);
}

TEST(World, AssignCopiesIntoTheWorldsOwnStorage) {
  auto from = make_test_world();
  auto into = make_test_world();
  SharedHandles h;
  h.install(from->state);
  from->state.player.emplace().run.lives = 3.0f;
  from->state.globals.replay.emplace().stages[0].emplace().inputs = {1, 2, 3};
  from->state.effects.effects[7].alive = 1;
  from->state.rng.next_u16();
  WorldState& s = into->state;
  s.game_manager.emplace();  // absent in `from`: dropped
  s.player.emplace().run.lives = 1.0f;
  // Growing to four and then clearing leaves an empty list that still has room, so the address
  // taken next tells whether assign reused the buffer or allocated a new one.
  s.text_list.resize(4);
  s.text_list.clear();
  const TextLine* storage = s.text_list.data();
  const Player* old_player = s.player.get();

  s.assign(from->state);
  EXPECT_FALSE(s.game_manager);
  ASSERT_TRUE(s.player && s.enemies && s.bullets);
  EXPECT_NE(s.player.get(), from->state.player.get());  // a record of its own
  // An allocator may hand out a freed address again, so this can be relied on only if the new
  // player is allocated while the old one still exists.
  EXPECT_NE(s.player.get(), old_player);
  EXPECT_EQ(s.player->run.lives, 3.0f);
  EXPECT_EQ(s.enemies->script.file, h.ecl);  // shared data stays shared
  for (long c : h.counts()) EXPECT_EQ(c, 3);
  EXPECT_EQ(s.globals.replay->stages[0]->inputs, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(s.effects.effects[7].alive, 1);
  EXPECT_EQ(s.rng.state, from->state.rng.state);
  EXPECT_EQ(s.text_list.data(), storage);  // the list kept its room

  // Writes go to the target this time, and the source must keep its lives of 3 and its three
  // inputs.
  s.player->run.lives = 0;
  s.globals.replay->stages[0]->inputs.push_back(4);
  EXPECT_EQ(from->state.player->run.lives, 3.0f);
  EXPECT_EQ(from->state.globals.replay->stages[0]->inputs.size(), 3u);
}

// The sinks of the teardown test note their own drop.
struct DroppedFrames : testing::CaptureSink {
  std::vector<std::string>* log;
  // The log is borrowed, so it must outlive the sink, whose destructor still writes to it.
  explicit DroppedFrames(std::vector<std::string>* l) : log(l) {}
  ~DroppedFrames() override { log->push_back("frame_sink"); }
};
struct DroppedAudio : testing::RecordingAudioSink {
  std::vector<std::string>* log;
  explicit DroppedAudio(std::vector<std::string>* l) : log(l) {}
  ~DroppedAudio() override { log->push_back("audio_sink"); }
};

TEST(World, DropsItsFieldsInDeclaredOrder) {
  // Declared before the world because locals are destroyed in reverse order: handles, sinks and
  // host write here while they are being dropped.
  std::vector<std::string> log;
  auto t = make_test_world();
  WorldState& s = t->state;
  // Makes a callback that logs one name. It captures the log by reference and the name as a
  // pointer, which stays valid because the names are string literals.
  auto note = [&](const char* what) { return [&log, what] { log.push_back(what); }; };
  s.anm.slots[0].emplace().scripts = {tracked_handle<AnmScript>(note("anm"))};
  s.bullets.emplace().shared = tracked_handle<BulletShared>(note("bullets"));
  s.enemies.emplace().script.file = tracked_handle<formats::EclFile>(note("enemies"));
  s.stage.emplace().script = tracked_handle<formats::StdFile>(note("stage"));
  s.dialogue_box.emplace().script = tracked_handle<formats::MsgFile>(note("dialogue_box"));
  t->frame_sink = std::make_unique<DroppedFrames>(&log);
  t->audio_sink = std::make_unique<DroppedAudio>(&log);
  t.host->on_drop = note("host");
  // Destroying the world here, not at the end of the test, lets the order be compared while the
  // log can still be read. The handles in the state go first, then the two sinks, and the host
  // last.
  t.world.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"anm", "bullets", "enemies", "stage", "dialogue_box", "frame_sink",
                                           "audio_sink", "host"}));
}

// A record that can be neither copied nor moved: a Box can hold one only if
// it builds the record where it keeps it.
struct Pinned {
  // Remembers the address it was constructed at, so a test can tell whether the record sits where
  // its constructor ran.
  explicit Pinned(int v) : value(v), built_at(this) {}
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  int value;
  const Pinned* built_at;
};

TEST(Box, EmplaceMadeBuildsTheReturnedRecordInItsOwnAllocation) {
  Box<Pinned> box;
  // The lambda returns a temporary, which C++17 constructs directly in its destination. This
  // compiles only if emplace_made passes the result straight into its allocation; storing it in a
  // local and moving it would need the deleted constructor.
  const Pinned& made = box.emplace_made([] { return Pinned(7); });
  EXPECT_EQ(&made, box.get());
  EXPECT_EQ(box->built_at, box.get());
  EXPECT_EQ(box->value, 7);
  // The second call replaces a record that is already there, and the new one must again be built
  // in place.
  box.emplace_made([] { return Pinned(8); });
  EXPECT_EQ(box->built_at, box.get());
  EXPECT_EQ(box->value, 8);
}

TEST(World, SysPanicsNamingTheAbsentManager) {
  auto t = make_test_world();
  Sys sys = Sys::of(t->state);
  // A death test runs its statement in a child process, so the panic ends only the child and the
  // test goes on to the next line.
  EXPECT_DEATH(sys.player(), "no player in this Sys");
  EXPECT_DEATH(sys.bullets(), "no bullet manager in this Sys");
  t->state.player.emplace().run.lives = 2;
  // Looks the managers up anew, since the first Sys was made before the player existed.
  EXPECT_EQ(Sys::of(t->state).player().run.lives, 2);
}

TEST(World, SpawnedScreenEffectsGetACalcAndADrawEntry) {
  auto t = make_test_world();
  EffectManager& fx = t->state.effects;
  fx.push_screen_request(2, 0, 0, 0, 0);
  fx.push_screen_request(0, 0, 0, 0, 0);
  fx.push_screen_request(5, 0, 0, 0, 0);
  // The third effect's on-register step fails: it keeps its calc entry (a
  // failed registration still inserts) and gets no draw entry.
  t->task_code[TaskKind::ScreenEffect].on_register = [](World&, TaskKey key, Chain) -> Expected<void, TaskError> {
    // The step fails for index 2 whatever the chain. As a failed registration still inserts its
    // entry, the lack of a draw entry for 2 shows that its draw registration was not even tried.
    if (key.index == 2) return fail(TaskError{"no effect"});
    return {};
  };
  t->spawn_screen_effect_tasks();
  std::vector<std::pair<std::uint64_t, std::uint16_t>> calc, draw;
  for (const auto& e : t->state.tasks.calc_chain) calc.emplace_back(e.index, e.priority);
  for (const auto& e : t->state.tasks.draw_chain) draw.emplace_back(e.index, e.priority);
  EXPECT_EQ(calc, (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{0, 3}, {1, 3}, {2, 3}}));
  // The calc entries all share priority 3, while the draw priority differs per effect: 0 for the
  // first and 21 for the second.
  EXPECT_EQ(draw, (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{0, 0}, {1, 21}}));
  // The requests are used up, including the one whose step failed, so a later call does not spawn
  // them again.
  EXPECT_TRUE(fx.screen_requests.empty());
}

TEST(World, MapInputReadsTheConfigurationRecord) {
  formats::GameConfig config;
  config.axis_threshold_x = 100;
  config.button_slots[3] = 7;
  std::uint16_t counter = 0;
  // The axis value 101 is just past the threshold of 100 and gives right. Slot 3 names button 7,
  // so bit 7 of the pad gives pause.
  EXPECT_EQ(World::map_input(config, PadState{101, 0, 1u << 7}, counter), INPUT_RIGHT | INPUT_PAUSE);

  auto t = make_test_world();
  // The pad is pushed left with button 0 down, while the host adds a confirm of its own.
  t.host->inputs.push_back(PolledInput{-700, 0, 1u << 0, 0, {}, INPUT_CONFIRM});
  t->poll_input();
  EXPECT_EQ(t->state.pad_input, INPUT_SHOT | INPUT_LEFT);
  EXPECT_EQ(t->state.host_input, INPUT_CONFIRM);
  // Pad and host bits are also kept apart, and the combined input is their union; the axes keep
  // the raw -700.
  EXPECT_EQ(t->state.input, INPUT_SHOT | INPUT_LEFT | INPUT_CONFIRM);
  EXPECT_EQ(t->state.pad_axes, (std::array<std::int32_t, 2>{-700, 0}));
}

}  // namespace
}  // namespace velk::core
