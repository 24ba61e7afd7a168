#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "velk/audio/backend.hpp"
#include "velk/audio/fluid.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/midi_writer.hpp"

namespace velk::audio {
namespace {

using test::SynthCall;
using testing::Bytes;

// A track body written event by event.
struct Track {
  testing::ByteWriter w;
  Track& delta(std::uint32_t d) {
    std::uint8_t buf[4];
    int n = 0;
    buf[n++] = static_cast<std::uint8_t>(d & 0x7F);
    while ((d >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (d & 0x7F));
    while (n > 0) w.u8(buf[--n]);
    return *this;
  }
  Track& ev(std::uint32_t d, std::initializer_list<std::uint8_t> bytes) {
    delta(d);
    for (std::uint8_t b : bytes) w.u8(b);
    return *this;
  }
  Track& end(std::uint32_t d = 0) { return ev(d, {0xFF, 0x2F, 0x00}); }
  TrackBytes take() { return std::make_shared<const std::vector<std::uint8_t>>(w.take()); }
};

struct Rig {
  std::shared_ptr<std::vector<SynthCall>> calls = std::make_shared<std::vector<SynthCall>>();
  test::RecordingSynth synth{44100, calls};
  MidiSequencer seq;
  Rig(std::vector<TrackBytes> tracks, std::uint16_t tpq = 96, std::uint16_t format = 1) {
    seq.rate = 44100;
    seq.load(std::move(tracks), tpq, format);
    seq.rewind();
    seq.playing = true;
  }
  // The step number (1-based) of each call matching `what`.
  std::vector<std::pair<int, SynthCall>> run(int steps) {
    std::vector<std::pair<int, SynthCall>> out;
    for (int s = 1; s <= steps; ++s) {
      const std::size_t before = calls->size();
      seq.ms_step(synth);
      for (std::size_t i = before; i < calls->size(); ++i) out.push_back({s, (*calls)[i]});
    }
    return out;
  }
  // Note-on keys with their step.
  std::vector<std::pair<int, int>> notes(int steps) {
    std::vector<std::pair<int, int>> out;
    for (const auto& [s, c] : run(steps)) {
      if (c.what == "msg" && (c.a & 0xF0) == 0x90 && c.c != 0) out.push_back({s, c.b});
    }
    return out;
  }
};

TEST(MidiSequencer, MillisecondStepsFallOnTheDeviceClock) {
  Rig r({Track().ev(100000, {0x90, 60, 100}).end().take()});
  std::vector<float> l(441), rr(441);
  r.seq.render(r.synth, l, rr);
  EXPECT_EQ(r.synth.pieces, (std::vector<std::size_t>{45, 44, 44, 44, 44, 44, 44, 44, 44, 44}));
  EXPECT_EQ(r.seq.ms_since_tempo, 10u);
  EXPECT_EQ(r.seq.tick_accumulator, 0u);
  // A callback of 512 frames holds 11 or 12 steps and is cut at its end.
  std::uint64_t before = r.seq.ms_since_tempo;
  std::vector<std::uint64_t> per_callback;
  std::vector<float> a(512), b(512);
  for (int i = 0; i < 8; ++i) {
    r.seq.render(r.synth, a, b);
    per_callback.push_back(r.seq.ms_since_tempo - before);
    before = r.seq.ms_since_tempo;
  }
  for (std::uint64_t n : per_callback) EXPECT_TRUE(n == 11 || n == 12) << n;
  std::size_t total = 0;
  for (std::size_t p : r.synth.pieces) total += p;
  EXPECT_EQ(total, 441u + 8 * 512);
}

TEST(MidiSequencer, TempoDefaultsToOneQuarterASecondAndFollowsChanges) {
  // Tick 0 plays at the first step; tick 96 after 1000 ms at the default tempo.
  Rig r({Track().ev(0, {0x90, 60, 1}).ev(96, {0x90, 61, 1}).end(10000).take()});
  EXPECT_EQ(r.notes(1001), (std::vector<std::pair<int, int>>{{1, 60}, {1001, 61}}));

  // 07 A1 20 is 500,000 µs a quarter: the next quarter takes 500 ms.
  Rig t({Track().ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).ev(96, {0x90, 62, 1}).end(10000).take()});
  const auto n = t.notes(600);
  EXPECT_EQ(t.seq.tempo, 500000u);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0], (std::pair<int, int>{501, 62}));
}

