// The title menu built and registered the way the title scene does it, on
// the synthetic folder's files; each frame is one calc chain with a scripted
// input word.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core::menu_test {

constexpr std::uint16_t SHOT = 0x1;
constexpr std::uint16_t BOMB = 0x2;
constexpr std::uint16_t UP = 0x10;
constexpr std::uint16_t DOWN = 0x20;
constexpr std::uint16_t LEFT = 0x40;
constexpr std::uint16_t RIGHT = 0x80;

struct MenuFixture {
  testing::TestWorld t;
  std::vector<std::uint32_t> sounds;  // every effect queued, frame by frame

  // `drop` leaves files out of the synthetic folder; `put` adds or replaces files.
  explicit MenuFixture(CoreOptions options = {}, std::vector<std::string> drop = {},
                       std::vector<std::pair<std::string, testing::Bytes>> put = {}) {
    testing::TestWorldSetup setup;
    if (drop.empty() && put.empty()) {
      // The synthetic folder as it is: its data file, built once per process.
      setup.archive = testing::shared_game_data_archive();
    } else {
      for (const auto& f : testing::game_data_files()) {
        const bool replaced = std::any_of(put.begin(), put.end(), [&](const auto& p) { return p.first == f.name; });
        if (!replaced && std::find(drop.begin(), drop.end(), f.name) == drop.end()) setup.files.push_back({f.name, f.bytes});
      }
    }
    for (auto& [name, bytes] : put) setup.files.push_back({name, std::move(bytes)});
    setup.options = std::move(options);
    t = testing::make_test_world(std::move(setup));
    // The Supervisor keeps the text sprites in slot 0 for every screen.
    auto& s = w().state;
    auto r = s.anm.load(w().draw_list, w().content->source, w().content->overrides.get(), 0, "text.anm");
    EXPECT_TRUE(r);
  }
  World& w() { return *t; }
  MainMenu& menu() { return *std::get<Box<MainMenu>>(w().state.front_end); }

  // Builds and registers the menu as the title scene does.
  void open(std::int32_t prev_scene = SCENE_BOOT) {
    w().state.globals.prev_scene = prev_scene;
    w().state.front_end = Box<MainMenu>(std::make_unique<MainMenu>());
    auto r = w().register_task(Chain::Calc, 4, 0, TaskKind::FrontEnd);
    ASSERT_TRUE(r) << r.error().display();
  }
  ChainResult frame(std::uint16_t input = 0, bool repeat = false, std::uint32_t pad = 0) {
    WorldState& s = w().state;
    s.input_prev = s.input;
    s.input = input;
    s.input_repeat = repeat;
    s.pad_buttons = pad;
    s.input_hold_frames = input != 0 && input == s.input_prev ? s.input_hold_frames + 1 : 0;
    s.se_queue.clear();
    const ChainResult r = w().run_chain(Chain::Calc);
    for (std::size_t i = 0; i < s.se_queue.size(); ++i) sounds.push_back(s.se_queue[i].id);
    return r;
  }
  // The title's Option entry, its wait, and four frames into the option
  // screen (where Left and Right start to work).
  void open_options() {
    open();
    idle(20);
    menu().cursor = 7;
    frame(0x1);
    idle(29);
    EXPECT_EQ(menu().mode, MENU_OPTIONS);
    idle(4);
  }
  void idle(int frames) {
    for (int i = 0; i < frames; ++i) frame();
  }
  bool registered() const {
    const auto& chain = t.world->state.tasks.calc_chain;
    return std::any_of(chain.begin(), chain.end(), [](const TaskEntry& e) { return e.key().kind == TaskKind::FrontEnd; });
  }
};


}  // namespace velk::core::menu_test
