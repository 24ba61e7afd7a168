// Finger events of the real SDL window system reach the touch input in
// window pixels, under an X server of the test's own.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/touch.hpp"
#include "platform/window_system.hpp"

namespace velk {
namespace {

// Feeds every touch event to the touch input, as the App does, and ends the
// loop after the first wait.
class TouchFeed final : public LoopHandler {
 public:
  explicit TouchFeed(TouchInput& touch) : touch_(touch) {}
  void resumed(WindowSystem&) override {}
  void suspended(WindowSystem&) override {}
  void window_event(WindowSystem&, const WindowEvent& event) override {
    if (const auto* t = std::get_if<TouchEvent>(&event)) {
      seen.push_back(*t);
      touch_.on_touch(t->id, static_cast<TouchPhaseCode>(t->phase), t->x, t->y);
    }
  }
  void about_to_wait(WindowSystem& loop) override {
    if (++waits_ > 3) loop.exit();
    loop.set_control_flow(ControlFlow::Poll);
  }
  std::vector<TouchEvent> seen;

 private:
  TouchInput& touch_;
  int waits_ = 0;
};

void push_finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST(TouchWindow, PushedFingerEventsReachTheTouchInput) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
  std::string error;
  auto loop = make_sdl_window_system(&error);
  ASSERT_TRUE(loop) << error;
  ASSERT_TRUE(loop->create_window({}));
  const WindowSize size = loop->inner_size();
  ASSERT_GT(size.width, 0u);
  TouchInput touch;
  touch.game.in_play = true;
  touch.set_area(static_cast<float>(size.width), static_cast<float>(size.height), {0, 0, 0, 0}, 1,
                 static_cast<float>(size.width));
  // SHOT is placed from the area; press it through SDL's normalised positions.
  TouchRect shot{};
  for (const TouchRect& r : touch.visible_buttons())
    if (r.kind == TouchControlKind::Shot) shot = r;
  const float fx = shot.cx / static_cast<float>(size.width), fy = shot.cy / static_cast<float>(size.height);
  push_finger(SDL_FINGERDOWN, 5, fx, fy);
  push_finger(SDL_FINGERMOTION, 5, fx, fy + 0.01f);
  TouchFeed feed(touch);
  loop->run(feed);
  ASSERT_EQ(feed.seen.size(), 2u);
  EXPECT_EQ(feed.seen[0].phase, TouchPhase::Started);
  EXPECT_EQ(feed.seen[0].id, 5u);
  EXPECT_NEAR(feed.seen[0].x, shot.cx, 0.5);
  EXPECT_NEAR(feed.seen[1].y, shot.cy + 0.01f * static_cast<float>(size.height), 0.5);
  ASSERT_EQ(touch.point_count(), 1u);
  EXPECT_EQ(touch.point(0).kind, static_cast<std::uint8_t>(TouchControlKind::Shot));
  InjectedInput ring;
  EXPECT_EQ(touch.poll_keys(ring) & 1, 1);
}

}  // namespace
}  // namespace velk
