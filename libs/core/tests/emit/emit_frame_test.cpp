// The emitter pass: dispatch by task kind with its panics, the pass with
// emission off, and the Supervisor's and the ANM viewer's emitters.
#include <gtest/gtest.h>

#include "emit_fixture.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using test::px;
using test::py;
using test::sheet;

// Test bed for the emitter pass: load fills a sprite slot, vm builds a sprite VM on it, and emit
// runs one pass into a list of its own. t owns the World and w refers into it, so t has to stay
// declared before w, which is initialised from it.
struct EmitWorld {
  testing::TestWorld t = testing::make_test_world();
  World& w = *t;

  // A failed ASSERT_TRUE returns from this helper alone, so the calling test records the failure
  // and still goes on.
  void load(std::uint64_t slot, const std::vector<testing::AnmEntrySpec>& entries) {
    auto r = w.state.anm.load_bytes(w.draw_list, nullptr, slot, "sheet.anm", testing::write_anm(entries));
    ASSERT_TRUE(r) << r.error().display();
  }
  // Reads the sprite's size out of the slot, so load must have filled that slot and the index must
  // exist in it; neither is checked here. The VM starts visible, enabled, opaque white and
  // unscaled, so a test changes just what it is about.
  AnmVm vm(std::uint16_t slot, std::uint16_t sprite, float x, float y) const {
    AnmVm v;
    v.flags = anm_flag::VISIBLE | anm_flag::ENABLED;
    v.color = 0xFFFFFFFF;
    v.has_sprite = 1;
    v.slot = slot;
    v.sprite = sprite;
    v.scale = {1, 1};
    const AnmSprite& s = w.state.anm.slots[slot]->sprites[sprite];
    v.sprite_size = {s.width, s.height};
    v.position = {x, y, 0};
    return v;
  }
  // Each call starts from a fresh DrawList: the result holds one pass alone, and no viewport or
  // blend remembered from an earlier call can change it.
  std::vector<output::DrawCmd> emit(TaskKind kind, std::uint8_t sub) {
    output::DrawList list;
    emit_frame(w, {kind, 0}, sub, list);
    return list.commands;
  }
};

// Reduces commands to their kind numbers so that a whole pass compares in one line. In the
// expectations below 2 is a viewport, 3 a viewport fill, 4 a textured rectangle, 7 a sprite quad
// and 13 a texture blit.
std::vector<std::uint32_t> kinds_of(const std::vector<output::DrawCmd>& cmds) {
  std::vector<std::uint32_t> k;
  for (const auto& c : cmds) k.push_back(output::cmd_kind(c));
  return k;
}

TEST(EmitFrame, KindsWithoutAManagerAppendNothing) {
  EmitWorld e;
  for (std::uint64_t k = 0; k < TASK_KIND_COUNT; ++k) {
    // The effect manager lives as long as the World: its pass always sets the play-area viewport.
    if ((k >= 6 && k <= 8) || k == 12) continue;
    // The Supervisor draws at 0, 2 and 16 once it has content, as its own tests show, and nothing
    // at 1. Here it has no manager, so all four must come back empty.
    for (std::uint8_t sub : {0, 1, 2, 16}) {
      EXPECT_TRUE(e.emit(static_cast<TaskKind>(k), sub).empty()) << "kind " << k << " sub " << int(sub);
    }
  }
  // The game and replay managers draw nothing even beside a full set of managers.
  e.w.state.stage.emplace();
  e.w.state.supervisor.emplace();
  e.w.state.player.emplace();
  for (TaskKind k : {TaskKind::GameManager, TaskKind::ReplayManager}) EXPECT_TRUE(e.emit(k, 0).empty());
}

