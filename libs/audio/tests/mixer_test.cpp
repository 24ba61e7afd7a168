/*
 * Checks the mixer's arithmetic by building Mixer objects directly, filling their public fields
 * and comparing rendered floats, mostly for exact equality. Most tests follow one path: voices or
 * a chunk table go in, render() fills an interleaved buffer, and then both the samples and the
 * advanced positions are inspected. Positions persist between render() calls, so the order of
 * calls within a test matters. The later tests cover the loop rule, missing music, a synthesizer
 * that throws, and ensure_synth() rebuilding the synthesizer when the device rate changes.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "velk/audio/mixer.hpp"

namespace velk::audio {
namespace {

using test::decoded_table;
using test::frame_word;

// Right mirrors left with the opposite sign, so swapped or merged channels show up in the
// comparisons. Frame 0 is silent at every scale, which matters to tests that look for sound in the
// first sample.
std::shared_ptr<SampleBuffer> ramp_buffer(std::size_t frames, double rate, float scale = 0.01f) {
  auto b = std::make_shared<SampleBuffer>();
  b->rate = rate;
  for (std::size_t j = 0; j < frames; ++j) {
    b->frames.push_back({scale * static_cast<float>(j), -scale * static_cast<float>(j)});
  }
  return b;
}

// The gains are linear factors applied as they are, not hundredths of a decibel. The voice starts
// active at source frame 0.
SeVoice sounding(std::shared_ptr<const SampleBuffer> b, float left = 1.0f, float right = 1.0f) {
  return SeVoice{std::move(b), 0.0, left, right, true};
}

// The gain is 10^(v / 2000), so -600 gives 10^-0.3, about 0.501. From -10000 down the result is
// exactly zero, although the formula would still give 1e-5 there; -9999 is the last value that
// stays audible. EXPECT_EQ on floats holds only while the power is computed in single precision,
// as in the table.
TEST(GainLaw, HundredthsOfADecibelInSinglePrecision) {
  const struct {
    std::int32_t v;
    float want;
  } cases[] = {
      {0, 1.0f}, {-2000, std::pow(10.0f, -1.0f)}, {-600, std::pow(10.0f, -0.3f)}, {2000, 10.0f},
      {-10000, 0.0f}, {-10001, 0.0f}, {std::numeric_limits<std::int32_t>::min(), 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(gain_of(c.v), c.want) << c.v;
  EXPECT_GT(gain_of(-9999), 0.0f);
  EXPECT_LT(gain_of(-9999), 1.1e-5f);
}

TEST(MixerRender, EffectsAreMixedWithTheirGainsAndClipped) {
  Mixer m;
  m.voices.push_back(sounding(ramp_buffer(4, 44100.0, 0.25f), 1.0f, 0.5f));
  m.voices.push_back(sounding(ramp_buffer(4, 44100.0, 0.25f), 2.0f, 2.0f));
  // Frame 1 gives 0.25 × (1 + 2) × 0.5 = 0.375 on the left and -0.25 × (0.5 + 2) × 0.5 = -0.3125
  // on the right. Clipping must follow this gain: frame 2 sums to 1.5 on the left, and clipping
  // that first would give 0.5 instead of 0.75.
  m.effects_gain = 0.5f;
  // The nonzero fill proves that render() overwrites the buffer instead of adding to it.
  std::vector<float> out(8, 9.0f);
  m.render(out, 2);
  // Frame j of each voice is (0.25 j, -0.25 j); the sums go past 1 and are clipped per channel.
  const std::vector<float> want = {0.0f, 0.0f, 0.375f, -0.3125f, 0.75f, -0.625f, 1.0f, -0.9375f};
  EXPECT_EQ(out, want);
  // Past its last frame a voice falls silent and stays inactive.
  m.render(out, 2);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  EXPECT_FALSE(m.voices[0].active);
  EXPECT_FALSE(m.voices[1].active);
}

TEST(MixerRender, MonoStreamsGetTheMeanAndExtraChannelsAreZeroed) {
  Mixer m;
  auto b = std::make_shared<SampleBuffer>();
  // The third frame fixes the order of steps: the mean of -2 and 0 is -1, whereas clipping each
  // side before averaging would give -0.5.
  b->frames = {{0.5f, 0.25f}, {1.5f, 1.5f}, {-2.0f, 0.0f}};
  m.voices.push_back(sounding(b));
  std::vector<float> mono(3);
  m.render(mono, 1);
  EXPECT_EQ(mono, (std::vector<float>{0.375f, 1.0f, -1.0f}));

  // The mono pass consumed all three frames, so a fresh voice is needed to start again from frame
  // 0.
  m.voices[0] = sounding(b);
  // Three channels, and a trailing partial frame that must stay untouched.
  std::vector<float> wide = {7, 7, 7, 7, 7, 7, 7, 7};
  m.render(wide, 3);
  EXPECT_EQ(wide, (std::vector<float>{0.5f, 0.25f, 0.0f, 1.0f, 1.0f, 0.0f, 7, 7}));
}

TEST(MixerRender, HeldFreezesEverythingMutedLetsItRunOn) {
  Mixer m;
  m.voices.push_back(sounding(ramp_buffer(100, 44100.0)));
  m.install_bgm(decoded_table(1000, frame_word), 0);
  std::vector<float> out(20, 5.0f);

  // Holding stops time: the output is silent and neither position moves, so playback can resume at
  // the same frame.
  m.held = true;
  m.render(out, 2);
  EXPECT_EQ(out, std::vector<float>(20, 0.0f));
  EXPECT_EQ(m.voices[0].pos, 0.0);
  EXPECT_EQ(m.bgm_pos, 0.0);

  m.held = false;
  // Muting silences the output only. Twenty floats in stereo are 10 frames, and at equal source
  // and device rates both positions advance by exactly 10.
  m.muted = true;
  std::fill(out.begin(), out.end(), 5.0f);
  m.render(out, 2);
  EXPECT_EQ(out, std::vector<float>(20, 0.0f));
  EXPECT_EQ(m.voices[0].pos, 10.0);
  EXPECT_EQ(m.bgm_pos, 10.0);

  m.muted = false;
  m.render(out, 2);
  // Music frame 10 plus effect frame 10, at full gains.
  EXPECT_FLOAT_EQ(out[0], 10.0f / 32768.0f + 0.1f);
}

TEST(MixerRender, VolumesScaleMusicAndEffectsApart) {
  AudioOptions o;
  o.master = 0.5f;
  o.music = 0.5f;
  o.effects = 1.0f;
  Mixer m(o);
  // The master volume is multiplied into each group once: 0.5 × 0.5 for music and 0.5 × 1.0 for
  // effects.
  EXPECT_EQ(m.music_gain, 0.25f);
  EXPECT_EQ(m.effects_gain, 0.5f);
  m.set_volumes(1.0f, 0.0f, 0.25f);
  auto b = std::make_shared<SampleBuffer>();
  b->frames = {{0.5f, 0.5f}};
  m.voices.push_back(sounding(b));
  // Each half of the word is 0x4000, or 16384 / 32768 = 0.5, the same level as the effect. One
  // group is at volume 0, so the result is 0.5 × 0.25 = 0.125; any leak from the silenced group
  // would raise it.
  m.install_bgm(decoded_table(10, [](std::uint64_t) { return 0x4000'4000u; }), 0);
  std::vector<float> out(2);
  m.render(out, 2);
  EXPECT_EQ(out, (std::vector<float>{0.125f, 0.125f}));
}

TEST(MixerRender, At48kHzMusicInterpolatesAndEffectsStepWithout) {
  Mixer m;
  // The step per output frame is the source rate over the device rate: 44100 / 48000 = 0.91875 for
  // music, and 22050 / 48000 = 0.459375 for the effect below.
  m.device_rate = 48000.0;
  m.install_bgm(decoded_table(100000, frame_word), 0);
  std::vector<float> out(2 * 4);
  m.render(out, 2);
  // Frame i sits at 0.91875 i track frames; the left sample of frame f is f / 32768.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[2 * i], static_cast<float>(0.91875 * i / 32768.0)) << i;
  EXPECT_DOUBLE_EQ(m.bgm_pos, 4 * 0.91875);

  Mixer e;
  e.device_rate = 48000.0;
  auto b = std::make_shared<SampleBuffer>();
  b->rate = 22050.0;
  for (int j = 0; j < 8; ++j) b->frames.push_back({static_cast<float>(j) / 8.0f, 0.0f});
  e.voices.push_back(sounding(b));
  std::vector<float> fx(2 * 6);
  e.render(fx, 2);
  // 0.459375 source frames per output frame, truncated: 0, 0, 0, 1, 1, 2.
  const float want[] = {0.0f, 0.0f, 0.0f, 0.125f, 0.125f, 0.25f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fx[2 * i], want[i]) << i;
  EXPECT_DOUBLE_EQ(e.voices[0].pos, 6 * 0.459375);
}

TEST(MixerRender, TheRingKeepsThePositionSmallAndTheTrackContinuous) {
  Mixer m;
  m.install_bgm(decoded_table(400000, frame_word), 0);
  std::vector<float> out(2 * 11025);
  // The block is exactly one ring slot long. Once slot 0 has been played it is reassigned to the
  // frames one full round ahead, 16 × 11025 = 176400, and ring_next moves one slot further to
  // 187425.
  m.render(out, 2);
  EXPECT_EQ(m.ring[0], 176400u);
  EXPECT_EQ(m.ring_slot, 1u);
  EXPECT_EQ(m.ring_next, 187425u);
  for (int block = 1; block < 16; ++block) m.render(out, 2);
  // After 16 blocks the position has wrapped to 0 while every slot's start has moved on by a
  // round. Adding the slot's start to the offset within it is what keeps the track continuous
  // across the wrap.
  EXPECT_EQ(m.bgm_pos, 0.0);
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(m.ring[k], 176400u + 11025u * k) << k;
  // The next output frame is track frame 176400, the one after 176401.
  std::vector<float> two(4);
  m.render(two, 2);
  // The test words repeat every 32768 frames, so track frame 176400 reads as 12560 / 32768.
  EXPECT_EQ(two[0], static_cast<float>(176400 % 32768) / 32768.0f);
  EXPECT_EQ(two[2], static_cast<float>(176401 % 32768) / 32768.0f);
}

// Frames before the end map to themselves; later ones repeat the span from loop to total. With
// total 1000 and loop 100 that span is 900 frames, so 1899 gives 999 and 1900 gives 100 again. A
// loop start at or past the end, such as 5000, behaves like the last frame, 999, which then
// repeats.
TEST(BgmFrame, LoopRuleFoldsAbsoluteFramesBackIntoTheTrack) {
  const struct {
    std::uint64_t total, loop, absolute, want;
  } cases[] = {
      {1000, 0, 1000, 0},     {1000, 0, 2999, 999},   {1000, 100, 1000, 100}, {1000, 100, 1900, 100},
      {1000, 100, 1899, 999}, {1000, 100, 999, 999},  {1000, 5000, 1000, 999}, {1000, 5000, 123456, 999},
      {1000, 999, 1001, 999},
  };
  for (const auto& c : cases) {
    Mixer m;
    m.install_bgm(decoded_table(c.total, frame_word), c.loop);
    // Moving the start of slot 0 lets ring frame 0 stand for any absolute frame without playing up
    // to it.
    m.ring[0] = c.absolute;
    const auto f = m.bgm_frame(0);
    EXPECT_EQ(f[0], static_cast<float>(c.want) / 32768.0f) << c.total << " " << c.loop << " " << c.absolute;
  }
}

TEST(MixerRender, EmptyOrUndecodedMusicIsSilence) {
  Mixer m;
  m.install_bgm(std::make_shared<BgmChunkTable>(0), 0);
  std::vector<float> out(8, 3.0f);
  m.render(out, 2);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  // A track with no frames leaves the position alone, unlike the undecoded one below, which keeps
  // advancing and raises its underrun flag.
  EXPECT_EQ(m.bgm_pos, 0.0);

  auto pending = std::make_shared<BgmChunkTable>(30000);
  m.install_bgm(pending, 0);
  m.render(out, 2);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  EXPECT_TRUE(pending->underrun.load());
  EXPECT_EQ(m.bgm_pos, 4.0);

  // Ended music freezes where it is.
  m.bgm_ended = true;
  m.render(out, 2);
  EXPECT_EQ(m.bgm_pos, 4.0);
}

TEST(MixerRender, APanickingSynthesizerSilencesTheCallbackAndDropsMidi) {
  class Throwing final : public MidiSynth {
   public:
    void render(std::span<float>, std::span<float>) override { throw std::runtime_error("boom"); }
    void channel_message(std::uint8_t, std::uint8_t, std::uint8_t) override {}
    void set_channel_volume(std::uint8_t, std::uint8_t) override {}
    void release_all() override {}
    void reset() override {}
    std::uint32_t rate() const override { return 44100; }
  };
  test::LogCapture logs;
  Mixer m;
  m.soundfont_bank = std::make_shared<SoundFontBank>();
  m.synth = std::make_unique<MidiPlayer>();
  m.synth->synth = std::make_unique<Throwing>();
  m.voices.push_back(sounding(ramp_buffer(10, 44100.0)));
  std::vector<float> out(8, 3.0f);
  m.render(out, 2);
  // The voice was active, yet its sound is discarded too: a failure anywhere in the callback
  // blanks the whole block.
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  EXPECT_EQ(m.synth, nullptr);
  // The bank goes along with the synthesizer; without a bank ensure_synth() returns null, so the
  // failing synthesizer is not simply built again.
  EXPECT_EQ(m.soundfont_bank, nullptr);
  EXPECT_EQ(logs.count("audio: the mixer panicked; MIDI synth dropped, this callback is silent"), 1);
  // The lock is usable and the next callback mixes again.
  m.render(out, 2);
  // Index 2 is the left sample of the second frame. The first could be zero even when mixing
  // works, because the ramp starts at 0.
  EXPECT_NE(out[2], 0.0f);
}

TEST(EnsureSynth, BuildsForTheDeviceRateAndKeepsTheSongAcrossRebuilds) {
  test::LogCapture logs;
  auto calls = std::make_shared<std::vector<test::SynthCall>>();
  std::vector<std::uint32_t> built;
  bool refuse = false;
  // The factory records each rate it builds for, and the refuse flag makes it fail later in the
  // same test without replacing the mixer.
  Mixer m({}, [&](const SoundFontBank&, std::uint32_t rate) -> Expected<std::unique_ptr<MidiSynth>, Error> {
    if (refuse) return fail(Error("cannot build", Error("out of voices")));
    built.push_back(rate);
    return std::unique_ptr<MidiSynth>(std::make_unique<test::RecordingSynth>(rate, calls));
  });
  EXPECT_EQ(m.ensure_synth(), nullptr);  // no SoundFont yet
  m.soundfont_bank = std::make_shared<SoundFontBank>();
  MidiPlayer* p = m.ensure_synth();
  ASSERT_NE(p, nullptr);
  // This arbitrary value marks the sequencer, so that its survival through the rebuild can be
  // seen.
  p->seq.ticks_per_quarter = 77;
  // At an unchanged rate the same player comes back and the factory is not called; the list of
  // built rates below confirms it.
  EXPECT_EQ(m.ensure_synth(), p);
  // The fraction is dropped: the synthesizer is built for 48000 Hz, and the sequencer's rate
  // follows it.
  m.device_rate = 48000.7;
  MidiPlayer* q = m.ensure_synth();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->seq.ticks_per_quarter, 77);
  EXPECT_EQ(q->seq.rate, 48000u);
  EXPECT_EQ(built, (std::vector<std::uint32_t>{44100, 48000}));

  refuse = true;
  m.device_rate = 22050.0;
  EXPECT_EQ(m.ensure_synth(), nullptr);
  // A failed build clears the bank, and the error and its cause are logged as one line joined by
  // colons.
  EXPECT_EQ(m.soundfont_bank, nullptr);
  EXPECT_EQ(logs.count("midi synth: cannot build: out of voices"), 1);
  // The old synthesizer goes on at its old rate.
  ASSERT_NE(m.synth, nullptr);
  EXPECT_EQ(m.synth->synth->rate(), 48000u);

  Mixer low({}, [&](const SoundFontBank&, std::uint32_t rate) -> Expected<std::unique_ptr<MidiSynth>, Error> {
    return std::unique_ptr<MidiSynth>(std::make_unique<test::RecordingSynth>(rate, calls));
  });
  low.soundfont_bank = std::make_shared<SoundFontBank>();
  // This factory never returns an error, so the refusal comes from the range check in
  // ensure_synth() itself.
  low.device_rate = 8000.0;
  EXPECT_EQ(low.ensure_synth(), nullptr);
  EXPECT_EQ(logs.count("midi synth: sample rate 8000 Hz outside 16000 to 192000"), 1);
}

}  // namespace
}  // namespace velk::audio
