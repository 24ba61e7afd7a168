// A small stage run through the real interpreter and the World's side of the
// enemy seam: two fairies that move and fire three aimed fans each through a
// counted loop, then a boss that calls a sub, declares a timed spell card,
// makes a laser, fires a ring and ends its card. Each frame's counts are
// written into the build folder for a reader. The game folder's own first
// stage runs 1,800 frames against a checked-in per-frame text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "eclvm_fixture.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/enemy_world.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::core {
namespace {

using testing::EclAssembler;
using testing::EclFReg;
using testing::EclReg;

constexpr float HALF_PI = 1.5707964f;

std::shared_ptr<const formats::EclFile> stage_script() {
  testing::EclSpec spec;
  // Sub 0: a fairy drifting down that fires three fans 20 frames apart and leaves.
  testing::EclShot fan;
  fan.ways = 3;
  fan.speed1 = 2.0f;
  fan.speed2 = 1.0f;
  fan.angle2 = 0.3f;
  spec.subs.push_back(EclAssembler()
                          .ins("set_life", 0, {30})                        // 0, 16 bytes
                          .ins("set_angle_speed", 0, {HALF_PI, 1.0f})     // 16, 20
                          .ins("set_i", 0, {EclReg{10001}, 3})            // 36, 20
                          .shot(96, 10, fan)                               // 56, 44
                          .ins("wait", 10, {20})                           // 100, 16
                          .ins("loop", 10, {10, -60, EclReg{10001}})      // 116: back to the shot
                          .ins("delete", 60)
                          .end()
                          .take());
  // Sub 1: the boss.
  formats::SpellCardText card;
  card.name = "Test Sign \"Lantern Line\"";
  card.card_number = 4;
  card.bonus = 1000000;
  testing::EclLaser beam;
  beam.colour = 2;
  beam.angle = HALF_PI;
  beam.speed = 4.0f;
  beam.max_length = 200.0f;
  beam.width = 16.0f;
  beam.warn_frames = 20;
  beam.active_frames = 60;
  beam.fade_frames = 10;
  testing::EclShot ring;
  ring.ways = 8;
  ring.speed1 = 1.5f;
  spec.subs.push_back(EclAssembler()
                          .ins("set_life", 0, {500})
                          .ins("set_boss_slot", 0, {0})
                          .ins("set_timeout", 0, {600, 2})
                          .ins("call", 0, {3})
                          .spell_card(0, card)
                          .laser(114, 20, beam)  // after the card's cancel window
                          .shot(99, 30, ring)
                          .ins("laser_alive_to_var", 30, {0})
                          .ins("end_spell_card", 60)
                          .ins("delete", 90)
                          .end()
                          .take());
  spec.subs.push_back(EclAssembler().end().take());
  // Sub 3: sets an enemy register (the context's own cells come back with the return).
  spec.subs.push_back(EclAssembler().ins("set_i", 0, {EclReg{10008}, 7}).ins("return", 0).end().take());
  spec.timelines.push_back(testing::EclTimelineAssembler()
                               .at(0, 0, 0, {96.0f, 32.0f, -1, 0, 100})
                               .at(20, 0, 0, {288.0f, 32.0f, -1, 0, 100})
                               .at(40, 0, 1, {192.0f, 96.0f, -1, 0, 10000})
                               .end()
                               .take());
  auto f = formats::parse_ecl_file(testing::write_ecl(spec));
  return f ? std::make_shared<const formats::EclFile>(std::move(*f)) : nullptr;
}

struct StageRun {
  std::string trace;
  std::size_t most_enemies = 0;
  int card_frames = 0;
  bool laser_active_seen = false;
  std::uint32_t boss_call_var = 0;
  std::uint32_t boss_laser_var = 0;
  std::uint64_t spawn_calls = 0;
  std::vector<std::uint8_t> banners;
  std::int32_t pending_bonus = 0;
  std::size_t enemies_left = 0;
  std::uint8_t laser_alive_at_end = 0;
  std::uint16_t boss_slot_at_end = 0;
};

StageRun run_stage(int frames) {
  auto w = testing::make_enemy_world(stage_script());
  World& world = *w.t;
  WorldState& s = world.state;
  StageRun r;
  std::ostringstream trace;
  for (int f = 0; f < frames; ++f) {
    WorldEnemyServices real(world);
    enemy_calc(world, real);
    real.update_bullets();
    const EnemyManager& m = *s.enemies;
    std::size_t live = 0;
    for (const auto& e : m.enemies) live += e->alive() ? 1 : 0;
    r.most_enemies = std::max(r.most_enemies, live);
    if (m.spell_card) ++r.card_frames;
    const Laser& l = s.bullets->lasers[0];
    if (l.alive == 1 && l.phase == 1) r.laser_active_seen = true;
    if (m.boss_slots[0].present != 0) {
      const Enemy& boss = m.at(m.boss_slots[0].index);
      r.boss_call_var = static_cast<std::uint32_t>(boss.int_vars[0]);
      r.boss_laser_var = boss.ecl.vars[18];
    }
    trace << f << " enemies=" << live << " boss=" << m.boss_slots[0].present << " card=" << (m.spell_card ? 1 : 0)
          << " shots=" << s.bullets->spawn_calls << " bullets=" << s.bullets->live_count
          << " laser=" << int(l.alive) << "/" << int(l.phase) << " draws=" << s.rng.draws << "\n";
  }
  const EnemyManager& m = *s.enemies;
  for (const auto& e : m.enemies) r.enemies_left += e->alive() ? 1 : 0;
  r.spawn_calls = s.bullets->spawn_calls;
  for (const BannerRequest& b : s.banner_requests) r.banners.push_back(static_cast<std::uint8_t>(b.kind()));
  r.pending_bonus = m.pending_bonus;
  r.laser_alive_at_end = s.bullets->lasers[0].alive;
  r.boss_slot_at_end = m.boss_slots[0].present;
  r.trace = trace.str();
  return r;
}

TEST(EclEndToEnd, FairiesAndABossWithACardAndALaser) {
  const StageRun r = run_stage(200);
  {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::ofstream(ec ? std::filesystem::path("ecl_end_to_end.txt") : exe.parent_path() / "ecl_end_to_end.txt")
        << r.trace;
  }
  EXPECT_EQ(r.most_enemies, 3u);
  EXPECT_EQ(r.spawn_calls, 7u) << "three fans from each fairy and the boss's ring";
  // Declared on the boss's first run in its spawn frame, ended at its time
  // 60: the spawn frame runs its script twice (at the spawn and in the update).
  EXPECT_EQ(r.card_frames, 59);
  EXPECT_EQ(r.banners, (std::vector<std::uint8_t>{2, 4, 3, 5})) << "name, attempt, end, captured";
  EXPECT_EQ(r.pending_bonus, 1);
  EXPECT_EQ(r.boss_call_var, 7u) << "the called sub ran";
  EXPECT_EQ(r.boss_laser_var, 1u) << "the laser was alive at the boss's frame 30";
  EXPECT_TRUE(r.laser_active_seen);
  EXPECT_EQ(r.laser_alive_at_end, 0) << "warned, active, faded and gone";
  EXPECT_EQ(r.enemies_left, 0u);
  EXPECT_EQ(r.boss_slot_at_end, 0);
  // The same stage run again draws the same numbers frame by frame.
  EXPECT_EQ(run_stage(200).trace, r.trace);
}

// The World's side of the seam, counting each call by name on its way.
class CountingServices : public EnemyServices {
 public:
  explicit CountingServices(World& w) : real_(w) {}
  std::map<std::string, int> calls;

