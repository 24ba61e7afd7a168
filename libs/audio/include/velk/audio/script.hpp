// Audio command scripts: one line per command, "FRAME COMMAND ARGS...", the
// commands named after the audio command kinds (play_bgm takes a track name
// of the music index), plus hold and mute; "#" starts a comment. An offline
// engine plays a script and renders 1/60 s per logic frame, which lets people
// hear what the engine makes of a command sequence and tests measure it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velk/audio/backend.hpp"
#include "velk/formats/musicindex.hpp"

namespace velk::audio {

// The last frame a script may name: one hour of logic frames.
inline constexpr std::uint64_t SCRIPT_FRAME_MAX = 60 * 60 * 60;

struct ScriptHold {
  std::uint8_t hold = 0;
};
struct ScriptMute {
  bool muted = false;
};
struct ScriptLine {
  std::uint64_t frame = 0;
  std::variant<output::AudioCommand, ScriptHold, ScriptMute> action;
};

// The lines in frame order (lines of one frame keep their order). `music`
// resolves play_bgm's track names.
Expected<std::vector<ScriptLine>, Error> parse_audio_script(std::string_view text,
                                                            std::span<const formats::BgmIndexEntry> music);

// Plays the script on an offline engine, rendering the frames 0 to the last
// line's frame; gives interleaved stereo samples.
std::vector<float> render_audio_script(AudioBackend& engine, std::span<const ScriptLine> lines, std::uint32_t rate);

}  // namespace velk::audio
