// The saves zip: "manifest.json" and the save files, with the limits and
// checks that keep a zip from outside from naming a path outside the save
// folder or unpacking without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/core/world/game_host.hpp"
#include "velk/formats/errors.hpp"

namespace velk {

// One file of the saves: its name relative to the save folder ("score.dat",
// "velk.cfg", "replay/<name>", "port.cfg") and its bytes.
struct SaveFile {
  std::string name;
  std::vector<std::uint8_t> data;
  bool operator==(const SaveFile&) const = default;
};

// The file names the saves always look for, in their order.
inline constexpr std::string_view SAVE_FILE_NAMES[] = {"score.dat", "velk.cfg"};

// The limits of a saves zip. The export refuses what the import would.
inline constexpr std::uint64_t SAVES_ZIP_MAX_BYTES = std::uint64_t(256) << 20;
inline constexpr std::uint64_t SAVES_ZIP_MAX_ENTRIES = 2005;
inline constexpr std::uint64_t SAVES_MAX_UNPACKED = std::uint64_t(256) << 20;
inline constexpr std::uint64_t SAVES_MANIFEST_MAX = 4096;
inline constexpr std::uint64_t SAVES_CONFIG_MAX = 4096;
inline constexpr std::uint64_t SAVES_PORT_CFG_MAX = 65536;
inline constexpr std::uint64_t SAVES_SCORE_MAX = std::uint64_t(1) << 20;
inline constexpr std::uint64_t SAVES_REPLAY_MAX = std::uint64_t(16) << 20;

// A file name that may stand in a saves zip as a replay: at most 64 bytes,
// ending in ".rpy" in any case, a non-empty stem of ASCII letters, digits,
// "-", "." and "_" that does not begin with ".".
bool valid_replay_name(std::string_view name);

// A replay worth carrying: it parses, or fails only for having been recorded
// in slow mode; otherwise the parse error.
Expected<void, formats::ReplayError> check_saved_replay(std::span<const std::uint8_t> bytes);

// The saves zip: "manifest.json" first, then the files in list order. A list
// that the reader would refuse (too many files, a file over its limit, a name
// it does not take) fails with the reader's text.
Expected<std::vector<std::uint8_t>, std::string> write_saves_zip(std::span<const SaveFile> files,
                                                                 const core::LocalTime& time);

// What a checked saves zip holds.
struct SaveArchive {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> replays;  // (file name, bytes) in zip order
  std::optional<std::vector<std::uint8_t>> score;
  std::optional<std::vector<std::uint8_t>> config;
  std::optional<std::string> port_cfg;
};

// Reads and checks a saves zip; the first failed check's text otherwise.
Expected<SaveArchive, std::string> read_saves_zip(std::span<const std::uint8_t> zip);

}  // namespace velk
