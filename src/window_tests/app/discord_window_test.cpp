// The Discord presence of the built program, as a new user would try it: a
// stand-in client at XDG_RUNTIME_DIR, the game in a window, the window closed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "velk/testing/bytes.hpp"
#include "velk/testing/fake_discord_client.hpp"
#include "velk/testing/game_folder.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using window_test::find_window;
using window_test::log_count;
using window_test::program_env;
using window_test::send_close;
using window_test::text_of;
using window_test::wait_until;

class DiscordWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does)";
    testing::write_game_folder(games / "g");
  }
  // The program on the game folder with the stand-in client's folder as XDG_RUNTIME_DIR.
  std::thread start(const std::string& args) {
    const std::string cmd = program_env(home.path()) + "XDG_RUNTIME_DIR=" + sockets.path().string() +
                            " SPDLOG_LEVEL=info " + velk::testing::program_path() + " " + args + " " + (games / "g").string() + " >" +
                            (home / "out.txt").string() + " 2>&1";
    // The command is captured by value because the local string is gone once start returns, while
    // the thread still uses it.
    return std::thread([cmd] { std::system(cmd.c_str()); });
  }
  TempDir home{"home"};
  TempDir games{"games"};
  TempDir sockets{"dcw"};
};

// A cleared presence carries a null activity and comes back as the text "null". A payload without
// args, such as the closing frame's "{}", makes at() throw.
std::string activity_details(const testing::DiscordFrame& f) {
  const auto a = nlohmann::json::parse(f.payload).at("args").at("activity");
  return a.is_null() ? "null" : a.at("details").get<std::string>();
}

TEST_F(DiscordWindow, TheMenuIsShownAndTheWindowsCloseClearsIt) {
  testing::FakeDiscordClient client(sockets / "discord-ipc-0");
  std::thread run = start("--discord --no-launcher");
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string id = find_window();
  // Two frames are the opening one and the first activity, so the menu is on record before the
  // close clears it.
  const bool shown = client.wait_for_frames(2, 60s);
  // stoul throws on an empty id, hence the check.
  if (!id.empty()) send_close(display, std::stoul(id));
  run.join();
  XCloseDisplay(display);
  // Checked after the join, since a failing ASSERT returns at once and destroying a joinable
  // thread terminates the process.
  ASSERT_TRUE(shown) << text_of(home / "out.txt");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(client.wait_for_hangups(1));
  const auto frames = client.frames();
  ASSERT_EQ(frames.size(), 4u) << text_of(home / "out.txt");
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(activity_details(frames[1]), "In the menu");
  EXPECT_EQ(activity_details(frames[2]), "null");
  EXPECT_EQ(frames[3].opcode, 2u);
  EXPECT_EQ(frames[3].payload, "{}");
  EXPECT_NE(text_of(home / "out.txt").find("velk::discord: discord: connected"), std::string::npos);
}

TEST_F(DiscordWindow, AToolRunConnectsNothing) {
  testing::FakeDiscordClient client(sockets / "discord-ipc-0");
  std::thread run = start("--discord --drawlog " + (home / "draw.txt").string());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string id = find_window();
  const bool started = wait_until(log_count(home / "out.txt", "scene 0 -> 1"));
  // The presence would have connected on the first redraw.
  std::this_thread::sleep_for(500ms);
  if (!id.empty()) send_close(display, std::stoul(id));
  run.join();
  XCloseDisplay(display);
  // Without proof that the game started, an empty connection list would say nothing.
  EXPECT_TRUE(started) << text_of(home / "out.txt");
  EXPECT_TRUE(client.connections().empty());
}

}  // namespace
}  // namespace velk