TEST(MidiSequencer, LoopMarkersRepeatTheLoopAfterTheIntroduction) {
  // Quarter notes 60, 61, 62, 63 at ticks 0, 96, 192, 288; the loop point at
  // 96 and the jump back at 384: 60 once, then 61 62 63 again and again.
  Track t;
  t.ev(0, {0x90, 60, 1}).ev(96, {0xB0, 2, 0}).ev(0, {0x90, 61, 1}).ev(96, {0x90, 62, 1}).ev(96, {0x90, 63, 1});
  t.ev(96, {0xB0, 4, 0}).end();
  Rig r({t.take()});
  std::vector<int> keys;
  // The jump restores the time of the mark: 61 sounds again at once, 62 a second later.
  for (const auto& [s, k] : r.notes(6900)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<int>{60, 61, 62, 63, 61, 62, 63}));
}

TEST(MidiSequencer, AnEndedSongStartsAgainAndBrokenTracksStop) {
  // 1000 ticks a quarter at 1,000,000 µs: a tick is a millisecond.
  Rig r({Track().ev(0, {0x90, 60, 1}).end(5).take()}, 1000);
  // Note at step 1, end at step 6, rewound at step 7, the note again at step 8.
  const auto n = r.notes(9);
  EXPECT_EQ(n, (std::vector<std::pair<int, int>>{{1, 60}, {8, 60}}));

  // A truncated event ends its track; the other goes on.
  Track cut;
  cut.ev(0, {0x90, 64});
  Rig b({cut.take(), Track().ev(0, {0x90, 65, 1}).ev(50, {0x90, 66, 1}).end(1000).take()}, 1000);
  EXPECT_EQ(b.notes(600), (std::vector<std::pair<int, int>>{{1, 65}, {51, 66}}));
  EXPECT_FALSE(b.seq.cursors[0].active);
  EXPECT_TRUE(b.seq.cursors[1].active);
}

TEST(MidiSequencer, RunningStatusResetsAndFormatTwo) {
  Track t;
  t.ev(0, {0x90, 60, 1}).ev(0, {61, 1});  // running status
  t.ev(0, {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});  // GS reset
  t.ev(0, {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7});                                 // GM system on
  t.ev(0, {0xF0, 8, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});               // XG system on
  t.ev(0, {0xF0, 3, 0x01, 0x02, 0xF7});                                             // anything else
  t.ev(0, {0xA0, 60, 1}).end(100);
  // Format 2: every track plays at once.
  Rig r({t.take(), Track().ev(0, {0x91, 70, 1}).end(100).take()}, 96, 2);
  int resets = 0;
  std::vector<int> keys;
  for (const auto& [s, c] : r.run(1)) {
    if (c.what == "reset") ++resets;
    if (c.what == "msg" && (c.a & 0xF0) == 0x90) keys.push_back(c.b);
  }
  EXPECT_EQ(resets, 3);
  EXPECT_EQ(keys, (std::vector<int>{60, 61, 70}));
}

