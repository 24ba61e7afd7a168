// Encoded images of the game folder and of translation packs, decoded into
// RGBA pixels for texture uploads, and the linear resize that fits a decoded
// image to the size its texture slot was registered with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk::render {

// Rows from top to bottom, each pixel red, green, blue, alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes a PNG (libspng) or JPEG (libturbojpeg) file. Images wider or taller
// than max_dimension are refused before any pixel memory is reserved. The
// error is the decoder's own message.
Expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t max_dimension);

// Resizes to exactly width × height with the triangle filter, in linear
// colour space (no sRGB conversion), edges clamped; all four channels are
// filtered alike.
RgbaImage resize_linear(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// A fully transparent image.
RgbaImage transparent_image(std::uint32_t width, std::uint32_t height);

}  // namespace velk::render
