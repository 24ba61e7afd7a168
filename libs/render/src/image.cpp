// The linear resize of decoded images.
#include "velk/render/image.hpp"

#include "stb_resize.hpp"

namespace velk::render {

// Returns a new image of exactly the asked size and leaves the input alone. A zero side or a pixel
// vector too short for its stated size gives the transparent image, so the resizer reads no pixels
// past the end.
RgbaImage resize_linear(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  RgbaImage out = transparent_image(width, height);
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0 ||
      image.pixels.size() < std::size_t{image.width} * image.height * 4) {
    return out;
  }
  stbir_resize(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0,
               out.pixels.data(), static_cast<int>(width), static_cast<int>(height), 0, STBIR_TYPE_UINT8, 4,
               STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
               STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

RgbaImage transparent_image(std::uint32_t width, std::uint32_t height) {
  // Widening the width first keeps the product out of 32-bit arithmetic.
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
}

}  // namespace velk::render