// Each EXPECT_EXIT body runs in a child process, so a panic leaves this World usable for the next
// check. The bullet and enemy passes look for the player before their own manager, which is why
// they name the player first.
TEST(EmitFrame, PlayAreaPassesNeedTheirManagers) {
  EmitWorld e;
  EXPECT_EXIT(e.emit(TaskKind::Player, 0), ::testing::ExitedWithCode(101), "player");
  EXPECT_EXIT(e.emit(TaskKind::BulletManager, 0), ::testing::ExitedWithCode(101), "player");
  EXPECT_EXIT(e.emit(TaskKind::EnemyManager, 1), ::testing::ExitedWithCode(101), "player");
  // With a player present, the message moves on to the pass's own manager.
  e.w.state.player.emplace();
  EXPECT_EXIT(e.emit(TaskKind::BulletManager, 0), ::testing::ExitedWithCode(101), "bullet manager");
  EXPECT_EXIT(e.emit(TaskKind::EnemyManager, 0), ::testing::ExitedWithCode(101), "enemy manager");
}

// The draw chain with the default task table: the emitter pass follows each
// draw callback.
struct ChainWorld : EmitWorld {
  ChainWorld() {
    load(0, {sheet(4, 1)});
    // A single draw_frame call has to reach the callbacks from this state: the next test counts
    // one draw after its first frame.
    w.state.blank_frames = 0;
    w.state.draw_skip_count = 0;
    w.state.globals.current_scene = 1;
  }
};

// Runs three frames with one task: pass and capture both off, pass on with capture off, then both
// on.
TEST(EmitFrame, PassWithEmissionOffRecordsNothingWhileCallbacksRun) {
  ChainWorld e;
  ASSERT_TRUE(e.w.register_task(Chain::Draw, 3, 0, TaskKind::AnmViewer));
  AnmViewer& viewer = e.w.state.anm_viewer.emplace();
  viewer.vms.push_back(e.vm(0, 0, 100, 100));
  int draws = 0;
  // The callback pushes a fill of its own, which makes its work visible next to the emitter's: it
  // is the leading 3 in the last expected list.
  e.w.task_code[TaskKind::AnmViewer].draw = [&](World& w, TaskKey, std::uint8_t) {
    ++draws;
    w.draw_list.push_fill_viewport(output::WHITE);
    return TaskStatus::Next;
  };
  const std::size_t before = e.w.draw_list.commands.size();
  e.w.emit_pass = false;
  // The callback pushes straight to the list, so turning the emitter pass off would not stop its
  // fill; capture_off does.
  e.w.draw_list.capture_off = true;
  e.w.draw_frame();
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(e.w.draw_list.commands.size(), before);

  // With emission on and capture still off the emitters record nothing, yet
  // the remembered viewport follows what they set.
  e.w.emit_pass = true;
  viewer.play_area = true;
  e.w.state.anm_viewer->vms[0].flags |= 1u << anm_flag::BLEND_SHIFT;
  // Seeded with the play area so that the full screen found after the frame has to come from the
  // viewer's closing viewport.
  e.w.draw_list.viewport = PLAY_AREA;
  e.w.draw_frame();
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(e.w.draw_list.commands.size(), before);
  EXPECT_EQ(e.w.draw_list.viewport, output::FULL_SCREEN) << "the viewer's closing viewport";
  EXPECT_EQ(e.w.draw_list.last_blend, 1);

  e.w.draw_list.capture_off = false;
  e.w.draw_frame();
  EXPECT_EQ(kinds_of(e.w.draw_list.commands), (std::vector<std::uint32_t>{3, 2, 3, 7, 2}))
      << "the callback's fill, then the viewer's viewport, fill, quad and closing viewport";
}

// Both tasks have priority 5, so the viewer's 2, 3, 7, 2 comes before the Supervisor's 2, 13
// because it was registered first.
TEST(EmitFrame, EqualPrioritiesDrawInRegistrationOrder) {
  ChainWorld e;
  AnmViewer& viewer = e.w.state.anm_viewer.emplace();
  viewer.vms.push_back(e.vm(0, 0, 100, 100));
  Supervisor& sup = e.w.state.supervisor.emplace();
  // Texture 0 counts as a held picture: the blit (13) is expected.
  sup.texture = 0;
  ASSERT_TRUE(e.w.register_task(Chain::Draw, 5, 0, TaskKind::AnmViewer));
  ASSERT_TRUE(e.w.register_task(Chain::Draw, 5, 0, TaskKind::Supervisor));
  // A task without a draw callback still gets its emitter pass, and its part of the list then
  // holds the emitter's commands alone.
  e.w.task_code[TaskKind::AnmViewer].draw = nullptr;
  e.w.draw_frame();
  EXPECT_EQ(kinds_of(e.w.draw_list.commands), (std::vector<std::uint32_t>{2, 3, 7, 2, 2, 13}));
}

