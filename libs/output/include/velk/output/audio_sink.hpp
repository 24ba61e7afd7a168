// Sound output as the game core sees it: the commands the sound layer queues
// each frame and the seven operations of the sink that carries them out (the
// audio engine, behind the session's wrapper, or a test's recording sink).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace velk::formats {
class ContentSource;
}

namespace velk::output {

// ---- music from the game's music file ----
struct PlayBgm {
  std::string name;           // the track's file name
  std::uint64_t offset = 0;   // byte offset of the track in the music file
  std::uint64_t loop_start = 0;  // frames
  std::uint64_t length = 0;      // frames
  friend bool operator==(const PlayBgm&, const PlayBgm&) = default;
};
struct StopBgm {
  friend bool operator==(const StopBgm&, const StopBgm&) = default;
};
// True silences the music and freezes its position; false lets it play on.
struct EndBgm {
  bool ended = false;
  friend bool operator==(const EndBgm&, const EndBgm&) = default;
};
// Releases the current music stream.
struct UnloadBgm {
  friend bool operator==(const UnloadBgm&, const UnloadBgm&) = default;
};
struct SetBgmVolume {
  std::int32_t volume = 0;  // hundredths of a decibel; -10000 and below is silence
  friend bool operator==(const SetBgmVolume&, const SetBgmVolume&) = default;
};
using BgmCommand = std::variant<PlayBgm, StopBgm, EndBgm, UnloadBgm, SetBgmVolume>;

struct PlaySe {
  std::uint64_t id = 0;      // sound-effect table index, 0 to 45
  std::int32_t pan = 0;      // hundredths of a decibel, positive toward the right
  std::int32_t volume = 0;   // hundredths of a decibel
  friend bool operator==(const PlaySe&, const PlaySe&) = default;
};

// ---- MIDI music through the SoundFont synthesizer ----
struct MidiLoadSlot {
  std::string name;  // a game-data file name
  std::uint64_t slot = 0;
  friend bool operator==(const MidiLoadSlot&, const MidiLoadSlot&) = default;
};
struct MidiPlaySlot {
  std::uint64_t slot = 0;
  friend bool operator==(const MidiPlaySlot&, const MidiPlaySlot&) = default;
};
struct MidiPlayFile {
  std::string name;
  friend bool operator==(const MidiPlayFile&, const MidiPlayFile&) = default;
};
struct MidiStop {
  friend bool operator==(const MidiStop&, const MidiStop&) = default;
};
struct MidiReset {
  friend bool operator==(const MidiReset&, const MidiReset&) = default;
};
struct MidiFadeOut {
  std::uint32_t fade_ms = 0;
  friend bool operator==(const MidiFadeOut&, const MidiFadeOut&) = default;
};
using MidiCommand = std::variant<MidiLoadSlot, MidiPlaySlot, MidiPlayFile, MidiStop, MidiReset, MidiFadeOut>;

// One request from the core to the audio engine; an owned value, cloned when recorded.
using AudioCommand = std::variant<BgmCommand, PlaySe, MidiCommand>;

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // Slot 0: loads the sound effects and the MIDI files from the game data;
  // `second` is an optional further source the engine may ignore. Called once
  // by the content loader, before init_midi.
  virtual void load_sound_effects(const formats::ContentSource& source, const formats::ContentSource* second) = 0;
  // Slot 1: loads the SoundFont; true when MIDI music is available.
  virtual bool init_midi() = 0;
  // Slot 2: carries out one command, at any time (also before a stream exists
  // or after it was lost); it takes effect at the next output callback.
  virtual void command(AudioCommand cmd) = 0;
  // Slot 3: an output stream was opened at least once.
  virtual bool is_started() = 0;
  // Slot 4: opens the output stream when it was never opened.
  virtual void ensure_stream() = 0;
  // Slot 5: 0 play (reopening a lost or closed stream), 1 held (silence), 2 close.
  virtual void set_hold(std::uint8_t hold) = 0;
  // Slot 6: while true the mixed output is zeroed. Called before set_hold.
  virtual void set_muted(bool muted) = 0;
};

}  // namespace velk::output
