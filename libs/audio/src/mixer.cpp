/*
 * Mixes streamed music, MIDI synthesis and sound effect voices into the interleaved float buffer
 * of an output callback. Streamed music is a table of chunks, filled separately and read here
 * through a ring of block start positions; MIDI comes from a sequencer paired with a synthesizer
 * made for one sample rate. render locks mu and calls mix, which sums the sources frame by frame,
 * applies the gains and clamps the result. Methods such as install_bgm and install_synth take no
 * lock themselves but change what mix reads, so their caller has to hold mu while output runs.
 */
#include "velk/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"

namespace velk::audio {

namespace log = base::log;

// 0 gives 1.0, -2000 gives 0.1, and anything below -9999 is exact silence instead of a tiny gain.
// Positive values amplify.
float gain_of(std::int32_t centibels) {
  if (centibels < -9999) return 0.0f;
  return std::pow(10.0f, static_cast<float>(centibels) / 2000.0f);
}

// A chunk can be filled once; later calls return false and leave the data alone, so a reader's
// pointer stays valid. The test and the store are separate steps, so one thread at a time may fill
// a chunk. The vector has to cover all frames the chunk stands for, as bgm_frame indexes it
// without a size check.
bool BgmChunk::fill(std::vector<std::uint32_t> frames) {
  if (data_.load(std::memory_order_relaxed) != nullptr) return false;
  owned_ = std::move(frames);
  // Stored last, with release order, so that a thread loading the pointer with acquire sees
  // finished frames.
  data_.store(owned_.data(), std::memory_order_release);
  return true;
}

bool BgmChunk::fill_silence() {
  if (data_.load(std::memory_order_relaxed) != nullptr) return false;
  // Silent chunks share one static block of zeros and own no memory of their own.
  data_.store(silent_chunk(), std::memory_order_release);
  return true;
}

const std::uint32_t* silent_chunk() {
  static const std::array<std::uint32_t, BGM_CHUNK_FRAMES> zeros{};
  return zeros.data();
}

// Rounds up, so one frame more than a full chunk makes two chunks and zero frames make none.
// Members are initialized in the order the class declares them, so chunk_count has to be declared
// before chunks.
BgmChunkTable::BgmChunkTable(std::uint64_t frames)
    : total(frames),
      chunk_count(static_cast<std::size_t>((frames + BGM_CHUNK_FRAMES - 1) / BGM_CHUNK_FRAMES)),
      chunks(std::make_unique<BgmChunk[]>(chunk_count)) {}

Mixer::Mixer(const AudioOptions& options, SynthFactory factory)
    : music_gain(options.master * options.music),
      effects_gain(options.master * options.effects),
      synth_factory(std::move(factory)) {}

Mixer::~Mixer() {
  voices.clear();
  release_bgm();
  synth.reset();
  soundfont_bank.reset();
}

void Mixer::set_volumes(float master, float music, float effects) {
  std::lock_guard lock(mu);
  music_gain = master * music;
  effects_gain = master * effects;
}

void Mixer::release_bgm() {
  if (bgm) bgm->in_mixer.store(false, std::memory_order_release);
  bgm.reset();
}

void Mixer::install_bgm(std::shared_ptr<BgmChunkTable> table, std::uint64_t loop) {
  // Releasing first matters when the same table is installed again: the other way round, its
  // in_mixer flag would end up false.
  release_bgm();
  table->in_mixer.store(true, std::memory_order_release);
  bgm = std::move(table);
  loop_start = loop;
  // Each ring block holds the stream frame at which it starts. ring_slot is the next block to be
  // given a new start and ring_next is that start, which keeps growing past the end of the song.
  for (std::size_t k = 0; k < BGM_RING_BLOCKS; ++k) ring[k] = BGM_CHUNK_FRAMES * k;
  ring_slot = 0;
  ring_next = BGM_RING_FRAMES;
  bgm_pos = 0.0;
}

std::array<float, 2> Mixer::bgm_frame(std::uint64_t u) const {
  const BgmChunkTable& t = *bgm;
  const std::uint64_t a = u % BGM_RING_FRAMES;
  std::uint64_t e = ring[a / BGM_CHUNK_FRAMES] + a % BGM_CHUNK_FRAMES;
  if (e >= t.total) {
    // Folds frames past the end into the loop. With total 1000 and loop_start 400, frame 1300
    // becomes 400 + 300 % 600 = 700. The min keeps the divisor at 1 or more, provided total is not
    // zero, which mix checks.
    const std::uint64_t f = std::min(loop_start, t.total - 1);
    e = f + (e - t.total) % (t.total - f);
  }
  const std::uint32_t* chunk = t.chunks[static_cast<std::size_t>(e / BGM_CHUNK_FRAMES)].frames();
  // A chunk that is not filled yet sounds as silence and raises the flag; mix still moves on, so
  // the music keeps its timing.
  if (chunk == nullptr) {
    t.underrun.store(true, std::memory_order_relaxed);
    return {0.0f, 0.0f};
  }
  // The low half is left and the high half is right, both signed: 0x4000C000 gives -0.5 and 0.5.
  const std::uint32_t w = chunk[e % BGM_CHUNK_FRAMES];
  const auto left = static_cast<std::int16_t>(static_cast<std::uint16_t>(w & 0xFFFFu));
  const auto right = static_cast<std::int16_t>(static_cast<std::uint16_t>(w >> 16));
  return {static_cast<float>(left) / 32768.0f, static_cast<float>(right) / 32768.0f};
}

void Mixer::advance_bgm_ring(std::uint64_t u_old) {
  const auto u_new = base::saturating_cast<std::uint64_t>(bgm_pos);
  const std::uint64_t block = u_new / BGM_CHUNK_FRAMES;
  // On entering a new block, the oldest one is given the next stretch of the stream, unless it is
  // the block now being read. From the start, stepping from block 0 into block 1 refills block 0.
  if (block != u_old / BGM_CHUNK_FRAMES && block % BGM_RING_BLOCKS != ring_slot) {
    ring[ring_slot] = ring_next;
    ring_next += BGM_CHUNK_FRAMES;
    ring_slot = (ring_slot + 1) % BGM_RING_BLOCKS;
  }
  // Wrapping comes after the block test, which needs the position on the same scale as u_old.
  if (bgm_pos >= static_cast<double>(BGM_RING_FRAMES)) bgm_pos -= static_cast<double>(BGM_RING_FRAMES);
}

std::uint32_t Mixer::synth_rate() const {
  return base::saturating_cast<std::uint32_t>(std::clamp(device_rate, 0.0, 4294967295.0));
}

Expected<std::unique_ptr<MidiSynth>, Error> Mixer::build_synth(const SoundFontBank& bank, std::uint32_t rate) const {
  if (rate < 16000 || rate > 192000) return fail(Error(fmt::format("sample rate {} Hz outside 16000 to 192000", rate)));
  if (!synth_factory) return fail(Error("no synthesizer"));
  return synth_factory(bank, rate);
}

MidiPlayer* Mixer::install_synth(Expected<std::unique_ptr<MidiSynth>, Error> built, std::uint32_t rate) {
  if (!built) {
    log::warn(LOG_AUDIO, "midi synth: {}", built.error().chain());
    // Without the bank, ensure_synth returns null from now on instead of repeating a build that
    // failed.
    soundfont_bank.reset();
    return nullptr;
  }
  auto player = std::make_unique<MidiPlayer>();
  // The sequencer moves over with its song and position, so a change of rate does not restart the
  // music. The new rate has to be set after the move, which would overwrite it.
  if (synth) player->seq = std::move(synth->seq);
  player->seq.rate = rate;
  player->synth = std::move(*built);
  // A song loaded before the synthesizer was there has its instruments read
  // now, before the output callback can play it.
  if (!player->seq.tracks.empty()) player->synth->hold_instruments(song_instruments(player->seq.tracks));
  synth = std::move(player);
  return synth.get();
}

MidiPlayer* Mixer::ensure_synth() {
  const std::uint32_t r = synth_rate();
  if (synth && synth->synth && synth->synth->rate() == r) return synth.get();
  if (!soundfont_bank) return nullptr;
  return install_synth(build_synth(*soundfont_bank, r), r);
}

void Mixer::render(std::span<float> out, unsigned channels) {
  std::lock_guard lock(mu);
  if (held || channels == 0) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  try {
    mix(out, channels);
  } catch (...) {
    log::error(LOG_AUDIO, "audio: the mixer panicked; MIDI synth dropped, this callback is silent");
    synth.reset();
    soundfont_bank.reset();
    // mix may have written part of the buffer before it threw, so all of it is cleared. Streamed
    // music and voices stay in place for the next callback.
    std::fill(out.begin(), out.end(), 0.0f);
  }
}

void Mixer::mix(std::span<float> out, unsigned ch) {
  const double step = MUSIC_RATE / device_rate;
  const std::size_t frames = out.size() / ch;
  bool midi = false;
  // The synthesizer is made (and its samples read) on the engine's side
  // before a song plays; the output callback only ever renders one already
  // made for the device's rate, and stays silent for music until then.
  if (synth) {
    if (synth->synth && synth->synth->rate() == synth_rate()) {
      // The scratch buffers grow and never shrink here, so memory is allocated just when a
      // callback is longer than those before it.
      if (midi_left_.size() < frames) {
        midi_left_.resize(frames);
        midi_right_.resize(frames);
      }
      std::span<float> l(midi_left_.data(), frames), r(midi_right_.data(), frames);
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      synth->seq.render(*synth->synth, l, r);
      midi = true;
    }
  }
  const bool music = bgm && bgm->total != 0;
  for (std::size_t i = 0; i < frames; ++i) {
    std::array<float, 2> b{0.0f, 0.0f};
    if (music && !bgm_ended) {
      const double p = bgm_pos;
      const auto k = base::saturating_cast<std::uint64_t>(p < 0.0 ? 0.0 : p);
      const std::array<float, 2> s0 = bgm_frame(k);
      const std::array<float, 2> s1 = bgm_frame(k + 1);
      bgm_pos = p + step;
      advance_bgm_ring(k);
      // Taken from p because bgm_pos has already moved on and may have wrapped. At p = 10.25,
      // samples 0.2 and 0.6 give 0.2 + 0.25 * 0.4 = 0.3.
      const auto f = static_cast<float>(p - static_cast<double>(k));
      b[0] = s0[0] + f * (s1[0] - s0[0]);
      b[1] = s0[1] + f * (s1[1] - s0[1]);
    }
    float ml = b[0] * bgm_gain;
    float mr = b[1] * bgm_gain;
    if (midi) {
      ml += midi_left_[i];
      mr += midi_right_[i];
    }
    // Applies to the stream and the synthesizer alike, while bgm_gain above scales the stream
    // alone.
    ml *= music_gain;
    mr *= music_gain;
    for (SeVoice& v : voices) {
      if (!v.active || !v.samples) continue;
      // Voices take the frame at the truncated position without interpolation. A 22050 Hz sample
      // on a 44100 Hz device moves 0.5 a frame, so each of its frames is heard twice.
      const auto j = base::saturating_cast<std::uint64_t>(v.pos < 0.0 ? 0.0 : v.pos);
      if (j >= v.samples->frames.size()) {
        v.active = false;
        continue;
      }
      const std::array<float, 2>& s = v.samples->frames[static_cast<std::size_t>(j)];
      ml += v.gain_left * effects_gain * s[0];
      mr += v.gain_right * effects_gain * s[1];
      v.pos += v.samples->rate / device_rate;
    }
    // Muting comes after the positions have moved, so music and effects run on unheard and resume
    // further along.
    if (muted) {
      ml = 0.0f;
      mr = 0.0f;
    }
    float* o = out.data() + i * ch;
    if (ch == 1) {
      o[0] = std::clamp((ml + mr) * 0.5f, -1.0f, 1.0f);
    } else {
      o[0] = std::clamp(ml, -1.0f, 1.0f);
      o[1] = std::clamp(mr, -1.0f, 1.0f);
      for (unsigned c = 2; c < ch; ++c) o[c] = 0.0f;
    }
  }
}

}  // namespace velk::audio