// ---- the Supervisor ----

TEST(SupervisorEmit, HeldPictureThenTheLowestTextLayer) {
  EmitWorld e;
  // Plain glyphs are sprite code - 1, so 'A' (65) needs a font in slot 1 with at least 65 sprites.
  e.load(1, {sheet(100)});
  Supervisor& sup = e.w.state.supervisor.emplace();
  TextLine line;
  line.text = {'A'};
  line.x = 10;
  line.y = 20;
  line.colour = 0xFFFFFFFF;
  sup.layer_text.push_back(line);
  EXPECT_EQ(kinds_of(e.emit(TaskKind::Supervisor, 0)), (std::vector<std::uint32_t>{2, 7})) << "no picture held";
  sup.texture = 7;
  // The picture and the text each set a viewport, so the text's pair 2, 7 is the same with or
  // without a picture ahead of it.
  const auto cmds = e.emit(TaskKind::Supervisor, 0);
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{2, 13, 2, 7}));
  EXPECT_EQ(std::get<output::Viewport>(cmds[0]).rect, output::FULL_SCREEN);
  EXPECT_EQ(std::get<output::BlitTexture>(cmds[1]).texture, 7u);
  EXPECT_TRUE(e.emit(TaskKind::Supervisor, 1).empty());
}

TEST(SupervisorEmit, LoadingSpritesSumBothPositionsAndTheOffset) {
  EmitWorld e;
  e.load(2, {sheet(4, 1)});
  Supervisor& sup = e.w.state.supervisor.emplace();
  // x is 500 + 10.3 - 300 = 210.3, y is 440 - 20 - 200 = 220 and the depth is 0.25 + 0.5 = 0.75.
  // The sprite is 16x8, so its left edge 202.3 snaps to 202.
  sup.loading_position = {500, 440};
  AnmVm vm = e.vm(2, 0, 10.3f, -20);
  vm.position[2] = 0.25f;
  vm.position2 = {-300, -200, 0.5f};
  sup.loading_vms.push_back(vm);
  const auto cmds = e.emit(TaskKind::Supervisor, 2);
  ASSERT_EQ(cmds.size(), 1u) << "no viewport of its own";
  const auto& s = std::get<output::SpriteVerts>(cmds[0]);
  // Centre (210.3, 220), snapped in mode 2: 202..218 and 216..224.
  EXPECT_FLOAT_EQ(px(s.vertices[0]), 202.0f);
  EXPECT_FLOAT_EQ(py(s.vertices[0]), 216.0f);
  EXPECT_FLOAT_EQ(px(s.vertices[3]), 218.0f);
  EXPECT_EQ(s.vertices[0].z, 0.75f);
}

