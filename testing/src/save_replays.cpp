/*
 * Fills a folder with replay fixtures whose names, contents and file times are fixed. info_of
 * makes the header data, replay_file_with wraps it in a complete file with short stages, and
 * save_replay_files lists the results beside one damaged replay and one text file.
 * write_save_replays puts that list on disk. The list is in name order while the times are not, so
 * sorting by name and by time give different results.
 */
#include "velk/testing/save_replays.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace velk::testing {

namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC.
constexpr std::int64_t BASE_TIME = 1767225600;
constexpr std::int64_t DAY = 86400;

formats::ReplayInfo info_of(std::uint8_t shot, std::uint8_t difficulty, std::uint32_t score, std::string_view date,
                            std::string_view name, bool practice, float slow) {
  formats::ReplayInfo info = formats::ReplayInfo::for_recording(formats::current_version_record(std::nullopt));
  info.shot_type = shot;
  info.difficulty = difficulty;
  info.score = score;
  // Cleared first, so that a short date or name is followed by zeros. Dates are cut to 5
  // characters and names to 8.
  info.date = {};
  std::copy_n(date.begin(), std::min<std::size_t>(date.size(), 5), info.date.begin());
  info.name = {};
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), info.name.begin());
  info.practice = practice ? 1 : 0;
  info.slow_rate = slow;
  return info;
}

}  // namespace

// Each slot gets the same 40 inputs and a score of its own: slot 3 has 400. A repeated slot
// replaces the earlier stage.
Bytes replay_file_with(const formats::ReplayInfo& info, std::initializer_list<std::size_t> slots) {
  formats::Replay replay;
  replay.info = info.encode();
  for (const std::size_t slot : slots) {
    formats::ReplayStage stage;
    formats::ReplayStageHeader header;
    header.score = static_cast<std::int32_t>(100 * (slot + 1));
    header.lives = 2;
    header.bombs = 3;
    stage.header = header.encode();
    for (std::uint16_t f = 0; f < 40; ++f) stage.inputs.push_back(static_cast<std::uint16_t>(f % 3));
    // 40 / 30 + 1 gives two entries.
    stage.frame_log.assign(40 / 30 + 1, 60);
    // at() throws for a slot beyond the stage array instead of writing outside it.
    replay.stages.at(slot) = std::move(stage);
  }
  Bytes file = formats::encode_replay_file(replay, {.key = 0x0101, .info = 0x0007, .header = 0x0033});
  const Bytes user = formats::replay_user_section("velk test replay");
  file.insert(file.end(), user.begin(), user.end());
  return file;
}

std::vector<SaveReplayFile> save_replay_files() {
  std::vector<SaveReplayFile> files;
  // Cut short inside the compressed body: the header is a replay's, the rest is not.
  Bytes broken = replay_file_with(info_of(1, 1, 777, "03/03", "CUT", false, 0), {0});
  broken.resize(130);
  files.push_back({"broken.rpy", std::move(broken), BASE_TIME + 10 * DAY});
  // This text file carries the oldest time of the list.
  files.push_back({"notes.txt", bytes_of("replays of the test save folder\n"), BASE_TIME});
  // A replay with the single slot 8, whose stage score is therefore 900.
  files.push_back({"odd_shot.rpy", replay_file_with(info_of(12, 4, 2000000, "01/20", "ODD", false, 0), {8}),
                   BASE_TIME + 2 * DAY});
  // The empty name leaves the name field all zero, and practice holds just one stage.
  files.push_back({"practice_4a.rpy", replay_file_with(info_of(2, 0, 50000, "01/30", "", true, 0), {3}),
                   BASE_TIME + 5 * DAY});
  // Two days newer than vlk_02.rpy despite the lower number, which separates name order from time
  // order.
  files.push_back({"vlk_01.rpy", replay_file_with(info_of(0, 1, 1234567, "01/05", "AKI", false, 0.5f), {0, 1, 2}),
                   BASE_TIME + 3 * DAY});
  files.push_back({"vlk_02.rpy",
                   replay_file_with(info_of(7, 3, 9876543, "02/11", "KIM  ", false, 12.25f), {0, 1, 2, 3, 5, 7}),
                   BASE_TIME + 1 * DAY});
  return files;
}

// Returns the names in list order, with the text file and the damaged replay among them.
std::vector<std::string> write_save_replays(const fs::path& replay_dir) {
  fs::create_directories(replay_dir);
  std::vector<std::string> names;
  for (const SaveReplayFile& f : save_replay_files()) {
    const fs::path path = replay_dir / f.name;
    write_file(path, f.bytes);
    const std::chrono::sys_seconds when{std::chrono::seconds(f.modified)};
    // Must come after write_file, as writing sets the time anew. The filesystem call takes
    // file-clock time, hence the conversion from system time.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    names.push_back(f.name);
  }
  return names;
}

}  // namespace velk::testing
