// Reads an image's size from its PNG or JPEG header; every read is checked
// against the data's length first.
#include "velk/output/image_sniff.hpp"

#include <array>
#include <cstring>

namespace velk::output {
namespace {

using formats::ImageSniffError;

constexpr std::array<std::uint8_t, 8> PNG_MAGIC{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }

// A start-of-frame marker: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

Expected<ImageSize, ImageSniffError> sniff_image(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  const std::uint8_t* d = data.data();
  if (n >= 8 && std::memcmp(d, PNG_MAGIC.data(), 8) == 0) {
    // A right signature with a first chunk that is not IHDR counts as cut off.
    if (n < 16 || std::memcmp(d + 12, "IHDR", 4) != 0 || n < 24) return fail(ImageSniffError::truncated());
    return ImageSize{be32(d + 16), be32(d + 20)};
  }
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) {
    if (n < 3) return fail(ImageSniffError::truncated());
    std::size_t pos = 2;
    for (;;) {
      if (pos >= n) return fail(ImageSniffError::truncated());
      if (d[pos] != 0xFF) return fail(ImageSniffError::format());
      if (pos + 1 >= n) return fail(ImageSniffError::truncated());
      const std::uint8_t marker = d[pos + 1];
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        pos += 2;
      } else if (marker == 0xFF) {
        pos += 1;  // fill byte
      } else if (marker == 0xD9 || marker == 0xDA) {
        return fail(ImageSniffError::format());  // end of image or scan before any frame header
      } else if (is_frame_header(marker)) {
        if (n - pos < 9) return fail(ImageSniffError::truncated());
        return ImageSize{be16(d + pos + 7), be16(d + pos + 5)};
      } else {
        if (pos + 4 > n) return fail(ImageSniffError::truncated());
        pos += 2 + be16(d + pos + 2);
      }
    }
  }
  return fail(ImageSniffError::format());
}

}  // namespace velk::output