  std::uint8_t run_script(EnemyManager& m, Enemy& e, std::uint16_t i, EclContext& c) override {
    ++calls["script"];
    return real_.run_script(m, e, i, c);
  }
  void fire_interval_shot(EnemyManager& m, Enemy& e, std::uint16_t i) override {
    ++calls["interval"];
    real_.fire_interval_shot(m, e, i);
  }
  void update_bullets() override { real_.update_bullets(); }
  void player_hit() override {
    ++calls["hit"];
    real_.player_hit();
  }
  std::int32_t player_graze(bool from_laser, bool may_drop, bool full_count, float x, float y) override {
    ++calls["graze"];
    return real_.player_graze(from_laser, may_drop, full_count, x, y);
  }
  bool in_bomb_area(float x, float y) override { return real_.in_bomb_area(x, y); }
  ShotHit shots_hit_enemy(std::array<float, 3> pos, std::array<float, 2> size, std::int32_t& star_charge,
                          bool bombing) override {
    return real_.shots_hit_enemy(pos, size, star_charge, bombing);
  }
  void spawn_item(std::array<float, 3> pos, std::int32_t kind, std::int32_t mode) override {
    ++calls["item"];
    real_.spawn_item(pos, kind, mode);
  }
  std::optional<std::uint64_t> find_ring_slot(std::uint32_t& tries_left) override {
    ++calls["ring"];
    return real_.find_ring_slot(tries_left);
  }
  void spawn_effect(std::uint64_t slot, const EffectSpawn& spawn) override {
    ++calls["effect"];
    real_.spawn_effect(slot, spawn);
  }
  void sweep_bullets(std::int32_t mode) override {
    ++calls["sweep"];
    real_.sweep_bullets(mode);
  }
  void cancel_lasers() override {
    ++calls["cancel_lasers"];
    real_.cancel_lasers();
  }
  void popup_small(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour) override {
    ++calls["popup"];
    real_.popup_small(value, pos, colour);
  }
  void popup_ring(std::int32_t value, std::array<float, 3> pos, std::uint32_t colour, float scale) override {
    ++calls["popup_ring"];
    real_.popup_ring(value, pos, colour, scale);
  }
  void dialogue_reset(std::int32_t entry) override {
    ++calls["dialogue"];
    real_.dialogue_reset(entry);
  }

