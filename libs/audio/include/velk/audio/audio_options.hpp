// The audio engine's settings, copied once from the program's settings when a
// game starts (and by the video export) and kept by the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velk::audio {

// The largest output buffer the engine asks a device for, in frames.
inline constexpr std::uint32_t kMaxBufferFrames = 8192;

struct AudioOptions {
  // Folders searched for a SoundFont, in order.
  std::vector<std::filesystem::path> soundfont_dirs;
  // A SoundFont file chosen by the player; absent when the setting is empty.
  std::optional<std::filesystem::path> soundfont;
  // Output buffer length in frames; absent lets the device choose. At most kMaxBufferFrames.
  std::optional<std::uint32_t> buffer_frames;
  // Volume fractions, each 0.0 to 1.0.
  float master = 1.0f;
  float music = 1.0f;
  float effects = 1.0f;
};

}  // namespace velk::audio
