/*
 * Drives AudioBackend through a real SDL audio stream, chosen by environment variables. One test
 * sends an effect to SDL's disk driver and compares the raw file with the expected samples; the
 * other names a driver that does not exist and checks that commands still reach the mixer. The
 * variables must be set before ensure_stream() opens the device.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "velk/audio/backend.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/memory_storage.hpp"

namespace velk::audio {
namespace {

// Builds an archive holding a single mono 16-bit sound at a constant level; 8192 plays as 8192 /
// 32768 = 0.25.
formats::ContentSource one_effect(std::int16_t level, std::uint32_t frames) {
  testing::ByteWriter w;
  for (std::uint32_t i = 0; i < frames; ++i) w.i16(level);
  std::vector<testing::ArchiveMember> members = {{"se_plst00.wav", testing::write_wav(1, 1, 44100, 16, w.data())}};
  return formats::ContentSource(std::move(*formats::Archive::open(testing::write_archive(members))));
}

TEST(SdlOutput, TheDiskDriverWritesAPlayedEffect) {
  testing::TempDir dir;
  const auto file = dir.path() / "out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  {
    // The inner scope destroys the engine before the file is read back.
    test::LogCapture logs;
    AudioBackend engine(std::make_shared<testing::MemoryStorage>(), AudioOptions{});
    engine.load_sound_effects(one_effect(8192, 4410), nullptr);
    // The effect is started before the stream exists, so it is waiting when the device makes its
    // first callback.
    engine.command(output::PlaySe{0, 0, 0});
    engine.ensure_stream();
    ASSERT_TRUE(engine.is_started()) << (logs.lines().empty() ? "" : logs.lines().back());
    EXPECT_EQ(logs.count("audio: stream 44100 Hz × 2"), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 8192 frames cover the whole effect of 4410 and some silence after it. The deadline keeps a
    // stalled device from hanging the test.
    while (engine.stats().frames.load() < 8192 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.set_hold(2);
    EXPECT_FALSE(engine.has_stream());
  }
  unsetenv("SDL_AUDIODRIVER");
  const testing::Bytes raw = testing::read_file(file);
  std::vector<float> samples(raw.size() / 4);
  std::memcpy(samples.data(), raw.data(), samples.size() * 4);
  // SDL's device thread may write a buffer of silence or more while the device
  // is still paused after opening (seen on a loaded machine); the stream's
  // output starts at the first sound. Then the effect's 4410 frames of 0.25 on
  // both sides, then silence.
  std::size_t first = 0;
  while (first < samples.size() && samples[first] == 0.0f) ++first;
  ASSERT_EQ(first % 2, 0u) << "a frame cut in two";
  // The strict comparison guarantees that one sample exists after the effect, which the last check
  // reads.
  ASSERT_GT(samples.size(), first + 2 * 4410);
  for (std::size_t i = 0; i < 2 * 4410; ++i) ASSERT_EQ(samples[first + i], 0.25f) << i;
  EXPECT_EQ(samples[first + 2 * 4410], 0.0f);
}

TEST(SdlOutput, WithoutADeviceTheEngineSaysSoOnceAndTakesCommands) {
  setenv("SDL_AUDIODRIVER", "velk-no-such-driver", 1);
  test::LogCapture logs;
  AudioBackend engine(std::make_shared<testing::MemoryStorage>(), AudioOptions{});
  engine.ensure_stream();
  // Repeated commands must not log the failure again.
  for (int i = 0; i < 100; ++i) engine.command(output::SetBgmVolume{-100});
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(engine.is_started());
  EXPECT_EQ(logs.count("audio disabled: "), 1);
  // The volume reaches the mixer although no stream was opened.
  EXPECT_EQ(engine.mixer()->bgm_gain, gain_of(-100));
}

}  // namespace
}  // namespace velk::audio
