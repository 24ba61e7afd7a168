// Decoding of uploaded images and the resize that fits them to their slot.
#include "velk/render/image.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"

namespace velk::render {
namespace {

using testing::encode_jpeg;
using testing::encode_png;
using testing::solid;

TEST(DecodeImage, PngRoundTripsExactly) {
  std::vector<std::uint8_t> px;
  for (std::uint8_t i = 0; i < 6; ++i) px.insert(px.end(), {i, std::uint8_t(i * 40), 7, std::uint8_t(255 - i)});
  auto img = decode_image(encode_png(3, 2, px), 16384);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->pixels, px);
}

TEST(DecodeImage, JpegDecodesToOpaqueRgba) {
  auto img = decode_image(encode_jpeg(8, 8, solid(8, 8, 200, 40, 90, 255)), 16384);
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->pixels.size(), 8u * 8 * 4);
  EXPECT_NEAR(img->pixels[0], 200, 3);
  EXPECT_NEAR(img->pixels[1], 40, 3);
  EXPECT_NEAR(img->pixels[2], 90, 3);
  EXPECT_EQ(img->pixels[3], 255);
}

TEST(DecodeImage, BadInputFailsWithTheDecodersMessage) {
  auto png = encode_png(4, 4, solid(4, 4, 1, 2, 3, 4));
  auto jpeg = encode_jpeg(8, 8, solid(8, 8, 1, 2, 3, 255));
  std::vector<std::uint8_t> cut_png(png.begin(), png.begin() + 40);
  std::vector<std::uint8_t> cut_jpeg(jpeg.begin(), jpeg.begin() + 20);
  std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5};
  for (const std::vector<std::uint8_t>* bytes : {&cut_png, &cut_jpeg, &junk}) {
    auto img = decode_image(*bytes, 16384);
    ASSERT_FALSE(img);
    EXPECT_FALSE(img.error().empty());
  }
  EXPECT_EQ(decode_image(junk, 16384).error(), "not a png or jpeg image");
}

TEST(DecodeImage, SizesAboveTheDeviceLimitAreRefusedBeforeDecoding) {
  auto png = encode_png(40, 3, solid(40, 3, 0, 0, 0, 0));
  auto img = decode_image(png, 32);
  ASSERT_FALSE(img);
  auto jpeg = decode_image(encode_jpeg(40, 8, solid(40, 8, 0, 0, 0, 255)), 32);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error(), "image 40x8 exceeds the maximum texture size 32");
  // A header claiming a huge picture fails without reserving its pixels.
  auto huge = png;
  huge[16] = 0x7F;  // width's top byte: 2^31-ish texels
  huge[20] = 0x7F;
  EXPECT_FALSE(decode_image(huge, 16384));
}

TEST(ResizeLinear, KeepsFlatColoursAndAveragesWhenReducing) {
  RgbaImage flat{4, 4, solid(4, 4, 10, 20, 30, 40)};
  EXPECT_EQ(resize_linear(flat, 2, 2).pixels, solid(2, 2, 10, 20, 30, 40));
  EXPECT_EQ(resize_linear(flat, 7, 3).pixels, solid(7, 3, 10, 20, 30, 40));
  // Columns 0, 200, 0, 200 halved: the triangle filter weighs the four
  // nearest columns 1/8, 3/8, 3/8, 1/8, the edge column repeating outward
  // (clamped), so the left output is 75 and the right 125; a box filter would
  // give 100 twice and wrapped edges 100 on the left.
  RgbaImage stripes{4, 1, {}};
  for (int i = 0; i < 4; ++i) stripes.pixels.insert(stripes.pixels.end(), 4, i % 2 ? 200 : 0);
  auto half = resize_linear(stripes, 2, 1);
  EXPECT_NEAR(half.pixels[0], 75, 1);
  EXPECT_NEAR(half.pixels[4], 125, 1);
}

}  // namespace
}  // namespace velk::render
