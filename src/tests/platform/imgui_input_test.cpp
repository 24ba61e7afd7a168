#include "platform/imgui_input.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace velk::platform {
namespace {

// A context of its own for each test; the feed writes its input without making it current.
struct Fixture {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  ImGuiIO& io() {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& r = ImGui::GetIO();
    ImGui::SetCurrentContext(prev);
    return r;
  }
};

TEST(ImguiInput, KeysTextAndModifiersWithTheFramePresses) {
  Fixture f;
  ImguiInput input(2.0);
  ImGuiIO& io = f.io();
  input.on_event(io, ModifiersChanged{true, false, false});
  input.on_event(io, KeyEvent{81, true, false});
  input.on_event(io, KeyEvent{81, true, true});   // a held arrow repeats
  input.on_event(io, KeyEvent{29, true, false});
  input.on_event(io, KeyEvent{29, true, true});   // a held Z does not
  input.on_event(io, KeyEvent{29, false, false});
  EXPECT_TRUE(input.on_event(io, TextInput{"aé"}));
  EXPECT_TRUE(io.KeysDown[81]);
  EXPECT_FALSE(io.KeysDown[29]);
  EXPECT_TRUE(io.KeyShift);
  EXPECT_EQ(io.KeyMap[ImGuiKey_Tab], 43);
  ASSERT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_EQ(io.InputQueueCharacters[1], 0xE9);

  imui::FrameInput frame = input.begin_frame(io, WindowSize{1280, 720}, 10.0);
  ASSERT_EQ(frame.presses.size(), 3u);
  EXPECT_EQ(frame.presses[0].key, imui::Key::Down);
  EXPECT_TRUE(frame.presses[0].shift);
  EXPECT_EQ(frame.presses[2].key, imui::Key::Z);
  EXPECT_FALSE(frame.pointer);
  EXPECT_EQ(io.DisplaySize.x, 640.0f);
  EXPECT_EQ(io.DisplaySize.y, 360.0f);
  EXPECT_FLOAT_EQ(io.DeltaTime, 1.0f / 60.0f);
  EXPECT_TRUE(input.begin_frame(io, WindowSize{1280, 720}, 10.25).presses.empty());
  EXPECT_FLOAT_EQ(io.DeltaTime, 0.25f);
  input.begin_frame(io, WindowSize{1280, 720}, 10.0);  // a clock going back keeps a positive step
  EXPECT_GT(io.DeltaTime, 0.0f);

  input.on_event(io, FocusChanged{false});
  EXPECT_FALSE(io.KeysDown[81]);
  EXPECT_FALSE(io.KeyShift);
}

TEST(ImguiInput, APlacedPointerMovesTheToolkitsPointerButIsNoPointerInput) {
  Fixture f;
  ImguiInput input(2.0);
  ImGuiIO& io = f.io();
  EXPECT_TRUE(input.place_pointer(io, 300, 150));
  EXPECT_FLOAT_EQ(io.MousePos.x, 150.0f);
  EXPECT_FALSE(input.begin_frame(io, WindowSize{800, 600}, 0.0).pointer);
  // While a finger is the pointer a place is ignored.
  input.on_event(io, TouchEvent{TouchPhase::Started, 7, 100, 60});
  EXPECT_FALSE(input.place_pointer(io, 700, 500));
  EXPECT_FLOAT_EQ(io.MousePos.x, 50.0f);
}

TEST(ImguiInput, PointerInPointsAndAClickBetweenFramesLastsOneFrame) {
  Fixture f;
  ImguiInput input(1.5);
  ImGuiIO& io = f.io();
  input.on_event(io, PointerMoved{300, 150});
  EXPECT_FLOAT_EQ(io.MousePos.x, 200.0f);
  EXPECT_FLOAT_EQ(io.MousePos.y, 100.0f);
  input.on_event(io, MouseButton{1, true});
  input.on_event(io, MouseButton{1, false});
  input.on_event(io, MouseButton{3, true});
  input.on_event(io, MouseWheel{0.5f, -2.0f});
  EXPECT_TRUE(io.MouseDown[0]);  // held for the frame that has not run yet
  EXPECT_TRUE(io.MouseDown[1]);
  EXPECT_EQ(io.MouseWheel, -2.0f);
  EXPECT_EQ(io.MouseWheelH, 0.5f);
  imui::FrameInput first = input.begin_frame(io, WindowSize{300, 300}, 1.0);
  EXPECT_TRUE(first.pointer);
  EXPECT_FALSE(first.touch);
  EXPECT_TRUE(io.MouseDown[0]);
  EXPECT_TRUE(input.wants_next_frame()) << "the held-back release needs a frame";
  EXPECT_TRUE(input.begin_frame(io, WindowSize{300, 300}, 1.1).pointer) << "the release is this frame's input";
  EXPECT_FALSE(io.MouseDown[0]);  // released in the second frame
  EXPECT_FALSE(input.wants_next_frame());
  EXPECT_TRUE(io.MouseDown[1]);
  input.on_event(io, MouseButton{3, false});  // a frame saw the press: released at once
  EXPECT_FALSE(io.MouseDown[1]);
  input.on_event(io, ScaleFactorChanged{3.0});
  EXPECT_EQ(input.scale_factor(), 3.0);
  input.on_event(io, ScaleFactorChanged{0.0});  // nonsense keeps a usable scale
  EXPECT_EQ(input.scale_factor(), 1.0);
}

TEST(ImguiInput, OneFingerIsThePointerAndLeavesAfterItsRelease) {
  Fixture f;
  ImguiInput input(2.0);
  ImGuiIO& io = f.io();
  input.on_event(io, TouchEvent{TouchPhase::Started, 7, 100, 60});
  input.on_event(io, TouchEvent{TouchPhase::Started, 8, 500, 500});  // a second finger is not the pointer
  input.on_event(io, PointerMoved{900, 900});                      // the pointer follows the finger meanwhile
  EXPECT_FLOAT_EQ(io.MousePos.x, 50.0f);
  EXPECT_TRUE(input.pointer_is_touch());
  EXPECT_TRUE(input.begin_frame(io, WindowSize{800, 600}, 0.0).touch);
  input.on_event(io, TouchEvent{TouchPhase::Moved, 7, 120, 80});
  EXPECT_FLOAT_EQ(io.MousePos.y, 40.0f);
  EXPECT_TRUE(input.begin_frame(io, WindowSize{800, 600}, 0.1).touch);  // still down
  input.on_event(io, TouchEvent{TouchPhase::Ended, 7, 120, 80});
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_TRUE(input.begin_frame(io, WindowSize{800, 600}, 0.2).touch);  // the frame that sees the release
  EXPECT_FLOAT_EQ(io.MousePos.x, 60.0f);
  EXPECT_TRUE(input.wants_next_frame()) << "the pointer has yet to leave";
  EXPECT_FALSE(input.begin_frame(io, WindowSize{800, 600}, 0.3).touch);
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);
  EXPECT_FALSE(input.wants_next_frame());

  // A tap that starts and ends between two frames is still seen as a press.
  input.on_event(io, TouchEvent{TouchPhase::Started, 9, 10, 10});
  input.on_event(io, TouchEvent{TouchPhase::Ended, 9, 10, 10});
  input.begin_frame(io, WindowSize{800, 600}, 0.4);
  EXPECT_TRUE(io.MouseDown[0]);
  EXPECT_FLOAT_EQ(io.MousePos.x, 5.0f);
  const imui::FrameInput released = input.begin_frame(io, WindowSize{800, 600}, 0.5);
  EXPECT_TRUE(released.touch);
  EXPECT_FALSE(released.pointer);
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_FLOAT_EQ(io.MousePos.x, 5.0f);
  input.begin_frame(io, WindowSize{800, 600}, 0.6);
  EXPECT_EQ(io.MousePos.x, -FLT_MAX);
}

}  // namespace
}  // namespace velk::platform
