#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "enemy_fixture.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/world/world.hpp"
#include "velk/output/draw_dump.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/enemy_world.hpp"

namespace velk::core {
namespace {

using testing::EclTimelineAssembler;

constexpr const char* DUMP_NAME = "enemy_end_to_end_frame60.dump";

std::filesystem::path build_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three enemies from the timeline, shaped by their scripts on their first
// frame: a lower-layer enemy with both extra sprites and fading, narrowing
// afterimages; an upper-layer enemy drawn as a ribbon; a plain upper-layer
// enemy that comes later. At frame 60 the world is frozen, so the upper pass
// is tinted red and the lower one is not.
TEST(EnemyEndToEnd, Frame60DrawListMatchesTheGoldenDump) {
  EclTimelineAssembler t;
  t.at(0, 0, 0, {100.0f, 120.0f, 100, 0, -1})
      .at(0, 0, 1, {260.0f, 200.0f, 100, 0, -1})
      .at(10, 0, 2, {192.0f, 300.0f, 100, 0, -1})
      .end();
  auto w = testing::make_enemy_world(assemble_ecl({t.take()}));
  World& world = *w.t;
  world.state.globals.current_scene = SCENE_GAME;
  world.draw_log.draw_log = output::DrawLogFrames{};
  world.draw_log.draw_log_mode = output::DRAW_LOG_ALL;
  w.services->script = [&world](EnemyManager&, Enemy& e, std::uint16_t, EclContext& c) -> std::uint8_t {
    if (c.vars[0] != 0) return ECL_RUN_OK;
    c.vars[0] = 1;
    AnmManager& anm = world.state.anm;
    GameRng& rng = world.state.rng;
    e.dir_scripts[1] = -1;
    e.set_main_sprite(anm, rng, 0);
    e.flags |= 1u << enemy_flag::MOTION_SHIFT;
    switch (c.sub_id) {
      case 0:
        e.layer = 0;
        e.vm_extra[0].set_script(anm, rng, 7, 0);
        e.vm_extra[1].set_script(anm, rng, 7, 0);
        e.vm_extra[1].layer = 1;  // turns against the enemy's angle
        e.trail_flags = trail_flag::NARROW | trail_flag::FADE;
        e.trail_len = 12;
        e.trail_step = 4;
        e.speed = 1.0f;
        e.angle = 0.3f;
        e.angular_velocity = 0.01f;
        break;
      case 1:
        e.layer = 2;
        e.trail_flags = trail_flag::RIBBON | trail_flag::NARROW;
        e.trail_len = 16;
        e.trail_step = 2;
        e.speed = 1.5f;
        e.angle = 2.0f;
        e.angular_velocity = 0.05f;
        break;
      default:
        e.layer = 5;  // counts as layer 3
        e.flags |= enemy_flag::TRAIL_ROTATES;
        e.speed = 0.5f;
        e.angle = -1.5707964f;
        break;
    }
    return ECL_RUN_OK;
  };
  for (int frame = 1; frame <= 60; ++frame) {
    if (frame == 60) world.state.globals.flags |= 0x400;
    world.update_frame();
    world.draw_frame();
    world.end_frame();
  }
  const auto& frames = std::get<output::DrawLogFrames>(world.draw_log.draw_log).frames;
  ASSERT_EQ(frames.size(), 60u);
  const std::string& dump = frames[59];
  const auto written = build_folder() / DUMP_NAME;
  std::ofstream(written, std::ios::binary) << dump;
  const auto golden = std::filesystem::path(velk::testing::source_dir()) / "libs/core/tests/data" / DUMP_NAME;
  ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden dump; this run's is " << written;
  EXPECT_EQ(dump, read_text(golden)) << "this run's dump is " << written;
  EXPECT_EQ(world.state.anm.tint_on, 0);  // the upper pass put the tint back
}

}  // namespace
}  // namespace velk::core
