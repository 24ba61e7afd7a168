// Encoded images of the game folder and of translation packs, decoded into
// RGBA pixels for texture uploads (velk/output/image_decode.hpp), and the linear resize that fits a decoded
// image to the size its texture slot was registered with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/output/image_decode.hpp"

namespace velk::render {

// The decoder lives with the draw output; the renderer uses it by these names.
using output::decode_image;
using output::RgbaImage;

// Resizes to exactly width × height with the triangle filter, in linear
// colour space (no sRGB conversion), edges clamped; all four channels are
// filtered alike.
RgbaImage resize_linear(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// A fully transparent image.
RgbaImage transparent_image(std::uint32_t width, std::uint32_t height);

}  // namespace velk::render
