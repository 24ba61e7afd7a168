#include <gtest/gtest.h>

#include "eclvm_fixture.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/session/stage.hpp"

namespace velk::core {
namespace {

using testing::EclAssembler;
using testing::EclReg;

formats::SpellCardText card() {
  formats::SpellCardText t;
  t.name = "Test Sign";
  t.card_number = 3;
  t.bonus = 700000;
  return t;
}

// A boss in slot 1 declares a card on a stage and captures it: the stage's
// card background, the ascii layer's marker and circle, the declaration
// effect and the player's capture count follow it.
TEST(EclBoss, TheStageAsciiLayerAndEffectFollowTheCard) {
  EclFixture f({EclAssembler()
                    .ins("set_boss_slot", 0, {1})
                    .ins("set_timeout", 0, {600, 1})
                    .spell_card(0, card())
                    .ins("signal_stage", 1, {EclReg{10000}})
                    .ins("end_spell_card", 1)
                    .ins("set_boss_slot", 2, {-1})
                    .end()
                    .take()});
  f.s.stage.emplace();
  f.s.stage->ring_active = 1;
  f.s.ascii_layer.marker_vms.assign(4, AnmVm{});
  f.s.ascii_layer.marker_states[1] = 3;
  f.s.ascii_layer.circle_alpha = 90;
  f.s.effects.effects[641].alive = 1;  // the stand-in seam spawns nothing
  f.e.pos = {120.0f, 80.0f, 0.0f};
  f.c.vars[0] = 42;

  f.run();
  Stage& st = *f.s.stage;
  EXPECT_EQ(f.s.ascii_layer.marker_states[1], 0) << "shown";
  EXPECT_EQ(st.background_mode, 1);
  EXPECT_EQ(st.ring_active, 0);
  EXPECT_EQ(st.card_sprites.size(), 2u);
  const Effect& fx = f.s.effects.effects[641];
  EXPECT_EQ(fx.pos, f.e.pos);
  EXPECT_EQ(fx.vm.scale_to, (std::array<float, 2>{256.0f, 64.0f}));
  EXPECT_EQ(fx.vm.interp_ends[anm_interp::SCALE], AnmTimer::at(100));
  EXPECT_EQ(fx.vm.interp_ends[anm_interp::POSITION], AnmTimer::at(0)) << "left for the banner to start";

  f.run();
  EXPECT_EQ(st.pending_signal, 42);
  EXPECT_EQ(f.s.player->spell_captures, 1);
  EXPECT_EQ(f.m->pending_bonus, 1);
  EXPECT_EQ(st.background_mode, 0);
  EXPECT_TRUE(st.card_sprites.empty());
  EXPECT_EQ(f.s.ascii_layer.circle_alpha, 0);
  EXPECT_EQ(fx.vm.color_to, 0x20D080A0u);
  EXPECT_EQ(fx.vm.interp_ends[anm_interp::COLOR], AnmTimer::at(60));

  f.run();
  EXPECT_EQ(f.s.ascii_layer.marker_states[1], 2) << "hidden";
  EXPECT_EQ(f.s.ascii_layer.marker_vms[1].position, (std::array<float, 3>{-999.0f, -999.0f, 0.0f}));
  EXPECT_EQ(f.m->boss_slots[1].present, 0);

  // Without a stage the signal goes nowhere and nothing breaks.
  EclFixture g({EclAssembler().ins("signal_stage", 0, {5}).ins("end_spell_card", 0).end().take()});
  g.run();
  EXPECT_FALSE(g.s.stage);
  EXPECT_EQ(g.s.player->spell_captures, 0);
}

// Each card's background fades in from nothing: a second card after one
// whose background had fully faded in starts its fade again.
TEST(EclBoss, EachCardBackgroundFadesInAgain) {
  EclFixture f({EclAssembler()
                    .ins("set_boss_slot", 0, {0})
                    .spell_card(0, card())
                    .ins("end_spell_card", 1)
                    .spell_card(2, card())
                    .end()
                    .take()});
  f.s.stage.emplace();
  Stage& st = *f.s.stage;
  f.run();
  EXPECT_EQ(st.background_mode, 1);
  EXPECT_EQ(st.fade_frames, 0);
  // As the stage leaves it once the first background has faded in.
  st.fade_frames = 60;
  st.background_mode = 2;
  f.run();
  EXPECT_EQ(st.background_mode, 0);
  f.run();
  EXPECT_EQ(st.background_mode, 1);
  EXPECT_EQ(st.fade_frames, 0) << "the second background fades in from nothing";
}

}  // namespace
}  // namespace velk::core
