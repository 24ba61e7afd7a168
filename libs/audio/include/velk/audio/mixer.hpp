// The mixer: the state every sound source writes and the output callback
// reads. It mixes the streamed music, the MIDI synthesizer and the 46 effect
// voices into interleaved 32-bit float samples at the device's rate; music is
// handled at 44100 Hz. Every field is read and written only under `mu`.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "velk/audio/audio_options.hpp"
#include "velk/audio/midi_sequencer.hpp"
#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/base/file.hpp"

namespace velk::audio {

inline constexpr char LOG_AUDIO[] = "velk_audio::audio";
inline constexpr char LOG_BGM[] = "velk_audio::bgm";

// Music is kept at this rate whatever the device runs at.
inline constexpr double MUSIC_RATE = 44100.0;
inline constexpr std::uint64_t BGM_CHUNK_FRAMES = 11025;
inline constexpr std::size_t BGM_RING_BLOCKS = 16;
inline constexpr std::uint64_t BGM_RING_FRAMES = BGM_CHUNK_FRAMES * BGM_RING_BLOCKS;  // 176400

// Hundredths of a decibel to a linear gain, in f32; -10000 and below is 0.
float gain_of(std::int32_t centibels);

struct SampleBuffer {
  std::vector<std::array<float, 2>> frames;  // left, right
  double rate = 44100.0;
};

struct SeVoice {
  std::shared_ptr<const SampleBuffer> samples;
  double pos = 0.0;
  float gain_left = 0.0f;
  float gain_right = 0.0f;
  bool active = false;
};

// One write-once chunk of decoded music: empty until the decoder publishes
// its frames (a release store), never changed afterwards.
class BgmChunk {
 public:
  // Frames as 32-bit words: left sample in the low half, right in the high.
  const std::uint32_t* frames() const { return data_.load(std::memory_order_acquire); }
  // Publishes owned frames; false when the chunk was already filled.
  bool fill(std::vector<std::uint32_t> frames);
  // Publishes the shared silent chunk.
  bool fill_silence();

 private:
  std::vector<std::uint32_t> owned_;
  std::atomic<const std::uint32_t*> data_{nullptr};
};

// The frames of silence every padding chunk points at.
const std::uint32_t* silent_chunk();

// One started track, shared by its decoder and the mixer.
struct BgmChunkTable {
  explicit BgmChunkTable(std::uint64_t total);

  std::uint64_t total = 0;
  std::size_t chunk_count = 0;
  std::unique_ptr<BgmChunk[]> chunks;
  std::uint64_t decoded = 0;  // the decoder's own count
  mutable std::atomic<bool> underrun{false};
  // Set while the mixer's `bgm` holds this table; the decoder stops once it clears.
  std::atomic<bool> in_mixer{false};
};

// A parsed SoundFont: the file's bytes, accepted once by the synthesizer's
// reader. Synthesizers are built from these bytes: read into memory, a
// read-only mapping of the file, or the open file itself, read where it lies.
// A synthesizer copies an instrument's samples when a song first chooses it;
// from the open file nothing else becomes resident (of a mapping, the pages it
// read stay resident beside the copy).
struct SoundFontBank {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string path;
  std::shared_ptr<const base::MappedFile> mapping;  // when set, the bytes
  std::shared_ptr<const base::RandomAccessFile> file;  // when set (and no mapping), the bytes

  std::span<const std::uint8_t> data() const {
    if (mapping) return mapping->bytes();
    if (bytes) return *bytes;
    return {};
  }
  // The bytes' count, wherever they are.
  std::uint64_t size() const { return !mapping && !bytes && file ? file->size() : data().size(); }
};

using SynthFactory =
    std::function<Expected<std::unique_ptr<MidiSynth>, Error>(const SoundFontBank& bank, std::uint32_t rate)>;

// The synthesizer with the sequencer that drives it.
struct MidiPlayer {
  std::unique_ptr<MidiSynth> synth;
  MidiSequencer seq;
};

class Mixer {
 public:
  explicit Mixer(const AudioOptions& options = {}, SynthFactory synth_factory = {});
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Fills `out` (interleaved, `channels` per frame) for one output buffer.
  void render(std::span<float> out, unsigned channels);
  void set_volumes(float master, float music, float effects);

  // The following run with `mu` held.
  // The synthesizer built for the current device rate, or none. Builds it
  // (reading the SoundFont) when the rate changed: never called from the
  // output callback.
  MidiPlayer* ensure_synth();
  // The device rate as a synthesizer's rate.
  std::uint32_t synth_rate() const;
  // Puts a synthesizer built for `rate` in place, keeping the sequencer's
  // song; a failure is warned about once and drops the SoundFont.
  MidiPlayer* install_synth(Expected<std::unique_ptr<MidiSynth>, Error> built, std::uint32_t rate);

  // A synthesizer for `rate` from the bank: reads the SoundFont, so on any
  // thread but the output callback's, with or without `mu`.
  Expected<std::unique_ptr<MidiSynth>, Error> build_synth(const SoundFontBank& bank, std::uint32_t rate) const;
  // Lets go of the playing track.
  void release_bgm();
  // Puts a decoded track in place and rewinds the ring.
  void install_bgm(std::shared_ptr<BgmChunkTable> table, std::uint64_t loop_start);
  // One stereo frame of the playing track at an integer ring position.
  std::array<float, 2> bgm_frame(std::uint64_t u) const;
  // The ring advance after `bgm_pos` moved on from integer position `u_old`.
  void advance_bgm_ring(std::uint64_t u_old);

  std::mutex mu;

  std::vector<SeVoice> voices;
  std::shared_ptr<BgmChunkTable> bgm;
  std::uint64_t loop_start = 0;
  std::array<std::uint64_t, BGM_RING_BLOCKS> ring{};
  std::uint32_t ring_slot = 0;
  std::uint64_t ring_next = 0;
  double bgm_pos = 0.0;
  std::unique_ptr<MidiPlayer> synth;
  std::shared_ptr<const SoundFontBank> soundfont_bank;
  double device_rate = 44100.0;
  std::uint32_t bgm_generation = 0;
  float bgm_gain = 1.0f;
  float music_gain = 1.0f;
  float effects_gain = 1.0f;
  bool muted = false;
  bool held = false;
  bool bgm_ended = false;

  SynthFactory synth_factory;

 private:
  void mix(std::span<float> out, unsigned channels);
  std::vector<float> midi_left_, midi_right_;
};

}  // namespace velk::audio
