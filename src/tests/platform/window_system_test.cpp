/*
 * Checks the order in which the window loop calls its handler, how it waits, and how native pad
 * codes are mapped. The loop tests queue events on a FakeWindowSystem, run it with a Recorder and
 * compare the words written down. Events are grouped into batches, and each batch ends in one idle
 * call, where a handler may choose the next wait or leave the loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/window_system.hpp"
#include "settings/ui_action.hpp"

namespace velk {
namespace {

// Writes down what the loop hands it; asks for a redraw on every key.
struct Recorder final : LoopHandler {
  std::vector<std::string> seen;
  // Optional, and run after "idle" is written down; tests use it to steer the loop from inside.
  std::function<void(WindowSystem&)> on_idle;
  void resumed(WindowSystem&) override { seen.push_back("resume"); }
  void suspended(WindowSystem&) override { seen.push_back("suspend"); }
  void window_event(WindowSystem& loop, const WindowEvent& e) override {
    if (std::holds_alternative<RedrawRequested>(e)) {
      seen.push_back("redraw");
    } else if (auto* k = std::get_if<KeyEvent>(&e)) {
      seen.push_back("key" + std::to_string(k->scancode));
      // Asked for once per key, so two keys in a batch show whether the requests are merged.
      loop.request_redraw();
    } else {
      seen.push_back("other");
    }
  }
  void about_to_wait(WindowSystem& loop) override {
    seen.push_back("idle");
    if (on_idle) on_idle(loop);
  }
};

TEST(WindowSystem, OneResumeThenBatchesWithOneRedrawEach) {
  FakeWindowSystem fake;
  fake.push(KeyEvent{4, true});
  fake.push(KeyEvent{5, true});
  fake.push(RedrawRequested{});  // the system's own ask folds into the same one
  fake.push_batch_end();
  fake.push(FocusChanged{false});
  fake.push_batch_end();
  SystemEvent suspend;
  suspend.kind = SystemEvent::Kind::Suspend;
  fake.push_system(suspend);
  Recorder r;
  EXPECT_TRUE(fake.run(r));
  // The first idle comes right after the resume, before any queued event. Two keys and the
  // system's own request then give a single redraw after both keys. The focus change asks for
  // none, so its batch has no redraw.
  EXPECT_EQ(r.seen, (std::vector<std::string>{"resume", "idle", "key4", "key5", "redraw", "idle", "other", "idle",
                                              "suspend", "idle"}));
}

TEST(WindowSystem, ControlFlowChoosesTheWaitAndExitEndsTheLoop) {
  FakeWindowSystem fake;
  const auto t0 = fake.clock;
  int idles = 0;
  Recorder r;
  // Each idle picks what comes next: a wait of 200 ms, then a poll, then the exit.
  r.on_idle = [&](WindowSystem& loop) {
    ++idles;
    if (idles == 1) loop.set_control_flow(ControlFlow::WaitUntil, t0 + std::chrono::milliseconds(200));
    if (idles == 2) loop.set_control_flow(ControlFlow::Poll);
    if (idles == 3) loop.exit();
  };
  fake.push_batch_end();
  EXPECT_TRUE(fake.run(r));
  EXPECT_EQ(idles, 3);
  // The wait runs to its deadline; the poll never waits.
  ASSERT_EQ(fake.waits.size(), 1u);
  EXPECT_EQ(fake.waits[0], t0 + std::chrono::milliseconds(200));
  // The fake clock stands exactly at the deadline, so the poll after it added no time.
  EXPECT_EQ(fake.clock, t0 + std::chrono::milliseconds(200));
}

TEST(WindowSystem, WakeFromAnotherThreadEndsAWaitWithAnEmptyBatch) {
  FakeWindowSystem fake;
  std::thread worker([&] { fake.wake(); });
  // Joined before the loop starts, so the order is fixed and the test shows that an early wake is
  // kept, not lost.
  worker.join();
  Recorder r;
  r.on_idle = [](WindowSystem& loop) { loop.set_control_flow(ControlFlow::Wait); };
  fake.run(r);
  EXPECT_EQ(fake.wakes(), 1u);
  // The wake's empty batch gives one more idle; then nothing is left.
  EXPECT_EQ(r.seen, (std::vector<std::string>{"resume", "idle", "idle"}));
}

TEST(WindowSystem, ControllerEventsGoToTheDrainNotTheApp) {
  FakeWindowSystem fake;
  SystemEvent c;
  c.kind = SystemEvent::Kind::Controller;
  c.controller = {ControllerEvent::Kind::Button, 7, 0, true, 0};
  fake.push_system(c);
  Recorder r;
  fake.run(r);
  // The event still ends a batch, hence the second idle, but no "other" appears because the
  // handler never sees it.
  EXPECT_EQ(r.seen, (std::vector<std::string>{"resume", "idle", "idle"}));
  auto taken = fake.take_controller_events();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].device, 7);
  // Taking the events empties the queue, so each is handed out once.
  EXPECT_TRUE(fake.take_controller_events().empty());
}

TEST(UiAction, NativePadCodesMapToTheStandardLayout) {
  // The codes can't be mapped by subtracting a base: 98 leaves a gap, and 108 and 109 are swapped,
  // giving 9 and 8. An unknown code gives no value, which keeps it apart from button 0.
  const std::vector<std::pair<std::uint32_t, std::optional<std::uint8_t>>> cases{
      {96, 0}, {97, 1}, {99, 2}, {100, 3}, {102, 4}, {103, 5}, {104, 6}, {105, 7}, {109, 8}, {108, 9},
      {106, 10}, {107, 11}, {19, 12}, {20, 13}, {21, 14}, {22, 15}, {98, std::nullopt}, {0, std::nullopt}};
  for (const auto& [code, button] : cases) EXPECT_EQ(pad_button_of_key_code(code), button) << code;
}

}  // namespace
}  // namespace velk
