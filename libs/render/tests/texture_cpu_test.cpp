// The CPU halves of the texture primitives and of read-back.
#include <gtest/gtest.h>

#include <random>

#include "velk/render/packed_pixels.hpp"
#include "velk/render/readback.hpp"
#include "velk/render/texture.hpp"

namespace velk::render {
namespace {

// Packed pixels give back exactly what they were made from, whatever the
// compressor makes of them; a transparent sheet costs next to nothing, and
// bytes that do not compress are kept at their own size, not more.
TEST(PackedPixels, UnpackGivesBackTheBytesAndPacksOnlyWhereItPays) {
  std::vector<std::uint8_t> sprite(128 * 128 * 4, 0);  // a few opaque cells on a clear sheet
  for (std::size_t y = 16; y < 48; ++y)
    for (std::size_t x = 16; x < 80; ++x) {
      const std::size_t i = (y * 128 + x) * 4;
      sprite[i] = static_cast<std::uint8_t>(x * 3), sprite[i + 1] = static_cast<std::uint8_t>(y * 5);
      sprite[i + 2] = static_cast<std::uint8_t>(x ^ y), sprite[i + 3] = 255;
    }
  std::vector<std::uint8_t> noise(4096);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  // Packed larger than one of the packer's output blocks: noise in the top half.
  std::vector<std::uint8_t> half_noise(256 * 256 * 4, 0);
  for (std::size_t i = 0; i < half_noise.size() / 2; ++i) half_noise[i] = static_cast<std::uint8_t>(rng());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t most_packed;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one texel", {1, 2, 3, 4}, 4},
      {"clear 256x256", std::vector<std::uint8_t>(256 * 256 * 4, 0), 256 * 256 * 4 / 100},
      {"sprite sheet", sprite, sprite.size() / 4},
      {"noise", noise, noise.size()},
      {"half noise 256x256", half_noise, half_noise.size() * 6 / 10},
  };
  for (const Case& c : cases) {
    const PackedPixels packed(c.bytes);
    EXPECT_EQ(packed.size(), c.bytes.size()) << c.name;
    EXPECT_LE(packed.packed_size(), c.most_packed) << c.name;
    EXPECT_EQ(packed.unpack(), c.bytes) << c.name;
  }
}

// The packer thread packs shared bytes after the fact: read back at once,
// while many others wait for it and once packed, they are the same bytes,
// and a texture dropped before its turn is simply skipped.
TEST(PackedPixels, SharedBytesReadBackTheSameBeforeAndAfterTheyArePacked) {
  std::vector<PackedPixels> sheets;
  std::vector<std::vector<std::uint8_t>> given;
  for (std::uint8_t k = 0; k < 40; ++k) {
    std::vector<std::uint8_t> bytes(64 * 64 * 4, 0);
    for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<std::uint8_t>(k + i);
    given.push_back(bytes);
    sheets.emplace_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    if (k % 3 == 0) (void)PackedPixels(given.back());  // dropped at once
    EXPECT_EQ(sheets.back().unpack(), given.back()) << int{k};
  }
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    EXPECT_LT(sheets[k].packed_size(), given[k].size() / 4) << k;
    EXPECT_EQ(sheets[k].size(), given[k].size()) << k;
    EXPECT_EQ(sheets[k].unpack(), given[k]) << k;
  }
  const PackedPixels none(std::shared_ptr<const std::vector<std::uint8_t>>{});
  EXPECT_EQ(none.size(), 0u);
  EXPECT_TRUE(none.unpack().empty());
}

TEST(RescaleRgba, EnlargesByRepeatAndReducesByRoundedMean) {
  const std::vector<std::uint8_t> one = {9, 8, 7, 6};
  auto up = rescale_rgba(one, 1, 1, 1, 2);
  EXPECT_EQ(up, (std::vector<std::uint8_t>{9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6}));
  // A 2×2 block with 10, 20, 30, 40 in one channel: (100 + 2) / 4 = 25.
  const std::vector<std::uint8_t> block = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0};
  EXPECT_EQ(rescale_rgba(block, 1, 1, 2, 1), (std::vector<std::uint8_t>{25, 0, 0, 0}));
  EXPECT_EQ(rescale_rgba(block, 1, 1, 2, 2), block);
}

