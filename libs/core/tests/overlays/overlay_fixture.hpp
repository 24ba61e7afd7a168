// A World on the synthetic folder with a player, an enemy manager and the
// ascii layer, for the HUD, dialogue and banner tests.
#pragma once

#include <gtest/gtest.h>

#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {

struct OverlayFixture {
  testing::TestWorld t;
  explicit OverlayFixture(bool with_hud = true, std::int32_t difficulty = 1) {
    // The synthetic folder's data file is built once per process and read in
    // place by every World on it.
    testing::TestWorldSetup ws;
    ws.archive = testing::shared_game_data_archive();
    t = testing::make_test_world(std::move(ws));
    s().globals.difficulty = difficulty;
    s().player.emplace();
    s().enemies.emplace();
    s().bullets.emplace();
    if (auto r = AsciiManager::create(*t); !r) ADD_FAILURE() << r.error().display();
    if (with_hud) {
      if (auto r = Hud::create(*t, true); !r) ADD_FAILURE() << r.error().display();
    }
  }
  WorldState& s() { return t->state; }
  Hud& hud() { return *t->state.hud; }
  Player& player() { return *t->state.player; }
  DialogueBox& box() { return *t->state.dialogue_box; }
  void calc(TaskKind k, std::uint16_t input = 0) {
    s().replay_input_prev = s().replay_input;
    s().replay_input = input;
    t->task_code[k].calc(*t, TaskKey{k, 0}, 0);
  }
  void draw(TaskKind k) {
    s().text_list.clear();
    t->task_code[k].draw(*t, TaskKey{k, 0}, 0);
  }
  // The text of the queued line at (x, y), or "" when there is none.
  std::string text_at(float x, float y) const {
    for (const TextLine& l : t->state.text_list) {
      if (l.x == x && l.y == y) return std::string(l.text.begin(), l.text.end());
    }
    return "";
  }
  const TextLine* line_at(float x, float y) const {
    for (const TextLine& l : t->state.text_list) {
      if (l.x == x && l.y == y) return &l;
    }
    return nullptr;
  }
};

}  // namespace velk::core
