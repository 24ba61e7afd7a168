/*
 * Checks that the world's update and draw chains drive the ANM viewer. A helper packs a small
 * animation file into a test world, and start_anm_viewer puts the viewer into the world's state,
 * where update_frame advances it and draw_frame builds its transforms. The start has to come
 * first: dispatching the viewer's task without a viewer ends the process with a message.
 */
#include <gtest/gtest.h>

#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/anm/anm_viewer_task.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using testing::AnmAssembler;
using testing::AnmVar;

// Script 0 waits for interrupts and stores 3 in I0 at label 3; script 1
// shows sprite 0 in draw mode 5.
testing::TestWorld viewer_world() {
  testing::AnmEntrySpec e;
  e.name = "v.png";
  e.sprites = {{0, 0, 0, 32, 32}};
  e.scripts = {
      {0, AnmAssembler().op(3, 0, {0}).op(20, 0).op(21, 0, {3}).op(37, 0, {AnmVar{10000}, 3}).op(20, 0).take()},
      {1, AnmAssembler().op(3, 0, {0}).op(83, 0, {5}).op(20, 0).take()},
  };
  testing::TestWorldSetup setup;
  setup.files = {testing::ArchiveMember{"view.anm", testing::write_anm({e})}};
  // Asks for interrupt 3 on frame 1, the first update, to match the label in script 0.
  setup.options.anm_int = {{1, 3}};
  return make_test_world(std::move(setup));
}

TEST(AnmViewerTask, RunsTheViewerInBothChains) {
  auto t = viewer_world();
  World& w = *t;
  ASSERT_TRUE(start_anm_viewer(w, "view.anm:0,1"));
  ASSERT_TRUE(w.state.anm_viewer);
  AnmViewer& v = *w.state.anm_viewer;
  ASSERT_EQ(v.vms.size(), 2u);
  for (AnmVm& vm : v.vms) vm.scale = {2.0f, 2.0f};

  w.update_frame();
  EXPECT_EQ(v.frame, 1u);
  EXPECT_EQ(v.vms[0].int_vars[0], 3) << "the frame-1 interrupt fired";

  w.state.blank_frames = 0;
  w.state.draw_skip_count = 0;
  w.draw_frame();
  // A fresh VM holds the identity matrix with 1 in this place, so 0.25 proves a rebuild.
  EXPECT_EQ(v.vms[1].matrix[0], 0.25f) << "transform built by the draw chain";
}

TEST(AnmViewerTask, ReportsABadValueAndNeedsAViewer) {
  auto t = viewer_world();
  World& w = *t;
  EXPECT_FALSE(start_anm_viewer(w, "missing.anm"));
  EXPECT_FALSE(w.state.anm_viewer);
  // Each death test ends a child process, so the second still finds this world intact.
  EXPECT_DEATH(w.dispatch_calc(TaskKind::AnmViewer, 0, 0), "no anm debug viewer");
  EXPECT_DEATH(w.dispatch_draw(TaskKind::AnmViewer, 0, 0), "no anm debug viewer");
}

}  // namespace
}  // namespace velk::core