TEST(MidiSequencer, AFadeRewritesVolumesAtEachStepOfAHundredAndTwentyEighth) {
  Rig r({Track().ev(0, {0xB0, 7, 100}).ev(0, {0xB3, 7, 64}).ev(100000, {0x90, 60, 1}).end().take()});
  r.run(1);
  r.seq.fade_gain = 0.0f;
  r.seq.fade_length = 3000;
  r.seq.fade_elapsed = 0;
  r.seq.fading = true;
  std::vector<int> ch0, ch3;
  int last_step = 0;
  for (const auto& [s, c] : r.run(3100)) {
    if (c.what != "vol") continue;
    if (c.a == 0) ch0.push_back(c.b);
    if (c.a == 3) ch3.push_back(c.b);
    last_step = s;
  }
  // 129 rewrites (steps 128 down to 0), the last one just before 3 seconds.
  EXPECT_EQ(ch0.size(), 129u);
  EXPECT_EQ(ch0.front(), 100);
  EXPECT_EQ(ch0.back(), 0);
  EXPECT_EQ(ch3.front(), 64);
  EXPECT_LT(last_step, 3000);
  EXPECT_GT(last_step, 2970);
  EXPECT_EQ(r.seq.fade_gain, 0.0f);
  // Frozen: the song no longer advances.
  const std::uint64_t ms = r.seq.ms_since_tempo;
  r.run(10);
  EXPECT_EQ(r.seq.ms_since_tempo, ms);
  // A new start clears the fade.
  r.seq.rewind();
  EXPECT_EQ(r.seq.fade_gain, 1.0f);
  EXPECT_FALSE(r.seq.fading);
}

TEST(MidiSequencer, ALoopJumpOntoItsOwnTickIsCappedPerStep) {
  test::LogCapture logs;
  // Controller 2 and controller 4 at the same tick: each jump lands on the jump again.
  Rig r({Track().ev(0, {0xB0, 2, 0}).ev(0, {0xB0, 4, 0}).end().take()});
  r.run(3);
  EXPECT_EQ(r.seq.ms_since_tempo, 1u);  // every jump restores the time of the mark
  EXPECT_EQ(r.calls->size(), 3u * formats::port_choices::MIDI_EVENTS_PER_STEP_MAX);
  EXPECT_EQ(logs.count("midi: more than 4096 events in one millisecond; the rest wait"), 1);
}

// The instruments a song can choose, read from its tracks before it plays.
TEST(MidiSequencer, ASongsInstrumentsAreEveryProgramWithItsChannelsBank) {
  Track a, b;
  a.ev(0, {0xB0, 0, 8})   // channel 1 selects bank 8
      .ev(0, {0xC0, 24})  // and chooses program 24 there
      .ev(0, {0x91, 60, 100})  // channel 2 plays before choosing: program 0
      .ev(0, {0xFF, 0x01, 2, 'h', 'i'})
      .ev(10, {0xC0, 24})  // the same instrument again: listed once
      .end();
  b.ev(0, {0xF0, 3, 1, 2, 0xF7})
      .ev(0, {0xC9, 0})    // channel 10 is the percussion bank whatever it selects
      .ev(0, {0xB9, 0, 5})
      .ev(0, {0xC9, 16})
      .ev(0, {0xC1, 3})
      .ev(0, {0x91, 62, 0})  // a note off by velocity chooses nothing
      .end();
  Track broken;
  broken.ev(0, {0xC2, 7}).ev(0, {0xFF, 0x01, 40, 'x'});  // a meta event running past the end stops the scan
  const std::vector<TrackBytes> tracks = {a.take(), b.take(), broken.take(), nullptr};
  EXPECT_EQ(song_instruments(tracks), (std::vector<MidiInstrument>{{8, 24}, {0, 0}, {128, 0}, {128, 16}, {0, 3}, {0, 7}}));
}

// ---- the engine's MIDI commands ---------------------------------------------------

struct MidiEngine {
  std::shared_ptr<std::vector<SynthCall>> calls = std::make_shared<std::vector<SynthCall>>();
  std::unique_ptr<AudioBackend> backend;
  explicit MidiEngine(bool with_bank = true) {
    backend = std::make_unique<AudioBackend>(
        std::make_shared<testing::MemoryStorage>(), AudioOptions{}, OpenOutputStream{},
        std::chrono::steady_clock::now,
        [c = calls](const SoundFontBank&, std::uint32_t rate) -> Expected<std::unique_ptr<MidiSynth>, Error> {
          return std::unique_ptr<MidiSynth>(std::make_unique<test::RecordingSynth>(rate, c, 0.25f));
        });
    backend->set_offline(44100.0);
    std::vector<testing::ArchiveMember> members = {
        {"init.mid", testing::looping_midi(96, 0, 96, 40)},
        {"title.mid", testing::looping_midi(96, 192, 768, 60)},
        {"broken.mid", testing::bytes_of("MThd")},
        {"smpte.mid", testing::write_midi(1, 0xE728, {})},
        {"zero.mid", testing::write_midi(1, 0, {})},
    };
    auto archive = formats::Archive::open(testing::write_archive(members));
    backend->load_sound_effects(formats::ContentSource(std::move(*archive)), nullptr);
    if (with_bank) {
      std::lock_guard lock(backend->mixer()->mu);
      backend->mixer()->soundfont_bank = std::make_shared<SoundFontBank>();
    }
  }
  MidiSequencer* seq() {
    auto& s = backend->mixer()->synth;
    return s ? &s->seq : nullptr;
  }
};

