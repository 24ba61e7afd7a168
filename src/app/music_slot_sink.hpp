// The game session's sound output: the audio engine behind a thin wrapper
// that passes every operation through and notes which music started last, so
// that the port HUD can name the track that is playing.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "start_timeline.hpp"
#include "velk/audio/audio_options.hpp"
#include "velk/output/audio_sink.hpp"

namespace velk {

struct Settings;

// The file stem of the last started music, written by the sink and taken by
// the App once per drawn frame.
class NowPlayingSlot {
 public:
  // Replaces a stem the App has not taken yet.
  void report(std::string stem);
  // The stored stem, leaving the slot empty.
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> stem_;
};

// "bgm/velk_04.wav" is "velk_04": the name after its last '/' or '\', cut before its last '.'.
std::string music_stem(std::string_view name);

inline constexpr std::size_t MUSIC_SLOTS = 32;

class MusicSlotSink final : public output::AudioSink {
 public:
  explicit MusicSlotSink(std::unique_ptr<output::AudioSink> inner);

  // The second handle the session keeps for the App.
  std::shared_ptr<NowPlayingSlot> now_playing() const { return slot_; }

  void load_sound_effects(const formats::ContentSource& source, const formats::ContentSource* second) override {
    start_timeline::mark("game data");
    inner_->load_sound_effects(source, second);
    start_timeline::mark("sound effects");
  }
  bool init_midi() override {
    const bool ready = inner_->init_midi();
    start_timeline::mark("soundfont");
    return ready;
  }
  // Notes a started track (the music file's, a MIDI file's, or a loaded MIDI
  // slot's), then hands the command on unchanged.
  void command(output::AudioCommand cmd) override;
  bool is_started() override { return inner_->is_started(); }
  void ensure_stream() override { inner_->ensure_stream(); }
  void set_hold(std::uint8_t hold) override { inner_->set_hold(hold); }
  void set_muted(bool muted) override { inner_->set_muted(muted); }

 private:
  std::array<std::optional<std::string>, MUSIC_SLOTS> slots_{};
  std::unique_ptr<output::AudioSink> inner_;
  std::shared_ptr<NowPlayingSlot> slot_ = std::make_shared<NowPlayingSlot>();
};

// The engine's start-up options from the settings: the SoundFont folders
// found at start-up, the chosen SoundFont, the buffer (0: the device's own)
// and the three volumes.
audio::AudioOptions audio_options_from_settings(const Settings& settings);

}  // namespace velk
