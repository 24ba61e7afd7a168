// Screenshots: the PNG files F12 saves under the save folder's
// "screenshots", and the one frame a `shot` tool run writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/core/world/game_host.hpp"

namespace velk {

// "velk_2026-03-05_070809.png" for 07:08:09 on 5 March 2026.
std::string screenshot_file_name(const core::LocalTime& t);

enum class PngColor : std::uint8_t { Rgb, Rgba };
// An 8-bit PNG of the RGBA pixels (alpha dropped, not blended, for Rgb):
// zlib's fast level for Rgb, its default level for Rgba, every row with the
// filter whose signed bytes sum smallest (the lower type on a tie).
Expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                            std::uint32_t height, PngColor color);

// Saves an RGB PNG as "screenshots/<name>" under the save folder and answers
// its path. A file is never replaced: a name taken already (two shots in one
// second) gets "-2", "-3"… before ".png".
Expected<std::string, std::string> save_screenshot_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height,
                                                       const std::optional<std::filesystem::path>& save_folder,
                                                       const core::LocalTime& now);

// Writes the tool shot as an RGBA PNG: into a new temporary file beside the
// target, then renamed over it, so a link planted at the name is replaced,
// never written through.
Expected<void, std::string> write_tool_shot(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, const std::filesystem::path& target);

// The tool shot written by a thread of its own (write_tool_shot), so that the
// program tears its window and renderer down meanwhile. The program waits for
// it before it ends: the file is whole, or its failure known, by then. The
// destructor waits too, so a shot dropped unawaited is still written.
class PendingToolShot {
 public:
  PendingToolShot(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  std::filesystem::path target);
  PendingToolShot(const PendingToolShot&) = delete;
  PendingToolShot& operator=(const PendingToolShot&) = delete;
  ~PendingToolShot() = default;

  // Waits for the write and answers its outcome (the same on every call).
  const Expected<void, std::string>& wait();
  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_;
  Expected<void, std::string> outcome_;
  std::jthread writer_;  // last: it ends before the outcome and the pixels it uses go
};

inline constexpr const char* TOOL_SHOT_PATH = "/tmp/velk_shot.png";
// The environment variable naming another file for the tool shot, so that
// runs side by side (tests, scripts) each write a file of their own.
inline constexpr const char* TOOL_SHOT_FILE_ENV = "VELK_SHOT_FILE";

// The tool shot's file: `chosen` (the variable's value) where it is set and
// not empty, else TOOL_SHOT_PATH.
std::filesystem::path tool_shot_path(const char* chosen);

}  // namespace velk
