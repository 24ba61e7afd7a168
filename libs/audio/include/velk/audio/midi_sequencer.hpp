// MIDI playback: the synthesizer seam (whatever SoundFont synthesizer is
// used) and the sequencer that walks a song's tracks in one-millisecond steps
// of the device clock, follows tempo changes, the game's loop markers
// (controller 2 marks the loop point, controller 4 jumps back to it), fades
// out on request and starts the song again once every track has ended.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velk::audio {

using TrackBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One instrument of a SoundFont: its bank (128 for the percussion kits) and
// program number.
struct MidiInstrument {
  std::uint16_t bank = 0;
  std::uint8_t program = 0;
  bool operator==(const MidiInstrument&) const = default;
};

// What the sequencer needs of a synthesizer.
class MidiSynth {
 public:
  virtual ~MidiSynth() = default;
  // Renders `left.size()` frames (the two spans are equally long) at the built rate.
  virtual void render(std::span<float> left, std::span<float> right) = 0;
  // A channel message: note off, note on, control change, program change,
  // pitch bend (others are ignored). `status` carries the channel.
  virtual void channel_message(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
  // Sets a channel's coarse volume (controller 7).
  virtual void set_channel_volume(std::uint8_t channel, std::uint8_t value) = 0;
  // Releases every sounding voice; notes fade by their release envelopes.
  virtual void release_all() = 0;
  // Every voice off at once, channels to their defaults, effects cleared.
  virtual void reset() = 0;
  virtual std::uint32_t rate() const = 0;
  // Reads these instruments' samples now and keeps them until the next call
  // (the next song), so that choosing them while the song plays, inside the
  // output callback, reads nothing. A synthesizer that keeps every sample
  // has nothing to do.
  virtual void hold_instruments(std::span<const MidiInstrument> instruments) { (void)instruments; }
};

// Every instrument a song can choose, in order of first use: each program
// change with the bank its channel selected last (controller 0; channel 10,
// the percussion channel, always bank 128), and program 0 of a channel that
// plays a note before it chooses any. Bounded by the tracks' bytes.
std::vector<MidiInstrument> song_instruments(std::span<const TrackBytes> tracks);

struct TrackCursor {
  std::uint64_t next_tick = 0;
  std::uint64_t pos = 0;
  std::uint64_t loop_pos = 0;
  std::uint64_t loop_tick = 0;
  std::uint8_t running_status = 0;
  bool active = false;
};

inline constexpr std::uint32_t MIDI_DEFAULT_TEMPO = 1'000'000;

struct MidiSequencer {
  std::vector<TrackBytes> tracks;
  std::uint16_t ticks_per_quarter = 0;
  std::uint16_t format = 0;
  std::vector<TrackCursor> cursors;
  std::uint64_t ms_since_tempo = 0;
  std::uint64_t tick_base = 0;
  std::uint32_t tempo = MIDI_DEFAULT_TEMPO;
  bool loop_set = false;
  std::uint64_t loop_ms = 0;
  std::uint32_t loop_tempo = 0;
  std::uint64_t loop_tick_base = 0;
  std::array<std::uint8_t, 16> channel_volume{};
  float fade_gain = 1.0f;
  std::int32_t fade_step = 0;
  std::uint32_t fade_length = 0;
  std::uint32_t fade_elapsed = 0;
  bool fading = false;
  std::uint64_t tick_accumulator = 0;
  std::uint32_t rate = 0;
  bool playing = false;
  bool cap_warned = false;  // the event cap's warning is given once per song

  // Loads a song (not yet playing).
  void load(std::vector<TrackBytes> song_tracks, std::uint16_t tpq, std::uint16_t song_format);
  void unload();
  // Every track back to its start; clears a fade.
  void rewind();
  // Runs the synthesizer and the sequencer for `left.size()` frames.
  void render(MidiSynth& synth, std::span<float> left, std::span<float> right);
  // One millisecond of song time.
  void ms_step(MidiSynth& synth);
  // The song tick reached now.
  std::uint64_t now_tick() const;

 private:
  void sequencer_step(MidiSynth& synth);
  // Applies one event of track `t`; false when the track ended or broke.
  void event(MidiSynth& synth, std::size_t t);
  void read_delta(std::size_t t);
};

}  // namespace velk::audio