TEST(MidiCommands, SlotsPlayFileAndReset) {
  test::LogCapture logs;
  MidiEngine e;
  e.backend->command(output::MidiCommand{output::MidiLoadSlot{"bgm/TITLE.MID", 3}});
  ASSERT_NE(e.backend->midi_slot(3), nullptr);
  e.calls->clear();
  e.backend->command(output::MidiCommand{output::MidiPlaySlot{3}});
  ASSERT_NE(e.seq(), nullptr);
  // The song's instruments were read before it played (its one channel plays
  // program 0 without choosing one).
  ASSERT_FALSE(e.calls->empty());
  EXPECT_EQ(e.calls->front().what, "hold 0:0");
  EXPECT_TRUE(e.seq()->playing);
  EXPECT_EQ(e.seq()->tempo, MIDI_DEFAULT_TEMPO);
  EXPECT_EQ(e.backend->midi_playing(), 3u);
  // Reloading the playing slot stops it first.
  e.backend->command(output::MidiCommand{output::MidiLoadSlot{"title.mid", 3}});
  EXPECT_FALSE(e.seq()->playing);
  EXPECT_EQ(e.backend->midi_playing(), MIDI_NONE);

  e.backend->command(output::MidiCommand{output::MidiPlayFile{"bgm/title.mid"}});
  EXPECT_TRUE(e.seq()->playing);
  EXPECT_EQ(e.backend->midi_playing(), 31u);
  EXPECT_EQ(e.backend->midi_slot(31), nullptr);

  e.backend->command(output::MidiCommand{output::MidiReset{}});
  EXPECT_EQ(e.backend->midi_playing(), 30u);
  EXPECT_TRUE(e.seq()->playing);

  // The mixer hears the synthesizer through the music gain.
  std::vector<float> out(4);
  e.backend->mixer()->render(out, 2);
  EXPECT_EQ(out[0], 0.25f);

  e.backend->command(output::MidiCommand{output::MidiStop{}});
  EXPECT_FALSE(e.seq()->playing);
  EXPECT_EQ(e.calls->back().what, "release");

  e.backend->command(output::MidiCommand{output::MidiFadeOut{1500}});
  EXPECT_TRUE(e.seq()->fading);
  EXPECT_EQ(e.seq()->fade_length, 1500u);
}