TEST(RescaleRgba, ThreeToTwoAveragesTwoByTwoSourceTexels) {
  // 2×2 base units at scale 3 (6×6 texels), channel 0 = column + 10 × row.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) px.insert(px.end(), {std::uint8_t(x + 10 * y), 0, 0, 255});
  auto out = rescale_rgba(px, 2, 2, 3, 2);
  ASSERT_EQ(out.size(), 4u * 4 * 4);
  // Output texel 0 averages source columns 0, 1 and rows 0, 1: (0+1+10+11+2)/4 = 6.
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[3], 255);
}

TEST(RescaleRgba, ShortBufferReadsAsZero) {
  const std::vector<std::uint8_t> short_px = {100, 100, 100, 100};  // 1 of 4 texels
  auto out = rescale_rgba(short_px, 1, 1, 2, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{25, 25, 25, 25}));
}

TEST(ReadBack, RowPitchRoundsUpToWholeBlocksOf256Bytes) {
  struct Case {
    std::uint32_t width, pitch;
  } cases[] = {{640, 2560}, {700, 2816}, {1, 256}, {64, 256}, {65, 512}, {1920, 7680}};
  for (auto c : cases) EXPECT_EQ(row_pitch(c.width), c.pitch) << c.width;
}

TEST(ReadBack, UnpackKeepsEachRowsPixelsAndSwapsBgra) {
  const std::uint32_t w = 700, h = 2, pitch = row_pitch(w);
  std::vector<std::uint8_t> padded(std::size_t{pitch} * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &padded[y * pitch + x * 4];
      p[0] = 10, p[1] = 20, p[2] = 30, p[3] = std::uint8_t(y);
    }
  auto plain = unpack_rows(padded, w, h, pitch, false);
  ASSERT_EQ(plain.pixels.size(), std::size_t{2800} * 2);
  EXPECT_EQ(plain.pixels[2800 + 0], 10);
  EXPECT_EQ(plain.pixels[2800 + 3], 1);
  auto swapped = unpack_rows(padded, w, h, pitch, true);
  EXPECT_EQ((std::vector<std::uint8_t>(swapped.pixels.begin(), swapped.pixels.begin() + 4)),
            (std::vector<std::uint8_t>{30, 20, 10, 0}));
}

// One picture reused for copy after copy, as a per-frame read-back does: each
// time it holds exactly the copy's rows (rows cut short or missing read as
// zero), whatever the picture held before, and it keeps its storage while the
// size stays.
TEST(ReadBack, UnpackIntoAReusedPictureHoldsOnlyTheLatestCopy) {
  struct Copy {
    std::uint32_t width, height, pitch;
    std::size_t bytes;  // of the copy; SIZE_MAX: pitch × height
    bool swap;
  } copies[] = {
      {640, 4, 2560, SIZE_MAX, false},   // unpadded rows
      {640, 4, 2560, SIZE_MAX, false},   // the same size again
      {700, 3, 2816, SIZE_MAX, true},    // larger, padded, BGRA
      {700, 3, 2816, 2816 + 100, false}, // cut inside the second row
      {64, 2, 256, SIZE_MAX, false},     // smaller
      {640, 4, 2560, 2560 * 2, false},   // unpadded but two rows short
      {1, 1, 256, 0, false},             // nothing copied
  };
  RgbaImage picture{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0xAB)};
  std::uint8_t seed = 1;
  for (const Copy& c : copies) {
    const std::size_t bytes = c.bytes == SIZE_MAX ? std::size_t{c.pitch} * c.height : c.bytes;
    std::vector<std::uint8_t> padded(bytes);
    for (std::size_t i = 0; i < bytes; ++i) padded[i] = static_cast<std::uint8_t>(i * 7 + seed);
    std::vector<std::uint8_t> want(std::size_t{c.width} * c.height * 4, 0);
    for (std::size_t y = 0; y < c.height; ++y) {
      for (std::size_t x = 0; x < std::size_t{c.width} * 4; ++x) {
        const std::size_t from = y * c.pitch + (c.swap && x % 2 == 0 ? x ^ 2 : x);
        if (from < bytes) want[y * c.width * 4 + x] = padded[from];
      }
    }
    const bool same_size = picture.pixels.size() == want.size();
    const std::uint8_t* storage = picture.pixels.data();
    unpack_rows_into(padded, c.width, c.height, c.pitch, c.swap, picture);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.pixels, want) << c.width << "x" << c.height << ", " << bytes << " bytes";
    if (same_size) {
      EXPECT_EQ(picture.pixels.data(), storage) << "the storage is reused";
    }
    ++seed;
  }
}

}  // namespace
}  // namespace velk::render
