// The audio engine behind the World's sound sink. Commands run on the thread
// that steps the World and edit the shared mixer under its lock; the output
// stream's callback renders the mixer. An offline engine never opens a
// device: its owner renders the mixer itself.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "velk/audio/audio_options.hpp"
#include "velk/audio/bgm.hpp"
#include "velk/audio/mixer.hpp"
#include "velk/audio/output.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/game_storage.hpp"
#include "velk/output/audio_sink.hpp"

namespace velk::audio {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::size_t MIDI_SLOTS = 32;
inline constexpr std::uint64_t MIDI_RESET_SLOT = 30;
inline constexpr std::uint64_t MIDI_FILE_SLOT = 31;
inline constexpr std::uint32_t MIDI_NONE = 0xFFFF'FFFFu;
inline constexpr char MIDI_RESET_SONG[] = "bgm/init.mid";

// The preferred SoundFont names, tried in this order in each folder.
inline constexpr std::array<std::string_view, 3> SOUNDFONT_NAMES = {"default.sf2", "FluidR3_GM.sf2",
                                                                    "GeneralUser.sf2"};

struct SoundFontChoice {
  std::optional<std::filesystem::path> path;
  bool from_setting = false;
};
// The SoundFont search: the setting when given, else the folders in order.
SoundFontChoice find_soundfont(const AudioOptions& options);

// The SoundFont the MIDI music would play with, as the engine's MIDI start
// finds it: the search, then (when the choice is a regular file) the file
// opened and the bank's tables read. Nothing is logged.
struct SoundFontCheck {
  SoundFontChoice choice;
  // Set when the chosen path is a regular file: the bank, or why it cannot be played.
  std::optional<Expected<SoundFontBank, Error>> bank;
};
SoundFontCheck check_soundfont(const AudioOptions& options);

// A SoundFont check started ahead on a thread of its own (the program starts
// one with its direct start, so that the bank's tables are read while the
// window and its renderer are made); the engine given it takes its outcome
// at its MIDI start instead of checking again.
class SoundFontAhead {
 public:
  SoundFontAhead();
  ~SoundFontAhead();
  SoundFontAhead(SoundFontAhead&&) noexcept;
  SoundFontAhead& operator=(SoundFontAhead&&) noexcept;
  static SoundFontAhead start(AudioOptions options);
  // The check, waited for, when it searched the way `options` do (the same
  // folders and setting); none otherwise, when nothing was started, and after
  // the first call.
  std::optional<SoundFontCheck> take(const AudioOptions& options);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The MIDI file key of a name: its last path component, ASCII lower-cased.
std::string midi_key(std::string_view name);

class AudioBackend final : public output::AudioSink {
 public:
  // Nothing is read or opened here.
  AudioBackend(std::shared_ptr<formats::GameStorage> asset_source, AudioOptions options,
               OpenOutputStream open_output_stream = sdl_output(),
               MonotonicClock clock = std::chrono::steady_clock::now, SynthFactory synth_factory = {});
  ~AudioBackend() override;
  AudioBackend(const AudioBackend&) = delete;
  AudioBackend& operator=(const AudioBackend&) = delete;

  void load_sound_effects(const formats::ContentSource& source, const formats::ContentSource* second) override;
  bool init_midi() override;
  void command(output::AudioCommand cmd) override;
  bool is_started() override { return started_; }
  void ensure_stream() override;
  void set_hold(std::uint8_t hold) override;
  void set_muted(bool muted) override;

  // Makes this an offline engine mixing at `rate`: no device is ever opened,
  // music opens on the calling thread, and the owner calls Mixer::render.
  void set_offline(double rate);
  // The check the MIDI start takes instead of making its own (when it
  // searched as this engine's options do).
  void give_soundfont_check(SoundFontAhead ahead) { soundfont_ahead_ = std::move(ahead); }
  // Makes the MIDI synthesizer for the stream's rate once both the SoundFont
  // and the stream (or the offline rate) are there, so that the output
  // callback never reads the bank: on a thread of its own (at once when
  // offline).
  void prepare_synth();
  // Waits for a synthesizer still being made (MIDI commands do; tests too).
  void wait_synth_build();

  const std::shared_ptr<Mixer>& mixer() const { return mixer_; }
  const StreamStats& stats() const { return *stats_; }
  bool has_stream() const { return stream_ != nullptr; }
  const std::shared_ptr<const std::vector<std::uint8_t>>& midi_slot(std::size_t s) const { return midi_slots_[s]; }
  std::uint32_t midi_playing() const { return midi_playing_; }
  const std::unordered_map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>& midi_files() const {
    return midi_files_;
  }
  // Waits for every music opening to finish (tests and tools).
  void join_openings();

 private:
  void open_stream();
  void lost_stream_check();
  void play_bgm(output::PlayBgm cmd);
  void midi(output::MidiCommand cmd);
  void load_midi_slot(std::uint64_t slot, std::string_view name);
  void stop_midi();
  void play_midi_slot(std::uint64_t slot);
  void start_midi_playback();

  // Released in this order when the engine drops.
  std::shared_ptr<formats::GameStorage> asset_source_;
  std::shared_ptr<BgmSlot> bgm_slot_;
  std::shared_ptr<Mixer> mixer_;
  std::unique_ptr<OutputStream> stream_;
  std::shared_ptr<std::atomic<bool>> stream_lost_;
  std::shared_ptr<StreamStats> stats_;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> midi_files_;
  std::array<std::shared_ptr<const std::vector<std::uint8_t>>, MIDI_SLOTS> midi_slots_;
  AudioOptions options_;
  SoundFontAhead soundfont_ahead_;
  std::optional<std::chrono::steady_clock::time_point> retry_at_;
  OpenOutputStream open_output_stream_;
  MonotonicClock clock_;
  std::uint32_t midi_playing_ = MIDI_NONE;
  bool closed_ = false;
  bool started_ = false;
  bool offline_ = false;

  // The music openings still running; each is joined when the engine drops.
  struct Opening {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<Opening> openings_;
  // The MIDI synthesizer being made for the stream, if any.
  std::jthread synth_build_;
};

}  // namespace velk::audio