TEST(MidiCommands, FailuresAndTheirWarnings) {
  test::LogCapture logs;
  MidiEngine e;
  e.backend->command(output::MidiCommand{output::MidiPlayFile{"bgm/missing.mid"}});
  EXPECT_EQ(logs.count("midi: bgm/missing.mid not in archive"), 1);
  EXPECT_TRUE(e.seq()->cursors.empty());
  // Slot 40 stores nothing but still logs a missing name.
  e.backend->command(output::MidiCommand{output::MidiLoadSlot{"nope.mid", 40}});
  EXPECT_EQ(logs.count("midi: nope.mid not in archive"), 1);
  e.backend->command(output::MidiCommand{output::MidiPlaySlot{40}});
  const struct {
    const char* name;
    const char* log;
  } cases[] = {
      {"broken.mid", "midi slot 5: not a MIDI file"},
      {"smpte.mid", "midi slot 5: SMPTE timing is not used by velk"},
      {"zero.mid", "midi slot 5: division 0"},
  };
  for (const auto& c : cases) {
    e.backend->command(output::MidiCommand{output::MidiLoadSlot{c.name, 5}});
    e.backend->command(output::MidiCommand{output::MidiPlaySlot{5}});
    EXPECT_EQ(logs.count(c.log), 1) << c.name;
    EXPECT_TRUE(e.seq()->cursors.empty());
    EXPECT_EQ(e.backend->midi_playing(), MIDI_NONE);
  }
  // A stage clears a slot with an empty name: the slot plays nothing after it,
  // and that is no warning.
  const std::size_t warnings = logs.lines().size();
  e.backend->command(output::MidiCommand{output::MidiLoadSlot{"title.mid", 6}});
  e.backend->command(output::MidiCommand{output::MidiLoadSlot{"", 6}});
  e.backend->command(output::MidiCommand{output::MidiPlaySlot{6}});
  EXPECT_TRUE(e.seq()->cursors.empty());
  EXPECT_EQ(logs.lines().size(), warnings);

  // Without a SoundFont the slots still change, but nothing plays.
  MidiEngine bare(false);
  bare.backend->command(output::MidiCommand{output::MidiPlaySlot{30}});
  EXPECT_EQ(bare.backend->midi_playing(), 30u);
  EXPECT_EQ(bare.seq(), nullptr);
  bare.backend->command(output::MidiCommand{output::MidiFadeOut{100}});
  EXPECT_EQ(bare.seq(), nullptr);
}

// The synthesizer is made (reading the SoundFont) on the engine's side as
// soon as the SoundFont and the stream's rate are known; the output callback
// only renders one made for its rate and never builds one.
TEST(MidiCommands, TheSynthesizerIsBuiltOutsideTheOutputCallback) {
  auto built_at = std::make_shared<std::vector<std::uint32_t>>();
  auto calls = std::make_shared<std::vector<SynthCall>>();
  AudioBackend backend(std::make_shared<testing::MemoryStorage>(), AudioOptions{}, OpenOutputStream{},
                       std::chrono::steady_clock::now,
                       [built_at, calls](const SoundFontBank&, std::uint32_t rate)
                           -> Expected<std::unique_ptr<MidiSynth>, Error> {
                         built_at->push_back(rate);
                         return std::unique_ptr<MidiSynth>(std::make_unique<test::RecordingSynth>(rate, calls, 0.25f));
                       });
  {
    std::lock_guard lock(backend.mixer()->mu);
    backend.mixer()->soundfont_bank = std::make_shared<SoundFontBank>();
  }
  backend.prepare_synth();  // no stream yet, so no rate: nothing is built
  EXPECT_TRUE(built_at->empty());
  backend.set_offline(44100.0);
  EXPECT_EQ(*built_at, std::vector<std::uint32_t>{44100});

  // The device's rate changes under the callback: it renders no music and
  // builds nothing until the engine's side has made the new synthesizer.
  {
    std::lock_guard lock(backend.mixer()->mu);
    backend.mixer()->device_rate = 48000.0;
  }
  backend.command(output::MidiCommand{output::MidiReset{}});
  std::vector<float> out(4);
  backend.prepare_synth();
  EXPECT_EQ(*built_at, (std::vector<std::uint32_t>{44100, 48000}));
  {
    std::lock_guard lock(backend.mixer()->mu);
    backend.mixer()->device_rate = 22050.0;
  }
  backend.mixer()->render(out, 2);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(built_at->size(), 2u);
}

