// The image-header sniff on arbitrary bytes, alone and through a texture
// registration, which must leave the slot table unchanged on failure.
#include <cstdlib>

#include "fuzz.hpp"
#include "velk/output/draw_list.hpp"
#include "velk/output/image_sniff.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const auto size = velk::output::sniff_image(data);
  velk::output::DrawList list;
  const auto id = list.register_image("fuzz.png", data);
  if (size.has_value() != id.has_value()) std::abort();
  if (!id && list.slots.size() != 1) std::abort();
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  return {
      {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 0, 0x80},
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xDB, 0x00, 0x03,
       0x00, 0xFF, 0xFF, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03},
      {0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xDA},
  };
}