 private:
  WorldEnemyServices real_;
};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The game folder's first stage for 1,800 frames: one line per frame with
// the live enemies, boss slot 0, the spell card and the seam calls of the
// frame, compared with the checked-in text.
TEST(EclEndToEnd, TheSampleStageFollowsItsGolden) {
  // The first stage's script as the game folder holds it.
  testing::Bytes script;
  for (const testing::GameFile& g : testing::game_data_files())
    if (g.name == "ecldata1.ecl") script = g.bytes;
  ASSERT_FALSE(script.empty());
  auto parsed = formats::parse_ecl_file(script);
  ASSERT_TRUE(parsed) << parsed.error().display();
  auto w = testing::make_enemy_world(std::make_shared<const formats::EclFile>(std::move(*parsed)));
  World& world = *w.t;
  WorldState& s = world.state;
  CountingServices seam(world);
  std::ostringstream trace;
  for (int f = 0; f < 1800; ++f) {
    seam.calls.clear();
    enemy_calc(world, seam);
    seam.update_bullets();
    const EnemyManager& m = *s.enemies;
    std::size_t live = 0;
    for (const auto& e : m.enemies) live += e->alive() ? 1 : 0;
    trace << f << " enemies=" << live << " boss=" << m.boss_slots[0].present;
    if (m.boss_slots[0].present != 0) trace << "/" << m.at(m.boss_slots[0].index).life;
    trace << " card=" << (m.spell_card ? 1 : 0) << " shots=" << s.bullets->spawn_calls
          << " bullets=" << s.bullets->live_count;
    std::size_t lasers = 0;
    for (const Laser& l : s.bullets->lasers) lasers += l.alive == 1 ? 1 : 0;
    trace << " lasers=" << lasers << " calls=";
    const char* sep = "";
    for (const auto& [name, n] : seam.calls) {
      trace << sep << name << ":" << n;
      sep = ",";
    }
    trace << " draws=" << s.rng.draws << "\n";
  }
  const std::string text = trace.str();
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto written = (ec ? std::filesystem::current_path() : exe.parent_path()) / "ecl_sample_stage.txt";
  std::ofstream(written, std::ios::binary) << text;
  const auto golden = std::filesystem::path(velk::testing::source_dir()) / "libs/core/tests/data/ecl_sample_stage.txt";
  ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden; this run's is " << written;
  const std::vector<std::string> got = lines_of(text);
  const std::vector<std::string> want = lines_of(read_text(golden));
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    ASSERT_EQ(got[i], want[i]) << "first difference at line " << i + 1 << "; this run's is " << written;
  }
  EXPECT_EQ(got.size(), want.size()) << "this run's is " << written;
}

