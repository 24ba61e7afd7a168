// The replay folder of a synthetic save folder: replays of different shot
// types, difficulties, scores, dates and stages (one practice run, one with
// shot byte 12), a damaged ".rpy" and a "notes.txt".
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "velk/formats/replay.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// A replay file with this info header and a short stage record in each slot.
Bytes replay_file_with(const formats::ReplayInfo& info, std::initializer_list<std::size_t> slots);

struct SaveReplayFile {
  std::string name;
  Bytes bytes;
  std::int64_t modified = 0;  // seconds since 1970 UTC
};

// The files in folder order of their names; their times are all different.
std::vector<SaveReplayFile> save_replay_files();

// Writes them into the folder (made when missing) with their times; gives the
// names written.
std::vector<std::string> write_save_replays(const std::filesystem::path& replay_dir);

}  // namespace velk::testing