// With a device stream the synthesizer is made on a thread of its own once
// the stream is open; a MIDI command given meanwhile waits for it.
TEST(MidiCommands, WithAStreamTheSynthesizerIsMadeOnAThreadOfItsOwn) {
  test::FakeOutput output;
  auto calls = std::make_shared<std::vector<SynthCall>>();
  auto built_on = std::make_shared<std::vector<std::thread::id>>();
  AudioBackend backend(std::make_shared<testing::MemoryStorage>(), AudioOptions{}, output.opener(),
                       std::chrono::steady_clock::now,
                       [built_on, calls](const SoundFontBank&, std::uint32_t rate)
                           -> Expected<std::unique_ptr<MidiSynth>, Error> {
                         built_on->push_back(std::this_thread::get_id());
                         return std::unique_ptr<MidiSynth>(std::make_unique<test::RecordingSynth>(rate, calls, 0.25f));
                       });
  {
    std::lock_guard lock(backend.mixer()->mu);
    backend.mixer()->soundfont_bank = std::make_shared<SoundFontBank>();
  }
  backend.ensure_stream();
  ASSERT_TRUE(backend.has_stream());
  backend.command(output::MidiCommand{output::MidiReset{}});
  ASSERT_EQ(built_on->size(), 1u);
  EXPECT_NE(built_on->front(), std::this_thread::get_id());
  ASSERT_NE(backend.mixer()->synth, nullptr);
  EXPECT_NE(backend.mixer()->synth->synth, nullptr);
}

// ---- FluidSynth -------------------------------------------------------------------

const std::filesystem::path SYSTEM_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

TEST(FluidSynth, ASongThroughTheSystemSoundFontMakesSound) {
  if (!std::filesystem::exists(SYSTEM_FONT)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  test::LogCapture logs;
  AudioOptions o;
  o.soundfont = SYSTEM_FONT;
  AudioBackend engine(std::make_shared<testing::MemoryStorage>(), o, OpenOutputStream{});
  engine.set_offline(48000.0);
  std::vector<testing::ArchiveMember> members = {{"title.mid", testing::looping_midi(96, 192, 768, 60)}};
  auto archive = formats::Archive::open(testing::write_archive(members));
  engine.load_sound_effects(formats::ContentSource(std::move(*archive)), nullptr);
  ASSERT_TRUE(engine.init_midi());
  EXPECT_EQ(logs.count("midi: soundfont /usr/share/sounds/sf2/TimGM6mb.sf2"), 1);
  engine.command(output::MidiCommand{output::MidiPlayFile{"title.mid"}});
  std::vector<float> out(2 * 48000);
  engine.mixer()->render(out, 2);
  double energy = 0.0;
  for (float s : out) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / static_cast<double>(out.size())), 0.001);
  ASSERT_NE(engine.mixer()->synth, nullptr);
  EXPECT_EQ(engine.mixer()->synth->synth->rate(), 48000u);

  // Bytes that are no SoundFont are refused by its reader.
  auto junk = parse_soundfont(std::make_shared<const std::vector<std::uint8_t>>(100, 7), "junk.sf2");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().display(), "junk.sf2: not a SoundFont the synthesizer can read");
}

// The synthesizer reads an instrument's samples when a song first chooses it,
// long after the bank was parsed: it keeps the bank itself, and every
// instrument chosen later sounds the same whether the bank's bytes are in
// memory, mapped, or read from the open file where they lie.
std::vector<float> render_later_instruments(const SoundFontBank& source) {
  std::unique_ptr<MidiSynth> synth;
  {
    auto bank = parse_soundfont(source);
    EXPECT_TRUE(bank) << source.path;
    if (!bank) return {};
    auto built = make_fluid_synth(*bank, 48000);
    EXPECT_TRUE(built);
    if (!built) return {};
    synth = std::move(*built);
  }
  std::vector<float> all;
  for (std::uint8_t program : {0, 40, 73}) {
    synth->channel_message(0xC0, program, 0);
    synth->channel_message(0x90, 60, 100);
    std::vector<float> left(4800), right(4800);
    synth->render(left, right);
    synth->channel_message(0x80, 60, 0);
    double energy = 0.0;
    for (float s : left) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(left.size())), 0.001) << int{program};
    all.insert(all.end(), left.begin(), left.end());
    synth->release_all();
    std::vector<float> tail(48000), tail_r(48000);
    synth->render(tail, tail_r);
  }
  return all;
}

