// Emission end to end: a World on the synthetic game folder's files runs the
// ANM viewer on the title sprites beside the slot test, and frame 10's draw
// log is written into the build folder for a reader to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/anm/anm_viewer_task.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

TEST(EmitEndToEnd, ViewerAndSlotTestFrameTen) {
  testing::TestWorldSetup setup;
  // The viewer shows the small two-sprite sheet under the title's name.
  for (const auto& f : testing::game_data_files()) {
    const bool title = f.name == "title01.anm";
    setup.files.push_back({f.name, title ? testing::sample_anm() : f.bytes});
  }
  setup.options.slot_test = static_cast<std::int64_t>(ANM_VIEWER_SLOT);
  setup.options.anm_pos = {100, 120, 64};
  auto t = testing::make_test_world(std::move(setup));
  World& w = *t;
  w.draw_log.draw_log = output::DrawLogFrames{};
  // The Supervisor's entries without its boot (logo, ascii manager, first scene).
  w.task_code[TaskKind::Supervisor].on_register = nullptr;
  ASSERT_TRUE(Supervisor::start(w));
  ASSERT_TRUE(start_anm_viewer(w, "title01.anm:0,1"));
  for (int frame = 0; frame < 10; ++frame) {
    w.update_frame();
    w.draw_frame();
    w.end_frame();
  }
  const auto& frames = std::get<output::DrawLogFrames>(w.draw_log.draw_log).frames;
  ASSERT_EQ(frames.size(), 10u);
  const std::string& text = frames[9];

  const auto out_path = std::filesystem::canonical("/proc/self/exe").parent_path() / "emit_end_to_end_frame10.txt";
  std::ofstream(out_path) << text;
  std::cout << "frame 10's draw log: " << out_path.string() << "\n";

  // The viewer: its full-screen viewport and fill, then one sprite per VM at
  // the anm_pos places (the second fading out). The slot test follows: the
  // play-area viewport, its fill and the slot's two sprites in a row. The
  // log writes a viewport only when it changes, so neither closing
  // full-screen viewport shows.
  const std::string body = text.substr(text.find('\n') + 1);
  EXPECT_EQ(body,
            "T -\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=0 c=col a=col\n"
            "V 0 0 640 480\n"
            "Q 0 0 0 1 - - ff202040 640 0 0 1 - - ff202040 0 480 0 1 - - ff202040 640 480 0 1 - - ff202040\n"
            "T title01.anm#0 8 8\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=1 c=tex*col a=tex*col\n"
            "R 95.5 115.5 103.5 123.5 0 0 1 1 ffffffff\n"
            "R 161.5 117.5 165.5 121.5 0 0 0.5 0.5 d0ffffff\n"
            "T -\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=0 c=col a=col\n"
            "V 32 16 384 448\n"
            "Q 32 16 0 1 - - ff000040 416 16 0 1 - - ff000040 32 464 0 1 - - ff000040 416 464 0 1 - - ff000040\n"
            "T title01.anm#0 8 8\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=0 c=tex*col a=tex*col\n"
            "R -0.5 -0.5 7.5 7.5 0 0 1 1 ffffffff\n"
            "R 7.5 -0.5 11.5 3.5 0 0 0.5 0.5 ffffffff\n");
}

}  // namespace
}  // namespace velk::core
