// The sound layer: game code asks for sound effects by number and for music
// by file name or music slot; these requests become audio commands queued in
// the World, with every volume in hundredths of a decibel, and once a frame
// the queued commands go to the World's AudioSink in order. The music can be
// off, streamed from the game's music file, or played as MIDI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/formats/musicindex.hpp"
#include "velk/output/audio_sink.hpp"

namespace velk::core {

struct World;

inline constexpr std::uint8_t MUSIC_OFF = 0;
inline constexpr std::uint8_t MUSIC_STREAMED = 1;
inline constexpr std::uint8_t MUSIC_MIDI = 2;

inline constexpr std::int32_t VOLUME_SILENT = -10000;
inline constexpr std::size_t MUSIC_SLOT_COUNT = 16;

// A fade-out asked for by game code; the next flush turns it into a fade.
struct FadeRequest {
  std::uint32_t flag = 0;
  std::int32_t seconds = 0;
  bool operator==(const FadeRequest&) const = default;
};

// The World's music state.
struct Sound {
  std::vector<formats::BgmIndexEntry> bgm_index;
  std::vector<output::AudioCommand> commands;  // this frame's, drained by drain_audio_commands
  std::array<std::optional<std::string>, MUSIC_SLOT_COUNT> music_slots;
  FadeRequest fade_request;
  std::uint32_t fade_active = 0;
  std::int32_t fade_left = 0;
  std::int32_t fade_total = 0;
  std::uint8_t fade_curve = 0;  // 1 out then end, 2 in, 3 swell back, other: dip
  std::int32_t fade_offset = 0;  // hundredths of a decibel; -5000 is the bottom of the curve
  bool midi_ready = false;
  std::uint8_t bgm_volume = 100;  // 0..100, larger counts as 100
  std::uint8_t music_mode = MUSIC_STREAMED;

  // The music state of a new World: the index of the music file, 16 empty
  // slots, volume 100, streamed music, no fade.
  static Sound from_index(std::span<const std::uint8_t> sorbgm_fmt);

  // MIDI requests need a synthesizer; without one the streamed path is taken.
  bool midi() const { return music_mode == MUSIC_MIDI && midi_ready; }
  // The music volume at a fade offset.
  std::int32_t music_volume(std::int32_t offset) const;

  void start_bgm(std::string_view name);
  void play_bgm_file(std::string_view name);
  void load_bgm_slot(std::uint64_t slot, std::string_view name);
  void play_bgm_slot(std::uint64_t slot);
  void stop_bgm();
  void end_bgm();
  void swell_bgm();
  void set_music_options(std::uint8_t mode, std::uint8_t volume);
  void midi_reset();
  // One frame of the running fade; called by the Supervisor each frame.
  void step_fade();
  // The end of the demo: a MIDI fade-out, else a 3-second (scaled) fade request.
  void demo_fade(float time_step);
};

// The music volume formula: (offset + 5000)(1 - x^2) - 5000 with x = 1 - v/100,
// silent at volume 0.
std::int32_t music_volume_at(std::uint8_t volume, std::int32_t offset);
// The effect volume formula: (base + 5000)(1 - w^3) - 5000 with w = 1 - c/100,
// silent at volume 0.
std::int32_t effect_volume_at(std::uint8_t volume, std::int32_t base);

inline constexpr std::size_t SE_MAX_IDS = 12;
inline constexpr std::size_t SE_MAX_ARGS = 128;
inline constexpr std::uint32_t SE_LAST_ID = 45;

// One distinct sound effect requested this frame, with the pan arguments of
// every request for it.
struct SeEntry {
  std::uint32_t id = 0;
  std::uint32_t count = 0;
  std::array<std::int32_t, SE_MAX_ARGS> args{};

  // The integer mean of the arguments, truncated toward zero.
  std::int32_t pan() const;
};

// The frame's sound-effect requests, in storage of its own: queuing never allocates.
class SeQueue {
 public:
  // Ids above 45 are ignored; a repeated id adds its argument (up to 128);
  // a 13th distinct id is refused.
  void play(std::uint32_t id, std::int32_t arg);
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const SeEntry& operator[](std::size_t i) const { return entries_[i]; }
  void clear() { size_ = 0; }

 private:
  std::array<SeEntry, SE_MAX_IDS> entries_{};
  std::size_t size_ = 0;
};

inline void play_se(SeQueue& queue, std::uint32_t id, std::int32_t arg) { queue.play(id, arg); }

// The stop-music flag of the spell-card music row that covers a card; false
// above 222.
bool spell_card_music_flag(std::int32_t card);

// A row of the spell-card music table: a card belongs to the first row whose
// last id is not below it.
struct SpellMusicRow {
  std::string_view file;
  std::int32_t last_card = 0;
  std::uint8_t stop_flag = 0;
  std::uint8_t group = 0;
};
inline constexpr std::array<SpellMusicRow, 18> SPELL_MUSIC{{
    {"bgm/velk_00.mid", 1, 0, 0},    {"bgm/velk_03.mid", 12, 0, 1},  {"bgm/velk_04.mid", 16, 0, 0},
    {"bgm/velk_05.mid", 31, 0, 1},   {"bgm/velk_06.mid", 35, 0, 0},  {"bgm/velk_07.mid", 53, 0, 1},
    {"bgm/velk_09.mid", 76, 0, 1},   {"bgm/velk_10.mid", 99, 0, 1},  {"bgm/velk_12.mid", 118, 0, 1},
    {"bgm/velk_13.mid", 122, 0, 0},  {"bgm/velk_14.mid", 142, 0, 1}, {"bgm/velk_13b.mid", 146, 1, 2},
    {"bgm/velk_13.mid", 150, 0, 0},  {"bgm/velk_15.mid", 170, 0, 1}, {"bgm/velk_13b.mid", 190, 1, 2},
    {"bgm/velk_18.mid", 193, 0, 0},  {"bgm/velk_19.mid", 204, 0, 1}, {"bgm/velk_20.mid", 222, 0, 2},
}};
// The row of a card, or none above 222.
const SpellMusicRow* spell_music_row(std::int32_t card);

// The per-frame flush after the calc chain: a pending fade request starts,
// the effects become PlaySe commands (while the effect switch is on), then
// every queued command goes to the sink.
void flush_sound_effects(World& world);

// Hands every queued audio command to the AudioSink in queue order, recording
// each in the audio capture first when there is one.
void drain_audio_commands(World& world);

}  // namespace velk::core
