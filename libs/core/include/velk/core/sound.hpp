// The World's music record and the frame's sound-effect queue: music slots,
// the queued audio commands handed to the AudioSink once per frame, the fade,
// the volume and the music mode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velk/formats/musicindex.hpp"
#include "velk/out/audio_sink.hpp"

namespace velk::core {

struct World;

inline constexpr std::uint8_t MUSIC_OFF = 0;
inline constexpr std::uint8_t MUSIC_STREAMED = 1;
inline constexpr std::uint8_t MUSIC_MIDI = 2;

struct BgmFade {
  std::int32_t active = 0;
  std::int32_t length = 0;  // frames, above 0 while active
  std::int32_t left = 0;
  std::int32_t curve = 1;   // 1..4
  std::int32_t offset = 0;  // hundredths of a decibel
};

struct Sound {
  std::vector<formats::BgmIndexEntry> bgm_index;
  std::vector<out::AudioCommand> commands;  // handed to the AudioSink by drain_audio_commands
  std::array<std::optional<std::string>, 16> slots;
  BgmFade fade;
  std::uint8_t fade_request_active = 0;  // the dialogue runner's fade-out request
  std::int32_t fade_request_length = 0;
  std::uint8_t volume = 100;  // 0..100
  std::uint8_t mode = MUSIC_STREAMED;
  bool midi_available = false;
  bool midi_held = false;

  // Stops the music at once.
  void stop_bgm();
  // Queues the MIDI reset in MIDI mode with MIDI available.
  void midi_reset();
};

// One distinct sound effect requested this frame, with the pan arguments of
// every request for it.
struct SeEntry {
  std::uint8_t id = 0;  // 0..45
  std::vector<std::int32_t> args;  // at most SE_MAX_ARGS
};
inline constexpr std::size_t SE_MAX_IDS = 12;
inline constexpr std::size_t SE_MAX_ARGS = 128;

// Queues a sound effect for this frame's flush; a 13th distinct id is refused.
void play_se(std::vector<SeEntry>& queue, std::uint8_t id, std::int32_t arg);

// Turns the frame's sound-effect requests into audio commands and empties the queue.
void flush_sound_effects(World& world);

// Hands every queued audio command to the AudioSink in queue order, recording
// each in the audio capture first when there is one.
void drain_audio_commands(World& world);

}  // namespace velk::core