TEST(SupervisorEmit, SlotTestLaysOutEverySpriteInRows) {
  EmitWorld e;
  testing::AnmEntrySpec entry;
  entry.name = "grid.png";
  entry.width = 1024;
  // Widths and heights: the third sprite ends the first row, the fourth is
  // wider than the screen and sits alone on its row, the fifth follows it.
  const float sizes[][2] = {{300, 10}, {300, 20}, {100, 5}, {700, 30}, {50, 8}};
  // 300 + 300 leaves too little room for the 100, so a row starts at y 20, the height of the
  // taller sprite above. The 700 then starts at 20 + 5 = 25 and the 50 at 25 + 30 = 55.
  for (std::uint32_t i = 0; i < 5; ++i) entry.sprites.push_back({i, 0, 0, sizes[i][0], sizes[i][1]});
  e.load(9, {entry});
  Supervisor& sup = e.w.state.supervisor.emplace();
  EXPECT_TRUE(e.emit(TaskKind::Supervisor, 16).empty()) << "slot test off";
  // -1 and 25 lie outside the slots; 3 is a valid slot that was not loaded.
  for (std::int64_t bad : {-1, 25, 3}) {
    sup.slot_test = bad;
    EXPECT_TRUE(e.emit(TaskKind::Supervisor, 16).empty()) << bad;
  }
  sup.slot_test = 9;
  const auto cmds = e.emit(TaskKind::Supervisor, 16);
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{2, 3, 4, 4, 4, 4, 4, 2}));
  EXPECT_EQ(std::get<output::Viewport>(cmds[0]).rect, PLAY_AREA);
  EXPECT_EQ(std::get<output::FillViewport>(cmds[1]).colour, (output::Rgba8{0x00, 0x00, 0x40, 0xFF}));
  const float places[][2] = {{0, 0}, {300, 0}, {0, 20}, {0, 25}, {0, 55}};
  const auto& sprites = e.w.state.anm.slots[9]->sprites;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& r = std::get<output::TexRect>(cmds[2 + i]);
    EXPECT_EQ(r.x, places[i][0]) << i;
    EXPECT_EQ(r.y, places[i][1]) << i;
    EXPECT_EQ(r.w, sizes[i][0]);
    EXPECT_EQ(r.h, sizes[i][1]);
    EXPECT_EQ(r.texture, sprites[i].texture);
    EXPECT_EQ(r.u_right, sprites[i].u_right);
    EXPECT_EQ(r.colour, output::WHITE);
    EXPECT_EQ(r.blend, 0);
  }
  EXPECT_EQ(std::get<output::Viewport>(cmds[7]).rect, output::FULL_SCREEN);
}

// ---- the ANM viewer ----

TEST(AnmViewerEmit, FillsItsViewportAndDrawsEveryVm) {
  EmitWorld e;
  e.load(24, {sheet(4, 1)});
  AnmViewer& viewer = e.w.state.anm_viewer.emplace();
  // The fraction tells the modes apart: mode 0 gives 100.3 - 8 = 92.3, snapped to 92, while mode 1
  // adds half a pixel without snapping, 200.3 - 8 + 0.5 = 192.8.
  AnmVm a = e.vm(24, 0, 100.3f, 100);
  AnmVm b = e.vm(24, 0, 200.3f, 100);
  b.draw_mode = 1;
  AnmVm hidden = e.vm(24, 0, 300, 100);
  hidden.flags = 0;
  viewer.vms = {a, b, hidden};

  auto cmds = e.emit(TaskKind::AnmViewer, 0);
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{2, 3, 7, 7, 2}));
  EXPECT_EQ(std::get<output::Viewport>(cmds[0]).rect, output::FULL_SCREEN);
  EXPECT_EQ(std::get<output::FillViewport>(cmds[1]).colour, (output::Rgba8{0x20, 0x20, 0x40, 0xFF}));
  EXPECT_FLOAT_EQ(px(std::get<output::SpriteVerts>(cmds[2]).vertices[0]), 92.0f) << "its own mode 0 snaps";
  EXPECT_FLOAT_EQ(px(std::get<output::SpriteVerts>(cmds[3]).vertices[0]), 192.8f) << "its own mode 1 does not";
  EXPECT_EQ(std::get<output::Viewport>(cmds[4]).rect, output::FULL_SCREEN);

  // The opening viewport becomes the play area but x stays a screen coordinate: the first sprite,
  // now forced into mode 1, starts at 100.3 - 8 + 0.5 = 92.8. The closing viewport is the full
  // screen either way.
  viewer.play_area = true;
  viewer.forced_mode = 1;
  cmds = e.emit(TaskKind::AnmViewer, 0);
  ASSERT_EQ(kinds_of(cmds), (std::vector<std::uint32_t>{2, 3, 7, 7, 2}));
  EXPECT_EQ(std::get<output::Viewport>(cmds[0]).rect, PLAY_AREA);
  EXPECT_FLOAT_EQ(px(std::get<output::SpriteVerts>(cmds[2]).vertices[0]), 92.8f) << "the forced mode for all";
  EXPECT_EQ(std::get<output::Viewport>(cmds[4]).rect, output::FULL_SCREEN);
}

}  // namespace
}  // namespace velk::core