// The interpreter's failure texts: a script that needs a manager the World
// does not hold stops the program with the manager's text.
TEST(EclEndToEnd, FailureTexts) {
  struct Row {
    const char* what;
    testing::Bytes sub;
    bool drop_player;
    bool drop_bullets;
    const char* text;
  };
  const Row rows[] = {
      {"the item test without a player", EclAssembler().ins("set_i", 0, {EclReg{10000}, EclReg{10098}}).end().take(),
       true, false, "no player in this Sys"},
      {"a shot", EclAssembler().shot(97, 0, {}).end().take(), false, true, "no bullet manager in this Sys"},
      {"a spell card", EclAssembler().spell_card(0, {}).end().take(), true, false, "no player in this Sys"},
      {"a laser", EclAssembler().laser(115, 0, {}).end().take(), false, true, "no bullet manager in this Sys"},
      {"the item test without bullets", EclAssembler().ins("set_i", 0, {EclReg{10000}, EclReg{10098}}).end().take(), false, true,
       "bullet manager"},
  };
  for (const Row& r : rows) {
    EclFixture f({r.sub});
    f.e.radius_sq = 0.0f;
    if (r.drop_player) f.s.player.reset();
    if (r.drop_bullets) f.s.bullets.reset();
    EXPECT_DEATH(f.run(), r.text) << r.what;
  }
}

// A script that jumps to itself within one frame runs exactly the
// instruction limit; the frame's clock still moves on.
TEST(EclEndToEnd, ASameTimeLoopStopsAtTheInstructionLimit) {
  EclFixture h({EclAssembler().ins("inc_i", 0, {EclReg{10002}}).ins("jump", 0, {0, -16}).end().take()});
  h.run();
  EXPECT_EQ(static_cast<std::uint32_t>(h.var_i(2)), formats::port_choices::ECL_MAX_INSTRUCTIONS_PER_RUN / 2);
  EXPECT_EQ(h.c.time.current, 1);
}

// A caller's lower budget ends the same loop sooner; one above the limit is
// held to the limit.
TEST(EclEndToEnd, ALowerInstructionBudgetEndsTheLoopSooner) {
  const std::uint32_t limit = formats::port_choices::ECL_MAX_INSTRUCTIONS_PER_RUN;
  for (const std::uint32_t budget : {std::uint32_t{0}, std::uint32_t{1}, std::uint32_t{100}, limit + 10}) {
    EclFixture h({EclAssembler().ins("inc_i", 0, {EclReg{10002}}).ins("jump", 0, {0, -16}).end().take()});
    EclVm vm{*h.m, h.s.anm, h.e, h.s, h.svc, 0, h.c.ip};
    vm.instruction_budget = budget;
    vm.run(h.c);
    EXPECT_EQ(static_cast<std::uint32_t>(h.var_i(2)), (std::min(budget, limit) + 1) / 2) << "budget " << budget;
    EXPECT_EQ(h.c.time.current, 1) << "budget " << budget;
  }
}

}  // namespace
}  // namespace velk::core
