// The overlays end to end: the first stage of the synthetic folder runs with
// scripted input through its opening dialogue, a declared, captured and paid
// spell card, the stage-clear dialogue with its tally, and the pause menu.
// The draw logs of a frame with panel and dialogue, one with banner and boss
// timer and one with the pause menu are written into the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/silent_audio.hpp"

#include "loaded_world.hpp"

namespace velk::core {
namespace {

struct Game {
  std::unique_ptr<World> w;
  testing::FakeHost* host = nullptr;

  Game() {
    CoreOptions o;
    o.stage = 0;
    o.seed = 7;
    LoadedWorld loaded =
        load_world({.options = o, .audio = std::make_unique<testing::SilentAudio>(), .use_saves = false});
    w = std::move(loaded.world);
    host = loaded.host;
    if (!w) return;
    w->draw_log.draw_log = output::DrawLogFrames{};
  }
  WorldState& s() { return w->state; }
  void frame(std::uint16_t input = 0) {
    host->hold(input);
    w->update_frame();
    w->draw_frame();
    w->end_frame();
  }
  // Frames pressing shot every other frame until `done` or `limit` frames.
  template <class F>
  int press_until(F&& done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return i;
      frame(i % 2 == 0 ? 0x0001 : 0);
    }
    return limit;
  }
  const std::string& last_log() { return std::get<output::DrawLogFrames>(w->draw_log.draw_log).frames.back(); }
  void dump(const std::string& name) {
    const auto path = std::filesystem::canonical("/proc/self/exe").parent_path() / name;
    std::ofstream(path) << last_log();
    std::cout << "draw log: " << path.string() << "\n";
  }
  bool has_line(std::string_view text) {
    for (const TextLine& l : s().text_list) {
      if (std::string_view(reinterpret_cast<const char*>(l.text.data()), l.text.size()) == text) return true;
    }
    if (s().ascii) {
      for (const auto& layer : s().ascii->text_layers) {
        for (const TextLine& l : layer) {
          if (std::string_view(reinterpret_cast<const char*>(l.text.data()), l.text.size()) == text) return true;
        }
      }
    }
    return false;
  }
};

TEST(OverlayEndToEnd, DialogueCardStageClearAndPause) {
  Game g;
  ASSERT_TRUE(g.w);
  for (int i = 0; i < 120 && !(g.s().hud && g.s().spell_banner && g.s().dialogue_box && g.s().dialogue_box->script); ++i) {
    g.frame();
  }
  ASSERT_TRUE(g.s().hud);
  ASSERT_TRUE(g.s().spell_banner);
  ASSERT_TRUE(g.s().dialogue_box && g.s().dialogue_box->script);
  for (int i = 0; i < 60; ++i) g.frame();

  // The opening dialogue, started as the enemy timeline does.
  WorldEnemyServices services(*g.w);
  services.dialogue_reset(0);
  ASSERT_TRUE(g.s().dialogue_box->running());
  g.frame();
  g.frame();
  EXPECT_TRUE(g.has_line("000000000") || g.has_line(fmt::format("{:09}", g.s().player->run.shown_score)));
  g.dump("overlay_end_to_end_dialogue.txt");
  const int frames = g.press_until([&] { return !g.s().dialogue_box->running(); }, 2000);
  EXPECT_LT(frames, 2000);
  EXPECT_EQ(g.s().hud->title_vms[3].owner_tag, 3);  // the music title of "music 1"

  // A spell card declared by the boss in pool entry 5.
  EnemyManager& m = *g.s().enemies;
  Enemy& boss = m.at(5);
  boss.flags |= enemy_flag::ALIVE;
  boss.index = 5;
  boss.timeout_time = 1800;
  SpellCard card;
  card.number = 12;
  card.bonus = 500000;
  card.bonus_step = 600;
  card.owner_slot = 5;
  card.owner_index = 5;
  m.spell_card = card;
  m.boss_present = 1;
  m.boss_seconds = 30;
  const std::vector<std::uint8_t> name = {'T', 'e', 's', 't', ' ', 'S', 'i', 'g', 'n'};
  g.s().banner_requests.emplace_back(BannerRequest::SpellName{name, {}, -1, 12, 0});
  g.s().banner_requests.emplace_back(BannerRequest::SpellAttempt{name, {}, 12});
  for (int i = 0; i < 30; ++i) g.frame();
  EXPECT_TRUE(g.has_line("30"));
  g.dump("overlay_end_to_end_banner.txt");
  const auto& rec = g.s().globals.score.spell_cards[12];
  EXPECT_EQ(rec.counters[0][1][12], 1);
  ASSERT_TRUE(m.spell_card);
  EXPECT_LT(m.spell_card->bonus, 500000);

  // Captured: the card ends, the effect pays the bonus at its frame 130.
  g.s().banner_requests.emplace_back(BannerRequest::SpellEnd{});
  g.s().banner_requests.emplace_back(BannerRequest::SpellCaptured{{}, {}, 12, m.spell_card->bonus});
  m.pending_bonus = 1;
  m.pending_bonus_value = m.spell_card->bonus;
  m.pending_bonus_rate = 0;
  m.spell_card.reset();
  m.boss_present = 0;
  Effect& fx = g.s().effects.effects[effect_slot::SPELL];
  fx.timer = Timer::at(130);
  const std::int64_t score = g.s().player->run.score;
  g.frame();
  EXPECT_EQ(m.pending_bonus, 0);
  EXPECT_GT(g.s().player->run.score, score);
  EXPECT_EQ(rec.counters[0][2][12], 1);
  EXPECT_EQ(g.s().globals.spell_flags[12], 1);

  // The stage-clear dialogue: the tally and its bonus.
  services.dialogue_reset(1);
  g.press_until([&] { return g.s().hud->tally_state != 2; }, 2000);
  EXPECT_NE(g.s().hud->tally_state, 2);
  g.frame();
  g.frame();
  EXPECT_TRUE(g.has_line("Stage Clear"));
  EXPECT_GT(g.s().hud->clear_bonus, 0);

  // The pause menu.
  g.frame(0x0008);
  for (int i = 0; i < 10; ++i) g.frame();
  EXPECT_EQ(g.s().globals.pause_menu, 2);
  g.dump("overlay_end_to_end_pause.txt");
}

}  // namespace
}  // namespace velk::core
