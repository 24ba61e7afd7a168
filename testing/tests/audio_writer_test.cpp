/*
 * Checks generated audio in two ways: sox, run through the shell, reads the WAV and Vorbis files
 * from a temporary folder, and the music data is checked byte by byte in memory. The sox test is
 * skipped where the program is absent; the music test needs no outside tool.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "velk/testing/audio_writer.hpp"
#include "velk/testing/music_writer.hpp"

namespace velk::testing {
namespace {

// What `sox --i` says about a file, one field a call ("-r", "-c", "-s", "-t").
std::string sox_info(const std::filesystem::path& file, const char* field) {
  // Error output is dropped, so a file sox cannot read gives an empty string, which equals none of
  // the expected values.
  const std::string cmd = std::string("sox --i ") + field + " '" + file.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(AudioFixtures, SoxReadsTheEffectsAndTheVorbisStreams) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const struct {
    const char* name;
    Bytes bytes;
    const char* rate;
    const char* channels;
    // Counted per channel: the stereo WAV reports 4800, not 9600.
    const char* samples;
  } cases[] = {
      {"mono8.wav", tone_wav(440, 22050, 8, 1, 2205), "22050", "1", "2205"},
      {"stereo16.wav", tone_wav(660, 48000, 16, 2, 4800), "48000", "2", "4800"},
      {"stream.ogg", vorbis_stream(std::vector<std::uint32_t>(44100, 0x2000'2000u)), "44100", "2", "44100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.path() / c.name, c.bytes);
    EXPECT_EQ(sox_info(dir.path() / c.name, "-r"), c.rate);
    EXPECT_EQ(sox_info(dir.path() / c.name, "-c"), c.channels);
    EXPECT_EQ(sox_info(dir.path() / c.name, "-s"), c.samples);
  }
  // Every effect of the synthetic game data is a WAV file sox can read.
  for (const GameFile& f : audio_game_files()) {
    if (!f.name.ends_with(".wav")) continue;
    write_file(dir.path() / f.name, f.bytes);
    EXPECT_EQ(sox_info(dir.path() / f.name, "-t"), "wav") << f.name;
  }
}

TEST(AudioFixtures, MusicDataFramesEncodeTheirNumbers) {
  const auto index = sample_bgm_index();
  const Bytes data = write_bgm_data(index);
  const auto& e = index[1];
  ASSERT_EQ(data.size(), index.back().data_offset + 4 * index.back().length);
  const auto at = static_cast<std::size_t>(e.data_offset + 4 * 40000);
  // Little-endian; the top byte is widened first because shifting a promoted int by 24 could reach
  // its sign bit.
  const std::uint32_t w = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
  EXPECT_EQ(w, bgm_frame_word(1, 40000));
  // 40000 is 0x9C40: 0x40 sits in the low byte of the left sample, 0x9C in that of the right.
  EXPECT_EQ(w & 0xFF, 40000u & 0xFF);
  EXPECT_EQ(w >> 16 & 0xFF, 40000u >> 8 & 0xFF);
  EXPECT_LT(w & 0xFFFF, 0x8000u);
  EXPECT_EQ(w >> 8 & 0xFF, w >> 24);
}

}  // namespace
}  // namespace velk::testing
