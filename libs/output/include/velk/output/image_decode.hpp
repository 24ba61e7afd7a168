// Encoded PNG and JPEG images decoded into RGBA pixels, for texture uploads
// and for checking that a file is a picture at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk::output {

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

}  // namespace velk::output