TEST(FluidSynth, InstrumentsChosenLaterSoundAlikeFromEveryKindOfBank) {
  if (!std::filesystem::exists(SYSTEM_FONT)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  auto bytes = base::read_file(SYSTEM_FONT);
  ASSERT_TRUE(bytes);
  const auto in_memory = render_later_instruments(
      SoundFontBank{std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), SYSTEM_FONT.string(), nullptr,
                    nullptr});
  ASSERT_FALSE(in_memory.empty());
  auto mapping = base::MappedFile::open(SYSTEM_FONT);
  ASSERT_TRUE(mapping);
  auto file = base::RandomAccessFile::open(SYSTEM_FONT);
  ASSERT_TRUE(file);
  const SoundFontBank others[] = {
      {nullptr, "mapped", std::make_shared<const base::MappedFile>(std::move(*mapping)), nullptr},
      {nullptr, "open file", nullptr, std::make_shared<const base::RandomAccessFile>(std::move(*file))},
  };
  for (const SoundFontBank& bank : others) EXPECT_EQ(render_later_instruments(bank), in_memory) << bank.path;
}

// A bank read from its open file can be cut short while it plays (a package
// update rewriting it in place): when an instrument chosen after that cannot
// be read, the music stops with one warning, and the process goes on.
TEST(FluidSynth, ABankCutShortWhileItPlaysStopsTheMusicNotTheProcess) {
  if (!std::filesystem::exists(SYSTEM_FONT)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  velk::testing::TempDir dir("velk-bank");
  const auto copy = dir / "bank.sf2";
  std::filesystem::copy_file(SYSTEM_FONT, copy);
  auto file = base::RandomAccessFile::open(copy);
  ASSERT_TRUE(file);
  std::unique_ptr<MidiSynth> synth;
  {
    auto bank = parse_soundfont(
        SoundFontBank{nullptr, copy.string(), nullptr, std::make_shared<const base::RandomAccessFile>(std::move(*file))});
    ASSERT_TRUE(bank);
    auto built = make_fluid_synth(*bank, 48000);
    ASSERT_TRUE(built);
    synth = std::move(*built);
  }
  test::LogCapture logs;
  std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 4);
  std::vector<float> left(4800), right(4800);
  for (std::uint8_t program : {0, 40, 73}) {
    synth->channel_message(0xC0, program, 0);
    synth->channel_message(0x90, 60, 100);
    synth->render(left, right);
    synth->channel_message(0x80, 60, 0);
    for (float s : left) ASSERT_TRUE(std::isfinite(s)) << int{program};
  }
  EXPECT_EQ(logs.count("the file ends before the requested range; the MIDI music stops"), 1);
  synth->channel_message(0x90, 60, 100);
  synth->render(left, right);
  EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), static_cast<std::ptrdiff_t>(left.size()));
}

// A song's instruments are read when it is loaded for playing: the bank cut
// short after that leaves them playing, since the output callback's choice of
// them reads nothing more.
TEST(FluidSynth, HeldInstrumentsAreReadBeforeTheSongChoosesThem) {
  if (!std::filesystem::exists(SYSTEM_FONT)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  velk::testing::TempDir dir("velk-held");
  const auto copy = dir / "bank.sf2";
  std::filesystem::copy_file(SYSTEM_FONT, copy);
  auto file = base::RandomAccessFile::open(copy);
  ASSERT_TRUE(file);
  auto bank = parse_soundfont(
      SoundFontBank{nullptr, copy.string(), nullptr, std::make_shared<const base::RandomAccessFile>(std::move(*file))});
  ASSERT_TRUE(bank);
  auto built = make_fluid_synth(*bank, 48000);
  ASSERT_TRUE(built);
  std::unique_ptr<MidiSynth> synth = std::move(*built);
  const MidiInstrument held[] = {{0, 40}, {128, 0}};
  synth->hold_instruments(held);

  test::LogCapture logs;
  std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 4);
  std::vector<float> left(4800), right(4800);
  synth->channel_message(0xC0, 40, 0);
  synth->channel_message(0x90, 60, 100);
  synth->render(left, right);
  EXPECT_LT(std::count(left.begin(), left.end(), 0.0f), static_cast<std::ptrdiff_t>(left.size()));
  EXPECT_EQ(logs.count("the file ends before the requested range; the MIDI music stops"), 0);
}

}  // namespace
}  // namespace velk::audio
