// The quit-to-title driver pressing through the game's own pause menu.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "platform/host.hpp"
#include "velk/testing/test_world.hpp"

namespace velk {
namespace {

struct Driver {
  std::unique_ptr<GameSession> session;
  NativeHost* host = nullptr;
  Driver(QuitRequest::Kind kind) {
    auto tw = testing::make_test_world();
    Settings settings;
    auto native = setup_session_input(settings, nullptr, nullptr);
    host = native.get();
    tw.world->host = std::move(native);
    tw.world->state.globals.current_scene = core::SCENE_GAME;
    session = std::make_unique<GameSession>(std::move(tw.world), settings, PaceClock::now());
    session->quit = QuitRequest{0, 0, kind, 0};
  }
  core::World& world() { return *session->world; }
  // One logic frame: the driver's step, then the game's input poll.
  std::uint16_t frame() {
    App::quit_driver_step(*session);
    return host->injected.take_for_poll();
  }
};

TEST(QuitDriver, OpensThePauseMenuThenPressesTheShortcutThirtyFramesLater) {
  for (auto [kind, bit] : {std::pair{QuitRequest::Kind::Title, input_bits::QUIT},
                           std::pair{QuitRequest::Kind::Retry, input_bits::RETRY}}) {
    Driver d(kind);
    EXPECT_EQ(d.frame(), input_bits::PAUSE);
    d.world().state.globals.pause_menu = true;  // the game opened its menu
    int frames = 0;
    std::uint16_t word = 0;
    while (word == 0 && frames < 100) {
      word = d.frame();
      ++frames;
    }
    EXPECT_EQ(word, bit);
    // Thirty frames of cooldown lie between the two presses.
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(d.session->quit.state, 1);
    d.world().state.globals.pause_menu = false;  // the game acted on it
    d.frame();
    EXPECT_EQ(d.session->quit.state, 2);
  }
}

TEST(QuitDriver, AGamePausedAlreadyGetsTheShortcutFirst) {
  Driver d(QuitRequest::Kind::Title);
  d.world().state.globals.pause_menu = true;
  EXPECT_EQ(d.frame(), input_bits::QUIT);
}

TEST(QuitDriver, GivesUpAfter600FramesOrWhenTheStageIsLeft) {
  Driver d(QuitRequest::Kind::Title);
  for (int i = 0; i < 600; ++i) d.frame();
  EXPECT_NE(d.session->quit.state, 2);
  d.frame();
  EXPECT_EQ(d.session->quit.state, 2);
  EXPECT_EQ(d.frame(), 0);

  Driver left(QuitRequest::Kind::Retry);
  left.world().state.globals.current_scene = 1;
  EXPECT_EQ(left.frame(), 0);
  EXPECT_EQ(left.session->quit.state, 2);
}

}  // namespace
}  // namespace velk
