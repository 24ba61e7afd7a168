// Audio command scripts: one line per command, "FRAME COMMAND ARGS...", the
// commands named after the audio command kinds ("bgm TRACK" plays a track of
// the music index, "se ID", "midi fade MS" …; the longer names of each kind's
// commands, such as play_bgm, are read too), plus hold and mute; "#" starts a
// comment. An offline engine plays a script and renders 1/60 s per logic
// frame, which lets people hear what the engine makes of a command sequence
// and tests measure it.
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

// One command of the script language for its help: its words, its
// arguments, its older name (empty when none), what it does, and the
// arguments of an example line.
struct ScriptCommandHelp {
  std::string_view name, args, alias, meaning, example;
};
std::span<const ScriptCommandHelp> audio_script_commands();
// The script language as the tool's --help shows it.
std::string audio_script_help();

// The lines in frame order (lines of one frame keep their order). `music`
// resolves play_bgm's track names.
Expected<std::vector<ScriptLine>, Error> parse_audio_script(std::string_view text,
                                                            std::span<const formats::BgmIndexEntry> music);

// Plays the script on an offline engine, rendering the frames before the last
// line's frame (a last line at frame 60: frames 0 to 59, one second); gives
// interleaved stereo samples.
std::vector<float> render_audio_script(AudioBackend& engine, std::span<const ScriptLine> lines, std::uint32_t rate);

}  // namespace velk::audio
