// Play statistics in the built program, in a real window under an X server of
// the test's own: a story game started by keys from the title and ended by the
// window's close button leaves its start and end lines in "stats.jsonl"; a
// replay watched from the command line leaves the file as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "velk/testing/bytes.hpp"
#include "velk/testing/config_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_replay.hpp"
#include "window_helpers.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using ::testing::HasSubstr;

using window_test::send_close;
using window_test::start_program;
using window_test::sh;
using window_test::text_of;
using window_test::wait_until;

// Polls the condition every 50 ms for a short while.
template <class F>
bool holds_within(F ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The lines of the text that hold the piece.
std::vector<std::string> lines_with(const std::string& text, const std::string& piece) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find(piece) != std::string::npos) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

class StatsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh (ctest does that by itself)";
    testing::write_game_folder(games / "g");
    // The save folder gets its own copy of the folder's settings, with the
    // vertical pad threshold set to the horizontal one. Like the folder's own
    // thresholds both are positive, so with no pad the game sees no direction
    // held and the title's cursor stays where it is.
    formats::GameConfig config = testing::recording_config();
    config.axis_threshold_y = config.axis_threshold_x;
    fs::create_directories(home / ".config/velk");
    testing::write_file(home / ".config/velk/velk.cfg", testing::write_config(config));
  }
  void TearDown() override {
    if (run_.thread.joinable()) {
      if (run_.window != 0) close();
      run_.thread.join();
    }
    if (run_.display != nullptr) XCloseDisplay(run_.display);
  }
  std::string log() const { return text_of(home / "out.txt"); }
  bool wait_for_log(const char* line) {
    return wait_until([&] { return log().find(line) != std::string::npos; });
  }
  // The statistics file wherever the save folder under HOME is.
  fs::path stats_file() const {
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
      if (entry.path().filename() == "stats.jsonl") return entry.path();
    return {};
  }
  void start(const std::string& args) {
    run_ = start_program(home.path(), args, games / "g");
    ASSERT_NE(run_.display, nullptr);
    ASSERT_FALSE(run_.id.empty());
    sh("xdotool windowfocus --sync " + run_.id + " 2>/dev/null");
  }
  // A key held for a few frames, as a player's tap is: the game reads held
  // keys once per frame.
  void tap(const char* key) { sh("xdotool key --delay 120 --window " + run_.id + " " + key + " 2>/dev/null"); }
  void close() {
    send_close(run_.display, run_.window);
    run_.window = 0;
  }
  // Closes the window and waits for the program to end.
  void close_and_wait() {
    close();
    run_.thread.join();
  }

  TempDir home{"home"};
  TempDir games{"games"};

 private:
  window_test::RunningProgram run_;
};

TEST_F(StatsWindow, AStoryGameStartedByKeysAndClosedByTheWindowIsOneRunEndedByQuit) {
  start("--no-launcher");
  ASSERT_TRUE(wait_for_log("scene 0 -> 1")) << log();
  // Title, difficulty, shot type: each screen takes the shot key once it is
  // ready for input, so the key is tapped until the game scene begins.
  const bool playing = wait_until([&] {
    if (log().find("scene 1 -> 2") != std::string::npos) return true;
    tap("z");
    return holds_within([&] { return log().find("scene 1 -> 2") != std::string::npos; }, std::chrono::milliseconds(400));
  });
  ASSERT_TRUE(playing) << log();
  ASSERT_TRUE(wait_until([&] { return text_of(stats_file()).find("\"ev\":\"start\"") != std::string::npos; }))
      << log();
  close_and_wait();

  EXPECT_EQ(text_of(home / "status"), "0\n") << log();
  const std::string stats = text_of(stats_file());
  const auto starts = lines_with(stats, "\"ev\":\"start\"");
  const auto ends = lines_with(stats, "\"ev\":\"end\"");
  ASSERT_EQ(starts.size(), 1u) << stats;
  EXPECT_THAT(starts[0], HasSubstr("\"mode\":\"story\"")) << stats << log();
  ASSERT_EQ(ends.size(), 1u) << stats;
  EXPECT_THAT(ends[0], HasSubstr("\"reason\":\"quit\"")) << stats;
  // The end is the file's last line, and the file ends with a line feed.
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats.back(), '\n');
  EXPECT_EQ(stats.rfind(ends[0]) + ends[0].size() + 1, stats.size()) << stats;
}

TEST_F(StatsWindow, AWatchedReplayLeavesTheStatisticsFileAsItWas) {
  // An earlier run's lines in the save folder.
  const fs::path file = home / ".config/velk/stats.jsonl";
  const std::string before =
      "{\"diff\":1,\"ev\":\"start\",\"mode\":\"story\",\"shot\":0,\"stage\":0,\"t\":1700000000,\"v\":1}\n"
      "{\"ev\":\"end\",\"frames\":600,\"reason\":\"quit\",\"score\":0,\"stage\":0,\"t\":1700000010,\"v\":1}\n";
  fs::create_directories(file.parent_path());
  testing::write_file(file, testing::bytes_of(before));
  const fs::path replay = home / "watch.rpy";
  testing::write_file(replay, testing::demo_replay_files()[0].bytes);
  start("--no-launcher --replay " + replay.string());
  // The replay's stage is running: a recorded run would have begun by now.
  ASSERT_TRUE(wait_for_log("stage 0 start")) << log();
  close_and_wait();
  EXPECT_EQ(text_of(home / "status"), "0\n") << log();
  EXPECT_EQ(text_of(file), before);
}

}  // namespace
}  // namespace velk
