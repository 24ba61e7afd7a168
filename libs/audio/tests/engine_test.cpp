/*
 * Tests the audio engine from the outside: sound effects, music from raw data or a pack, the life
 * of the output stream and the SoundFont search. Engine joins a backend to storage in memory, a
 * fake device and a clock that stands still until a test moves it. Commands go in through the
 * backend, and the results are read from the mixer's fields, the fake's counters and the captured
 * log, so changing the wording of a log message can break a test. Music tests either go offline
 * first, which finishes an opening inside the command, or join the openings before they look.
 */
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "velk/audio/backend.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/output/se_table.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/music_writer.hpp"
#include "velk/testing/pack_writer.hpp"

namespace velk::audio {
namespace {

using testing::Bytes;
using testing::MemoryStorage;

// Writes real archive bytes and opens them again, so the effects are loaded through the archive
// reader.
formats::ContentSource archive_of(const std::vector<testing::GameFile>& files) {
  std::vector<testing::ArchiveMember> members;
  for (const auto& f : files) members.push_back({f.name, f.bytes});
  auto archive = formats::Archive::open(testing::write_archive(members));
  EXPECT_TRUE(archive.has_value());
  return formats::ContentSource(std::move(*archive));
}

// Works on its own copy of the list; a name that is not in it removes nothing.
std::vector<testing::GameFile> without(std::vector<testing::GameFile> files, std::string_view name) {
  std::erase_if(files, [&](const testing::GameFile& f) { return f.name == name; });
  return files;
}

// An engine that never opens a real device.
struct Engine {
  // The clock given to the backend captures this, so an Engine must stay where it was built. The
  // backend is declared last, which makes it the last to be built and the first to be destroyed,
  // while the storage, output and clock it uses still exist.
  explicit Engine(std::shared_ptr<MemoryStorage> s = std::make_shared<MemoryStorage>(), AudioOptions o = {})
      : storage(std::move(s)),
        backend(std::make_unique<AudioBackend>(storage, std::move(o), output.opener(), [this] { return now; })) {}
  std::shared_ptr<MemoryStorage> storage;
  test::FakeOutput output;
  // Moves only when a test adds to it, so waits of seconds are tested without sleeping.
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<AudioBackend> backend;
  Mixer& mixer() { return *backend->mixer(); }
};

// ---- sound effects -----------------------------------------------------------

TEST(SoundEffects, SharedStemsShareOneBufferAndKeepTheirVoices) {
  test::LogCapture logs;
  Engine e;
  e.backend->load_sound_effects(archive_of(testing::audio_game_files()), nullptr);
  Mixer& m = e.mixer();
  ASSERT_EQ(m.voices.size(), output::SE_TABLE.size());
  // Compares pointers, not contents: ids 7, 15 and 22 must hold the very same buffer.
  EXPECT_EQ(m.voices[7].samples, m.voices[15].samples);
  EXPECT_EQ(m.voices[7].samples, m.voices[22].samples);
  EXPECT_NE(m.voices[7].samples, m.voices[8].samples);
  for (const SeVoice& v : m.voices) ASSERT_NE(v.samples, nullptr);
  EXPECT_EQ(logs.count("warn"), 0);

  // Sharing samples must not share the playing state, so starting 7 leaves 15 idle.
  e.backend->command(output::PlaySe{7, 0, 0});
  EXPECT_TRUE(m.voices[7].active);
  EXPECT_FALSE(m.voices[15].active);
}

TEST(SoundEffects, AMissingFileSilencesEveryIdOfItsStemWithOneWarning) {
  test::LogCapture logs;
  Engine e;
  // One file is taken out, which three ids depend on; id 8 uses another file and must still load.
  e.backend->load_sound_effects(archive_of(without(testing::audio_game_files(), "se_tan00.wav")), nullptr);
  Mixer& m = e.mixer();
  for (std::size_t id : {7u, 15u, 22u}) EXPECT_EQ(m.voices[id].samples, nullptr) << id;
  EXPECT_NE(m.voices[8].samples, nullptr);
  EXPECT_EQ(logs.count("se_tan00.wav: "), 1);
  // Playing an id without samples is accepted and starts nothing.
  e.backend->command(output::PlaySe{15, 0, 0});
  EXPECT_FALSE(m.voices[15].active);
}

TEST(SoundEffects, SamplesConvertExactlyAndOtherFormatsAreRefused) {
  // 8-bit mono at 22050 Hz: (u - 128) / 128 on both sides.
  const Bytes u8 = {0, 64, 128, 255};
  // 16-bit stereo: s / 32768; a trailing partial frame is dropped.
  testing::ByteWriter s16;
  // Five values make two stereo frames and half a third one, so 777 must not appear in the result.
  s16.i16(-32768).i16(16384).i16(1).i16(-1).i16(777);
  // 24-bit mono and 32-bit float stereo are refused.
  const Bytes three(6, 0), eight(16, 0);
  // Starts from the full set and replaces five files, so the other effects load as usual beside
  // the refused ones.
  auto files = testing::audio_game_files();
  for (auto& f : files) {
    if (f.name == "se_plst00.wav") f.bytes = testing::write_wav(1, 1, 22050, 8, u8);
    if (f.name == "se_enep00.wav") f.bytes = testing::write_wav(1, 2, 44100, 16, s16.data());
    if (f.name == "se_tan00.wav") f.bytes = testing::write_wav(1, 1, 44100, 24, three);
    if (f.name == "se_tan01.wav") f.bytes = testing::write_wav(3, 2, 44100, 32, eight);
    if (f.name == "se_tan02.wav") f.bytes = testing::bytes_of("RIFF....WAVEjunk");
  }
  test::LogCapture logs;
  Engine e;
  e.backend->load_sound_effects(archive_of(files), nullptr);
  Mixer& m = e.mixer();
  ASSERT_NE(m.voices[0].samples, nullptr);
  EXPECT_EQ(m.voices[0].samples->rate, 22050.0);
  // 0 gives -1, 64 gives -0.5, 128 gives 0 and 255 gives 127/128. The mono value stands on both
  // sides.
  const std::vector<std::array<float, 2>> want8 = {{-1.0f, -1.0f}, {-0.5f, -0.5f}, {0.0f, 0.0f},
                                                    {127.0f / 128.0f, 127.0f / 128.0f}};
  EXPECT_EQ(m.voices[0].samples->frames, want8);
  ASSERT_NE(m.voices[2].samples, nullptr);
  // -32768 / 32768 is -1 and 16384 / 32768 is 0.5; the smallest steps, 1 and -1, must survive as
  // well.
  const std::vector<std::array<float, 2>> want16 = {{-1.0f, 0.5f}, {1.0f / 32768.0f, -1.0f / 32768.0f}};
  EXPECT_EQ(m.voices[2].samples->frames, want16);
  EXPECT_EQ(logs.count("se_tan00.wav: unsupported wav format Int/1/24"), 1);
  EXPECT_EQ(logs.count("se_tan01.wav: unsupported wav format Float/2/32"), 1);
  // Matched by the file name alone, since the rest of the text comes from the decoding library.
  EXPECT_EQ(logs.count("se_tan02.wav: "), 1);
  EXPECT_EQ(m.voices[7].samples, nullptr);
  EXPECT_EQ(m.voices[8].samples, nullptr);

  // The 8-bit effect on a 48 kHz device keeps its pitch: 0.459375 frames a step.
  m.device_rate = 48000.0;
  e.backend->command(output::PlaySe{0, 0, 0});
  std::vector<float> out(2 * 5);
  m.render(out, 2);
  // The positions are 0, 0.459, 0.919, 1.378 and 1.838. The whole part picks the frame, so frame 0
  // sounds three times and frame 1 twice, with no blending between them.
  EXPECT_EQ(out, (std::vector<float>{-1, -1, -1, -1, -1, -1, -0.5f, -0.5f, -0.5f, -0.5f}));
}

TEST(SoundEffects, PanAndVolumeGiveTheGainsAtTheEdges) {
  Engine e;
  e.backend->load_sound_effects(archive_of(testing::audio_game_files()), nullptr);
  Mixer& m = e.mixer();
  const float q = gain_of(-600);
  // Pan lowers only the side it points away from: at 2000 the left gain is 10^(-2000/2000) = 0.1
  // and the right stays 1. At 10000 the far side is exactly 0, while 9999 still follows the
  // formula. Volume multiplies both sides.
  const struct {
    std::int32_t pan, volume;
    float left, right;
  } cases[] = {
      {0, -600, q, q},
      {10000, -600, 0.0f, q},
      {9999, -600, q * std::pow(10.0f, -9999.0f / 2000.0f), q},
      {-10000, -600, q, 0.0f},
      {-9999, -600, q, q * std::pow(10.0f, -9999.0f / 2000.0f)},
      {2000, 0, 0.1f, 1.0f},
      {0, -10000, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // A position other than 0 is needed to show that the command restarts the voice.
    m.voices[3].pos = 17.0;
    e.backend->command(output::PlaySe{3, c.pan, c.volume});
    EXPECT_EQ(m.voices[3].gain_left, c.left) << c.pan << " " << c.volume;
    EXPECT_EQ(m.voices[3].gain_right, c.right) << c.pan << " " << c.volume;
    EXPECT_EQ(m.voices[3].pos, 0.0);  // restarted from its first frame
    EXPECT_TRUE(m.voices[3].active);
  }
  EXPECT_GT(m.voices[3].gain_left + 1.0f, 0.0f);
  // An id without a voice changes nothing.
  e.backend->command(output::PlaySe{46, 0, 0});
  // The largest 64-bit id checks that the bound is applied to the full value before it is used as
  // an index.
  e.backend->command(output::PlaySe{~0ull, 0, 0});
}

TEST(MidiPreload, FilesAreKeyedLowerCaseAndTheResetSongFillsSlot30) {
  testing::PackWriter w;
  // Stored in mixed case on purpose; the lookup below uses lower case.
  w.frame(formats::FrameCodec::Zstd).add("BGM/Stage1.MID", testing::looping_midi(96, 0, 96, 60));
  // "x.mi" lacks the full extension and must be left out of the MIDI files.
  w.add("init.mid", testing::looping_midi(96, 0, 96, 62)).add("x.mi", "no").add(".mid", "dot");
  auto pack = formats::Pack::open(w.finish());
  ASSERT_TRUE(pack.has_value());
  Engine e;
  e.backend->load_sound_effects(formats::ContentSource(std::move(*pack)), nullptr);
  EXPECT_TRUE(e.backend->midi_files().contains("bgm/stage1.mid"));
  EXPECT_TRUE(e.backend->midi_files().contains("init.mid"));
  EXPECT_FALSE(e.backend->midi_files().contains("x.mi"));
  ASSERT_NE(e.backend->midi_slot(30), nullptr);
  // Compares the songs themselves, not the pointers to them.
  EXPECT_EQ(*e.backend->midi_slot(30), *e.backend->midi_files().at("init.mid"));

  // The key is the last path component: a song stored under a folder name
  // does not answer for "bgm/init.mid".
  testing::PackWriter v;
  v.frame(formats::FrameCodec::Zstd).add("bgm/init.mid", testing::looping_midi(96, 0, 96, 60));
  auto foldered = formats::Pack::open(v.finish());
  ASSERT_TRUE(foldered.has_value());
  test::LogCapture logs;
  Engine f;
  f.backend->load_sound_effects(formats::ContentSource(std::move(*foldered)), nullptr);
  // The song is in the pack, but under a folder, so slot 30 stays empty. The warning names the
  // path "bgm/init.mid" all the same.
  EXPECT_EQ(f.backend->midi_slot(30), nullptr);
  EXPECT_EQ(logs.count("midi: bgm/init.mid not in archive"), 1);
}

// ---- music ----------------------------------------------------------------------

std::shared_ptr<MemoryStorage> music_folder(bool with_pack = false) {
  // The raw data is present in both variants, so the tests with a pack can tell a preference for
  // it from a mere lack of choice.
  auto s = std::make_shared<MemoryStorage>();
  const auto index = testing::sample_bgm_index();
  s->files["sorbgm.dat"] = testing::write_bgm_data(index);
  if (with_pack) s->files["sorbgm.pak"] = testing::write_bgm_pack(index);
  return s;
}

// Builds the command from the sample index, so offsets and lengths fit the data that music_folder
// writes. The position is not checked and must be within that index.
output::PlayBgm track(std::size_t t) {
  const auto e = testing::sample_bgm_index()[t];
  return output::PlayBgm{e.name, e.data_offset, e.loop_start, e.length};
}

TEST(Music, OfflineOpeningInstallsTheWholeTrackBeforeReturning) {
  test::LogCapture logs;
  Engine e(music_folder());
  // Has to come before the music command: offline, the opening is complete when command() returns,
  // and the checks below need no join.
  e.backend->set_offline(44100.0);
  e.backend->command(track(1));
  Mixer& m = e.mixer();
  ASSERT_NE(m.bgm, nullptr);
  // 529200 frames are 12 seconds at 44100 Hz, and the loop start of 88200 is 2 seconds in.
  EXPECT_EQ(m.bgm->total, 529200u);
  EXPECT_EQ(m.bgm->decoded, 529200u);
  EXPECT_EQ(m.loop_start, 88200u);
  EXPECT_EQ(logs.count("bgm stage1.wav: first 176400 frames after"), 1);
  EXPECT_EQ(logs.count("bgm stage1.wav: all 529200 frames after"), 1);
  // Reads: 176400 frames, then 262144, then the rest.
  EXPECT_EQ(e.storage->reads, (std::vector<std::string>{"sorbgm.dat", "sorbgm.dat", "sorbgm.dat"}));
  std::vector<float> out(2 * 3);
  m.render(out, 2);
  // Looks at frame 1, whose samples are out[2] and out[3]. The low half of a frame word is the
  // left sample and the high half the right. The halves are compared as unsigned numbers, so this
  // works only for frame words whose halves are below 32768.
  EXPECT_EQ(out[2] * 32768.0f, static_cast<float>(testing::bgm_frame_word(1, 1) & 0xFFFF));
  EXPECT_EQ(out[3] * 32768.0f, static_cast<float>(testing::bgm_frame_word(1, 1) >> 16));
}

TEST(Music, ShortDataIsPaddedWithOneSharedSilentChunk) {
  test::LogCapture logs;
  auto s = music_folder();
  Engine e(s);
  e.backend->set_offline(44100.0);
  // A wrong index length far beyond the data: the padding costs no memory.
  output::PlayBgm t = track(3);
  // The true length is kept for the log check, which expects the decoder to report how far the
  // data really went.
  const std::uint64_t have = t.length;
  // At 4 bytes a frame, 50000000 frames would need 200 MB if the padding were stored.
  t.length = 50'000'000;
  e.backend->command(t);
  Mixer& m = e.mixer();
  ASSERT_NE(m.bgm, nullptr);
  EXPECT_EQ(logs.count(fmt::format("bgm: decoded {} frames, padding to 50000000", have)), 1);
  const std::size_t last = m.bgm->chunk_count - 1;
  // Compared by pointer: the padding chunks must be the one shared object, not merely silent.
  EXPECT_EQ(m.bgm->chunks[last].frames(), silent_chunk());
  EXPECT_EQ(m.bgm->chunks[last - 1].frames(), silent_chunk());
  EXPECT_NE(m.bgm->chunks[0].frames(), silent_chunk());

  // A zero-length track is installed by the report and plays silence.
  t.length = 0;
  e.backend->command(t);
  ASSERT_NE(m.bgm, nullptr);
  EXPECT_EQ(m.bgm->total, 0u);
  EXPECT_EQ(logs.count("bgm velk_02.wav: all 0 frames"), 1);
}

TEST(Music, StopAndEndFreezeAndResumeAtTheRingPosition) {
  Engine e(music_folder());
  e.backend->set_offline(44100.0);
  e.backend->command(track(0));
  Mixer& m = e.mixer();
  // 12000 frames run past ring block 0, which is 11025 frames long, so that block is given new
  // contents before the stop.
  std::vector<float> out(2 * 12000);
  m.render(out, 2);
  e.backend->command(output::StopBgm{});
  EXPECT_TRUE(m.bgm_ended);
  // Stopping sets the ended flag and moves the ring position back to 0.
  EXPECT_EQ(m.bgm_pos, 0.0);
  std::vector<float> one(2);
  m.render(one, 2);
  EXPECT_EQ(one[0], 0.0f);
  // While the flag is set a render is silent and does not advance the position.
  EXPECT_EQ(m.bgm_pos, 0.0);
  // Clearing the flag resumes at ring position 0, which is no longer the start of the track.
  e.backend->command(output::EndBgm{false});
  m.render(one, 2);
  // Ring block 0 was re-pointed to track frame 176400 once the position left it.
  EXPECT_EQ(one[0] * 32768.0f, static_cast<float>(testing::bgm_frame_word(0, 176400) & 0xFFFF));

  e.backend->command(output::SetBgmVolume{-10000});
  // -10000 is exact silence, whereas -9999 still gives a small gain.
  EXPECT_EQ(m.bgm_gain, 0.0f);
  e.backend->command(output::SetBgmVolume{-9999});
  EXPECT_GT(m.bgm_gain, 0.0f);
  e.backend->command(output::UnloadBgm{});
  EXPECT_EQ(m.bgm, nullptr);
  e.backend->command(output::StopBgm{});  // without a track only the flag changes
  EXPECT_TRUE(m.bgm_ended);
}

TEST(Music, OnlyTheSecondOfTwoQuickRequestsIsInstalled) {
  test::LogCapture logs;
  auto s = music_folder();
  // Keeps the first opening busy, so the second request arrives before it can finish.
  s->pending_polls = 30;  // each read takes a while
  Engine e(s);
  e.backend->command(track(0));
  e.backend->command(track(2));
  // Both openings must have ended before the mixer is read, or the result would depend on timing.
  e.backend->join_openings();
  Mixer& m = e.mixer();
  ASSERT_NE(m.bgm, nullptr);
  EXPECT_EQ(m.bgm->total, 352800u);
  EXPECT_EQ(logs.count("bgm velk_01.wav: first"), 0);
  // The replaced opening gave up at 11025 frames, short of the 176400 at which a track is first
  // installed, so it never reached the mixer.
  EXPECT_EQ(logs.count("bgm velk_01.wav: decode stopped at 11025 / 441000 frames (replaced)"), 1);
  EXPECT_EQ(logs.count("bgm boss1.wav: first 176400 frames"), 1);
}

TEST(Music, UnloadDuringAnOpeningInstallsNothing) {
  test::LogCapture logs;
  auto s = music_folder();
  s->pending_polls = 30;
  Engine e(s);
  e.backend->command(track(0));
  e.backend->command(output::UnloadBgm{});
  // Without the join an empty mixer could also mean that the opening had not got that far yet.
  e.backend->join_openings();
  EXPECT_EQ(e.mixer().bgm, nullptr);
  EXPECT_EQ(logs.count("bgm velk_01.wav: decode stopped at"), 1);
}

TEST(Music, ADroppedEngineJoinsItsOpenings) {
  auto s = music_folder();
  s->pending_polls = 1'000'000;  // a read that would take many minutes
  {
    Engine e(s);
    e.backend->command(track(0));
    // Gives the opening's thread time to get into its long read before the engine is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread let go of the storage before the engine was gone.
  EXPECT_EQ(s.use_count(), 1);
}

TEST(Music, APackIsProbedOnceAndPreferred) {
  test::LogCapture logs;
  Engine e(music_folder(true));
  e.backend->set_offline(44100.0);
  e.backend->command(track(3));
  Mixer& m = e.mixer();
  ASSERT_NE(m.bgm, nullptr);
  EXPECT_EQ(m.bgm->total, 264600u);
  EXPECT_EQ(m.bgm->decoded, 264600u);
  EXPECT_EQ(logs.count("sorbgm.dat"), 0);
  EXPECT_EQ(logs.count("bgm velk_02.wav: all 264600 frames"), 1);
  // A real stream of a tone: not silent.
  std::vector<float> out(2 * 2000);
  m.render(out, 2);
  // The pack's audio is checked for loudness rather than sample by sample.
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f);
  for (const std::string& r : e.storage->reads) EXPECT_EQ(r, "sorbgm.pak");

  // A name the pack lacks: no fallback to the raw data.
  e.backend->command(output::PlayBgm{"nothere.wav", 0, 0, 100});
  // The failed request also leaves no track behind: the one installed before it is gone.
  EXPECT_EQ(m.bgm, nullptr);
  EXPECT_EQ(logs.count("bgm nothere.wav: nothere.wav not in sorbgm.pak"), 1);
}

TEST(Music, BrokenPacksFallBackToTheRawDataOnce) {
  // Three kinds of unusable pack: one of another kind, one that ends after its first four bytes
  // and one with an unknown version. The same raw data lies beside each of them.
  const struct {
    const char* what;
    Bytes pack;
    const char* log;
  } cases[] = {
      {"kind 1", testing::sample_pack(), "sorbgm.pak: sorbgm.pak: not a BGM pack; using sorbgm.dat"},
      {"short", testing::bytes_of("VKPK"), "sorbgm.pak: not a VKPK pack; using sorbgm.dat"},
      {"version", testing::wrap_pack({}, {}, 2, 7), "sorbgm.pak: unsupported pack version 7; using sorbgm.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture logs;
    auto s = music_folder();
    s->files["sorbgm.pak"] = c.pack;
    Engine e(s);
    e.backend->set_offline(44100.0);
    e.backend->command(track(3));
    // The second track must not probe the pack again, which the single log line shows, and it must
    // still play from the raw data.
    e.backend->command(track(2));
    EXPECT_EQ(logs.count(c.log), 1);
    ASSERT_NE(e.mixer().bgm, nullptr);
    EXPECT_EQ(e.mixer().bgm->total, 352800u);
  }
}

TEST(Music, AVorbisStreamOfTheWrongShapeIsThatTracksError) {
  test::LogCapture logs;
  auto s = music_folder();
  const std::vector<std::uint32_t> frames(4000, 0x1000'1000u);
  const Bytes mono = testing::vorbis_stream(frames, 1, 22050);
  formats::PackHeader h;
  h.kind = formats::PACK_KIND_BGM;
  h.bgm = formats::BgmPackInfo{};
  // A single frame placed straight after the header; it has the same size stored and unpacked.
  h.frames.push_back({formats::PACK_HEADER_SIZE, mono.size(), mono.size(), formats::FrameCodec::Vorbis});
  formats::PackEntry entry;
  entry.name = "mono.wav";
  // 4000 * 4 + 8 = 16008 bytes, against 16000 from the command's 4000 frames. The mismatch is
  // logged and the opening goes on, since the error about the stream's shape follows.
  entry.length = 4000 * 4 + 8;
  h.entries.push_back(entry);
  s->files["sorbgm.pak"] = testing::wrap_pack(mono, testing::encode_manifest(h), formats::PACK_KIND_BGM);
  Engine e(s);
  e.backend->set_offline(44100.0);
  // The upper-case name still finds the entry "mono.wav"; otherwise the error would be about the
  // name and not about the stream.
  e.backend->command(output::PlayBgm{"MONO.WAV", 0, 0, 4000});
  EXPECT_EQ(e.mixer().bgm, nullptr);
  EXPECT_EQ(logs.count("sorbgm.pak MONO.WAV: 16008 PCM bytes, sorbgm.fmt loop_end·4 = 16000"), 1);
  EXPECT_EQ(logs.count("bgm MONO.WAV: Vorbis stream is 1 ch / 22050 Hz, not 2 / 44100"), 1);
}

// Serves a file as pieces at given offsets, so that a pack can claim a huge
// frame without the test holding its bytes.
class SparseStorage final : public formats::GameStorage {
 public:
  // Keyed by the exact start of a read. A read that starts anywhere else gets empty bytes, and the
  // length asked for is ignored.
  std::map<std::uint64_t, Bytes> pieces;  // of "sorbgm.pak"
  std::vector<formats::ByteRange> reads;
  std::vector<std::string> list() override { return {"sorbgm.pak"}; }
  std::unique_ptr<formats::StorageRead> read(std::string_view, std::optional<formats::ByteRange> range) override {
    // Is ready at the first poll and moves its result out, so it is meant to be polled once.
    struct Done final : formats::StorageRead {
      formats::StorageResult r;
      std::optional<formats::StorageResult> poll() override { return std::move(r); }
    };
    auto done = std::make_unique<Done>();
    // Recorded whether or not there is a piece, so the count shows each attempt; a read of the
    // whole file appears as an empty range.
    reads.push_back(range.value_or(formats::ByteRange{}));
    const auto it = range ? pieces.find(range->offset) : pieces.end();
    done->r = it == pieces.end() ? Bytes{} : it->second;
    return done;
  }
};

TEST(Music, AMusicFrameAboveThePackCapIsThatTracksError) {
  test::LogCapture logs;
  formats::PackHeader h;
  h.kind = formats::PACK_KIND_BGM;
  h.bgm = formats::BgmPackInfo{};
  // One byte over the limit, the smallest size that must be refused.
  const std::uint64_t huge = formats::port_choices::PACK_FRAME_RAW_MAX + 1;
  h.frames.push_back({formats::PACK_HEADER_SIZE, huge, huge, formats::FrameCodec::Vorbis});
  formats::PackEntry entry;
  entry.name = "big.wav";
  entry.length = 400;
  h.entries.push_back(entry);
  const Bytes manifest = testing::encode_manifest(h);
  // The manifest lies where it would be if the huge frame were really there, so the header and the
  // frame's range agree.
  const std::uint64_t manifest_at = formats::PACK_HEADER_SIZE + huge;
  testing::ByteWriter head;
  // The header is written by hand: magic, version, kind and manifest size here, then the
  // manifest's offset and the first 8 bytes of its SHA-256.
  head.str("VKPK").u32(1).u32(formats::PACK_KIND_BGM).u32(static_cast<std::uint32_t>(manifest.size()));
  const formats::Sha256 digest = formats::sha256(manifest);
  head.u64(manifest_at).bytes(std::span(digest).first(8));
  auto s = std::make_shared<SparseStorage>();
  s->pieces[0] = head.take();
  s->pieces[manifest_at] = manifest;
  // The opener may be empty because an offline engine never opens a stream.
  AudioBackend engine(s, AudioOptions{}, OpenOutputStream{});
  engine.set_offline(44100.0);
  engine.command(output::PlayBgm{"big.wav", 0, 0, 100});
  EXPECT_EQ(engine.mixer()->bgm, nullptr);
  EXPECT_EQ(logs.count(fmt::format("bgm big.wav: music frame of {} bytes exceeds the limit of {} bytes", huge,
                                   formats::port_choices::PACK_FRAME_RAW_MAX)),
            1);
  // Nothing beyond the header and the manifest was read.
  EXPECT_EQ(s->reads.size(), 2u);
}

// The raw music data that stops reading after a number of good reads.
class FailingStorage final : public formats::GameStorage {
 public:
  FailingStorage(std::shared_ptr<MemoryStorage> inner, int good) : inner_(std::move(inner)), good_(good) {}
  std::vector<std::string> list() override { return inner_->list(); }
  std::unique_ptr<formats::StorageRead> read(std::string_view name, std::optional<formats::ByteRange> range) override {
    // Counts down once for each read. After the good ones the request goes to a name that does not
    // exist, so the error is the storage's own and not one made up here.
    if (good_-- > 0) return inner_->read(name, range);
    return inner_->read("disk.gone", range);
  }

 private:
  std::shared_ptr<MemoryStorage> inner_;
  int good_;
};

TEST(Music, AFailedReadEndsTheRunKeepingWhatWasDecoded) {
  test::LogCapture logs;
  // Failing at the first read: never installed.
  AudioBackend early(std::make_shared<FailingStorage>(music_folder(), 0), AudioOptions{}, OpenOutputStream{});
  early.set_offline(44100.0);
  early.command(track(1));
  EXPECT_EQ(early.mixer()->bgm, nullptr);
  EXPECT_EQ(logs.count("bgm stage1.wav: cannot open disk.gone: No such file or directory"), 1);

  // Failing at the second: the first 176400 frames play, the rest is an underrun.
  AudioBackend late(std::make_shared<FailingStorage>(music_folder(), 1), AudioOptions{}, OpenOutputStream{});
  late.set_offline(44100.0);
  late.command(track(1));
  Mixer& m = *late.mixer();
  ASSERT_NE(m.bgm, nullptr);
  EXPECT_EQ(m.bgm->decoded, 176400u);
  m.ring[1] = 176400;  // point a ring block past the decoded frames
  // One frame more than ring block 0 holds: index 11024 is its last frame and 11025 the first of
  // block 1, which now points at data that was never decoded.
  std::vector<float> out(2 * 11026);
  m.render(out, 2);
  EXPECT_EQ(out[2 * 11024] * 32768.0f, static_cast<float>(testing::bgm_frame_word(1, 11024) & 0xFFFF));
  EXPECT_EQ(out[2 * 11025], 0.0f);
  EXPECT_TRUE(m.bgm->underrun.load());
}

// ---- output stream, hold and reopening -------------------------------------------

TEST(OutputStream, TheConfigurationPrefersStereoAt44100) {
  // In the first case the third entry wins: the first cannot do 44100 Hz and the second has six
  // channels. Without stereo at 44100 Hz the single configuration is taken at its highest rate, so
  // the six-channel one runs at 48000 although its range holds 44100.
  const struct {
    std::vector<OutputConfig> configs;
    std::uint16_t channels;
    std::uint32_t rate;
  } cases[] = {
      {{{2, 48000, 48000}, {6, 44100, 48000}, {2, 8000, 96000}}, 2, 44100},
      {{{6, 8000, 48000}}, 6, 48000},
      {{{1, 8000, 44100}}, 1, 44100},
      {{{1, 8000, 22050}}, 1, 22050},
  };
  for (const auto& c : cases) {
    Engine e;
    e.output.state->configs = c.configs;
    e.backend->ensure_stream();
    EXPECT_EQ(e.output.state->last.channels, c.channels);
    EXPECT_EQ(e.output.state->last.rate, c.rate);
    // The rate that was opened must also reach the mixer, which sets its pitch by it, and the
    // statistics.
    EXPECT_EQ(e.mixer().device_rate, c.rate);
    EXPECT_EQ(e.backend->stats().rate.load(), c.rate);
  }
}

TEST(OutputStream, OpeningLogsTheStreamAndCountsCallbacks) {
  test::LogCapture logs;
  AudioOptions o;
  o.buffer_frames = 256;
  Engine e(std::make_shared<MemoryStorage>(), o);
  e.backend->ensure_stream();
  EXPECT_TRUE(e.backend->is_started());
  EXPECT_EQ(e.output.state->last.buffer_frames, 256u);
  // 512 is the period the fake stream reports, and 512 / 44100 s is 11.6 ms.
  EXPECT_EQ(logs.count("audio: stream 44100 Hz × 2, buffer Fixed(256), callback / burst 512 frames = 11.6 ms"), 1);
  // Filled with ones so that the zeros afterwards prove the callback wrote the buffer.
  std::vector<float> buf(2 * 300, 1.0f), small(2 * 100);
  e.output.state->data(buf);
  e.output.state->data(small);
  EXPECT_EQ(buf, std::vector<float>(600, 0.0f));
  EXPECT_EQ(e.backend->stats().callbacks.load(), 2u);
  // Counted in frames, not samples: 300 + 100 = 400, with 300 the largest single callback.
  EXPECT_EQ(e.backend->stats().frames.load(), 400u);
  EXPECT_EQ(e.backend->stats().max_frames.load(), 300u);

  Engine d;
  d.backend->ensure_stream();
  // An unset buffer size is passed on as unset, so the choice is left to the device.
  EXPECT_FALSE(d.output.state->last.buffer_frames.has_value());
  EXPECT_EQ(logs.count("buffer Default"), 1);
  // Once started, ensure_stream does nothing more.
  d.backend->ensure_stream();
  EXPECT_EQ(d.output.state->opens, 1);
}

TEST(OutputStream, AFailedFirstOpenIsRetriedOnlyByEnsureStream) {
  test::LogCapture logs;
  Engine e;
  e.output.state->fail_open = true;
  e.backend->ensure_stream();
  EXPECT_FALSE(e.backend->is_started());
  // The log joins the error with its cause, which are the two texts given by the fake.
  EXPECT_EQ(logs.count("audio disabled: no device: the fake has none"), 1);
  e.backend->command(output::PlaySe{0, 0, 0});
  // Longer than the one-second wait for a lost stream. It shows that commands do not retry an
  // output that never started.
  e.now += std::chrono::seconds(5);
  e.backend->command(output::PlaySe{0, 0, 0});
  EXPECT_EQ(e.output.state->opens, 1);
  e.output.state->fail_open = false;
  e.backend->ensure_stream();
  EXPECT_TRUE(e.backend->is_started());
  EXPECT_EQ(e.output.state->opens, 2);

  // No configuration at all.
  Engine n;
  n.output.state->configs.clear();
  n.backend->ensure_stream();
  EXPECT_EQ(logs.count("audio disabled: No supported configuration"), 1);
  // Held before the first open: nothing opens.
  Engine h;
  h.backend->set_hold(1);
  h.backend->ensure_stream();
  // The count is of attempts, so 0 means that the device was not even tried.
  EXPECT_EQ(h.output.state->opens, 0);
}

TEST(OutputStream, ErrorReportsByKind) {
  test::LogCapture logs;
  Engine e;
  e.backend->ensure_stream();
  // A reference to the fake's current callback: each reopening replaces it, so the loop below
  // reports to the newest stream.
  auto& report = e.output.state->error;
  report({StreamErrorKind::Xrun, "xrun"});
  report({StreamErrorKind::Xrun, "xrun"});
  report({StreamErrorKind::RealtimeRefused, "no real-time priority"});
  report({StreamErrorKind::Other, "hiccup"});
  EXPECT_EQ(e.backend->stats().xruns.load(), 2u);
  // Xruns are counted and not logged, although their report carries a text.
  EXPECT_EQ(logs.count("xrun"), 0);
  EXPECT_EQ(logs.count("audio: no real-time priority"), 1);
  EXPECT_EQ(logs.count("audio error: hiccup"), 1);
  e.backend->command(output::StopBgm{});
  EXPECT_EQ(e.output.state->opens, 1);  // not lost
  // These three kinds mark the stream as lost, and the next command reopens it.
  for (StreamErrorKind k : {StreamErrorKind::DeviceLost, StreamErrorKind::HostLost, StreamErrorKind::ConfigInvalid}) {
    report({k, "gone"});
    // Passes the one-second limit, which would otherwise hold back the later reopenings.
    e.now += std::chrono::seconds(2);
    const int before = e.output.state->opens;
    e.backend->command(output::StopBgm{});
    EXPECT_EQ(e.output.state->opens, before + 1);
  }
  EXPECT_EQ(logs.count("audio error: gone"), 3);
}

TEST(OutputStream, ALostStreamIsReopenedAtMostOnceASecond) {
  test::LogCapture logs;
  Engine e;
  e.backend->ensure_stream();
  // The fake reports this from check(), so the loss comes to light during the next command.
  e.output.state->stopped = true;  // the device stopped on its own
  e.output.state->fail_open = true;
  e.backend->command(output::StopBgm{});
  EXPECT_EQ(logs.count("audio error: device stopped"), 1);
  EXPECT_EQ(logs.count("audio: stream lost while playing; reopening"), 1);
  // The first attempt after a loss is made at once; it fails here, and the wait counts from it.
  EXPECT_EQ(e.output.state->opens, 2);
  EXPECT_FALSE(e.backend->has_stream());
  // The engine stays started without a stream, which sets a lost output apart from one that never
  // opened.
  EXPECT_TRUE(e.backend->is_started());
  e.now += std::chrono::milliseconds(999);
  e.backend->command(output::StopBgm{});
  EXPECT_EQ(e.output.state->opens, 2);
  // 999 + 1 ms make exactly one second, and at that point the next attempt is allowed.
  e.now += std::chrono::milliseconds(1);
  e.output.state->fail_open = false;
  e.backend->command(output::StopBgm{});
  EXPECT_EQ(e.output.state->opens, 3);
  EXPECT_TRUE(e.backend->has_stream());
  // One line for each attempt; the command inside the wait logged none.
  EXPECT_EQ(logs.count("audio: stream lost while playing; reopening"), 2);
}

TEST(OutputStream, HoldTransitionsAndTheirLogLines) {
  test::LogCapture logs;
  Engine e;
  e.backend->ensure_stream();
  e.backend->set_hold(1);
  // Setting the same hold again must neither change nor log anything.
  e.backend->set_hold(1);
  EXPECT_EQ(logs.count("audio: held (stream open)"), 1);
  EXPECT_TRUE(e.mixer().held);
  e.backend->set_hold(0);
  EXPECT_EQ(logs.count("audio: released (stream open)"), 1);

  // Hold 2 while held: released, then closed once, with the statistics once.
  logs.clear();
  e.backend->set_hold(1);
  // Going from 1 to 2 first ends the hold and then closes the stream, hence one line of each.
  e.backend->set_hold(2);
  e.backend->set_hold(2);
  EXPECT_EQ(logs.count("audio: released (stream open)"), 1);
  // No callback has run yet, and the averages must come out as 0 rather than divide by zero.
  EXPECT_EQ(logs.count("audio: paused (0 callbacks, avg 0 / max 0 frames = 0.0 / 0.0 ms, 0 xruns)"), 1);
  EXPECT_FALSE(e.backend->has_stream());
  EXPECT_EQ(e.output.state->live, 0);
  // Closed: commands and ensure_stream do not reopen.
  e.now += std::chrono::seconds(10);
  e.backend->command(output::StopBgm{});
  e.backend->ensure_stream();
  EXPECT_EQ(e.output.state->opens, 1);

  // Hold 1 after 2 reopens at once and stays silent.
  e.backend->set_hold(1);
  EXPECT_EQ(e.output.state->opens, 2);
  EXPECT_EQ(logs.count("audio: resumed (stream open)"), 1);
  EXPECT_TRUE(e.mixer().held);
  // 8 samples are 4 stereo frames, which count in the statistics at the end of this test.
  std::vector<float> buf(8, 1.0f);
  e.output.state->data(buf);
  EXPECT_EQ(buf, std::vector<float>(8, 0.0f));
  EXPECT_EQ(logs.count("audio: paused (0 callbacks"), 1);

  // Releasing the hold on a lost stream reopens at once, without waiting a second.
  e.output.state->error({StreamErrorKind::DeviceLost, "gone"});
  e.backend->set_hold(0);
  EXPECT_EQ(logs.count("audio: stream lost while held; reopening"), 1);
  EXPECT_EQ(e.output.state->opens, 3);
  EXPECT_EQ(e.output.state->live, 1);

  // A device that stopped on its own while held is noticed at the release too.
  e.backend->set_hold(1);
  // Here no error is reported beforehand: the release itself has to check the device.
  e.output.state->stopped = true;
  e.backend->set_hold(0);
  EXPECT_EQ(logs.count("audio: stream lost while held; reopening"), 2);
  EXPECT_EQ(e.output.state->opens, 4);

  // Statistics after callbacks; the counters are never reset (4 + 441 + 882 frames).
  logs.clear();
  std::vector<float> a(2 * 441), b(2 * 882);
  e.output.state->data(a);
  e.output.state->data(b);
  e.backend->set_hold(2);
  // 4 + 441 + 882 = 1327 frames in 3 callbacks average 442, which is 10.0 ms at 44100 Hz; 882
  // frames are 20.0 ms.
  EXPECT_EQ(logs.count("audio: paused (3 callbacks, avg 442 / max 882 frames = 10.0 / 20.0 ms, 0 xruns)"), 1);
}

TEST(OutputStream, OfflineEnginesNeverOpenADevice) {
  Engine e;
  e.backend->set_offline(48000.0);
  EXPECT_TRUE(e.backend->is_started());
  EXPECT_EQ(e.mixer().device_rate, 48000.0);
  e.backend->ensure_stream();
  e.backend->command(output::StopBgm{});
  // Closing and releasing would reopen a live output, but an offline engine must not touch the
  // device even then.
  e.backend->set_hold(2);
  e.backend->set_hold(0);
  EXPECT_EQ(e.output.state->opens, 0);
}

// ---- SoundFont search ---------------------------------------------------------------

void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

TEST(SoundFontSearch, FoldersAndNamesInTheirOrder) {
  testing::TempDir root;
  const auto dir = [&](const char* name) {
    const auto p = root.path() / name;
    std::filesystem::create_directories(p);
    return p;
  };
  const auto both = dir("both"), sorted = dir("sorted"), any = dir("any"), later = dir("later"), fake = dir("fake"),
             empty = dir("empty");
  touch(both / "GeneralUser.sf2");
  // Created second, yet it must be found first: the name "default.sf2" goes before other names in
  // its folder.
  touch(both / "default.sf2");
  touch(sorted / "b.sf2");
  touch(sorted / "a.SF2");
  touch(sorted / "Z.sf2");
  touch(sorted / "sf2");
  // Would sort ahead of "Z.sf2" if a bare extension counted as a file name.
  touch(sorted / ".sf2");
  touch(any / "zz.sf2");
  touch(later / "default.sf2");
  // A folder with a fitting name, to show that the search goes by the name alone.
  std::filesystem::create_directories(fake / "x.sf2");

  auto found = [](std::vector<std::filesystem::path> dirs, std::optional<std::filesystem::path> setting = {}) {
    AudioOptions o;
    o.soundfont_dirs = std::move(dirs);
    o.soundfont = std::move(setting);
    return find_soundfont(o);
  };
  EXPECT_EQ(found({both}).path, both / "default.sf2");
  // Upper case sorts before lower case, so "Z.sf2" comes ahead of "a.SF2" and "b.sf2".
  EXPECT_EQ(found({sorted}).path, sorted / "Z.sf2");
  // Empty and nonexistent folders are passed over. A file of any name in an earlier folder beats
  // "default.sf2" in a later one.
  EXPECT_EQ(found({empty, root.path() / "missing", any, later}).path, any / "zz.sf2");
  // The search settles on the folder "x.sf2" and does not go on to the real file; loading then
  // reports that no SoundFont was found, as the second case below expects.
  EXPECT_EQ(found({fake, later}).path, fake / "x.sf2");
  EXPECT_FALSE(found({}).path.has_value());
  const auto setting = found({both}, root.path() / "nope.sf2");
  EXPECT_EQ(setting.path, root.path() / "nope.sf2");
  // A path from the settings is taken without checking that it exists. The flag lets the later
  // message name that path instead of saying that none was found.
  EXPECT_TRUE(setting.from_setting);

  test::LogCapture logs;
  const struct {
    std::vector<std::filesystem::path> dirs;
    std::optional<std::filesystem::path> setting;
    const char* log;
  } cases[] = {
      {{}, {}, "midi: no SoundFont found (set soundfont / VELK_SOUNDFONT); music mode MIDI plays the WAV tracks"},
      {{fake, later}, {}, "midi: no SoundFont found"},
      {{later}, root.path() / "nope.sf2", "not found; music mode MIDI plays the WAV tracks"},
      {{both}, {}, "default.sf2: not a SoundFont the synthesizer can read; music mode MIDI plays the WAV tracks"},
  };
  for (const auto& c : cases) {
    // The capture spans the whole loop, so lines of the case before would be counted again.
    logs.clear();
    AudioOptions o;
    o.soundfont_dirs = c.dirs;
    o.soundfont = c.setting;
    Engine e(std::make_shared<MemoryStorage>(), o);
    EXPECT_FALSE(e.backend->init_midi()) << c.log;
    EXPECT_EQ(logs.count(c.log), 1) << c.log;
    EXPECT_EQ(e.mixer().soundfont_bank, nullptr);
  }
}

// A check made ahead stands for the engine's own only when it searched the
// same way: a search changed since (the launcher's settings) checks anew.
TEST(SoundFontSearch, ACheckMadeAheadIsTakenOnlyForTheSameSearch) {
  testing::TempDir root;
  touch(root.path() / "default.sf2");
  AudioOptions found;
  found.soundfont_dirs = {root.path()};
  // Differs from the first search in the setting alone, which must be enough to reject a check
  // made for the other.
  AudioOptions chosen = found;
  chosen.soundfont = root.path() / "nope.sf2";
  const char* unreadable = "default.sf2: not a SoundFont the synthesizer can read; music mode MIDI plays the WAV tracks";
  const char* missing = "nope.sf2 not found; music mode MIDI plays the WAV tracks";

  auto ahead = SoundFontAhead::start(found);
  auto check = ahead.take(found);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->choice.path, root.path() / "default.sf2");
  // The outer value says that reading a bank was tried; the inner one is empty because the file
  // holds just the letter "x".
  ASSERT_TRUE(check->bank.has_value());
  EXPECT_FALSE(check->bank->has_value());
  // A check can be taken once; a second request gets nothing.
  EXPECT_FALSE(ahead.take(found).has_value());
  EXPECT_FALSE(SoundFontAhead::start(found).take(chosen).has_value());

  test::LogCapture logs;
  for (const AudioOptions& options : {found, chosen}) {
    logs.clear();
    Engine e(std::make_shared<MemoryStorage>(), options);
    // The check is always the one for the first search. With the other options the engine must
    // drop it and search again, which the log shows by naming "nope.sf2" instead of the unreadable
    // file.
    e.backend->give_soundfont_check(SoundFontAhead::start(found));
    EXPECT_FALSE(e.backend->init_midi());
    const bool same = options.soundfont == found.soundfont;
    EXPECT_EQ(logs.count(unreadable), same ? 1 : 0);
    EXPECT_EQ(logs.count(missing), same ? 0 : 1);
  }
}

}  // namespace
}  // namespace velk::audio
