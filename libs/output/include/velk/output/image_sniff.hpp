// The size of a PNG or JPEG image read from its header alone, so a texture can
// be registered (and sized) before the renderer decodes the file.
#pragma once

#include <cstdint>
#include <span>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::output {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// PNG: the IHDR chunk that must come first. JPEG: the first start-of-frame
// marker, walking the segments before it. Never reads past the data.
Expected<ImageSize, formats::ImageSniffError> sniff_image(std::span<const std::uint8_t> data);

}  // namespace velk::output
