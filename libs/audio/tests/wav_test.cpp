// The sound-effect decoder: the frames it gives and the buffer that holds them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "velk/audio/wav.hpp"
#include "velk/testing/audio_writer.hpp"

namespace velk::audio {
namespace {

// Each case's file, the frames it holds, and the first frame's left and right.
struct WavCase {
  const char* what;
  testing::Bytes file;
  std::size_t frames;
  std::array<float, 2> first;
};

// Frames come out at the count the file holds, in a buffer no larger: one
// sized by the header's count alone would keep room for frames a header
// claims and the file lacks, and one grown frame by frame keeps up to half
// again as much unused.
TEST(DecodeWav, FramesComeOutInABufferOfTheirOwnSize) {
  std::vector<std::uint8_t> s16;
  for (int i = 0; i < 5000; ++i) {
    const auto left = static_cast<std::uint16_t>(static_cast<std::int16_t>(i - 2500));
    const auto right = static_cast<std::uint16_t>(static_cast<std::int16_t>(2500 - i));
    s16.insert(s16.end(), {static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(left >> 8),
                           static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(right >> 8)});
  }
  const std::vector<std::uint8_t> u8(3001, 0xC0);
  testing::Bytes cut = testing::write_wav(1, 2, 44100, 16, s16);
  cut.resize(cut.size() - 4 * 1000);  // the data chunk claims 1,000 frames more than follow
  const WavCase cases[] = {
      {"stereo 16-bit", testing::write_wav(1, 2, 44100, 16, s16), 5000, {-2500.0f / 32768.0f, 2500.0f / 32768.0f}},
      {"mono 8-bit", testing::write_wav(1, 1, 22050, 8, u8), 3001, {0.5f, 0.5f}},
      {"cut short", cut, 4000, {-2500.0f / 32768.0f, 2500.0f / 32768.0f}},
  };
  for (const WavCase& c : cases) {
    auto decoded = decode_wav(c.file);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(decoded->frames.size(), c.frames) << c.what;
    EXPECT_EQ(decoded->frames.capacity(), decoded->frames.size()) << c.what;
    ASSERT_FALSE(decoded->frames.empty()) << c.what;
    EXPECT_EQ(decoded->frames.front(), c.first) << c.what;
  }
}

}  // namespace
}  // namespace velk::audio
