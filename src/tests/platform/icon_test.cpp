/*
 * Builds icon containers in memory, some with deliberately broken entries, and checks which images
 * icon_images keeps: readable square PNGs, one per size, smallest first. The built-in icon goes
 * through the same function.
 */
#include "platform/icon.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "app/screenshot.hpp"

namespace velk {
namespace {

std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
  return *encode_png(std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200), w, h, PngColor::Rgba);
}

// An ICO container of PNG entries; an entry's offset and length can be forced.
struct Ico {
  struct Entry {
    std::vector<std::uint8_t> png;
    // Left empty, these take the true values; set, they let an entry lie about where its data is.
    std::optional<std::uint32_t> offset, length;
  };
  std::vector<Entry> entries;
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out{0, 0, 1, 0, static_cast<std::uint8_t>(entries.size()), 0};
    // Image data starts after the 6-byte header and the 16-byte records, so at 118 for seven
    // entries.
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * entries.size());
    std::vector<std::uint8_t> data;
    for (const Entry& e : entries) {
      // The first eight bytes stay zero, so the size has to come from the PNG itself.
      std::uint8_t rec[16]{};
      const std::uint32_t len = e.length.value_or(static_cast<std::uint32_t>(e.png.size()));
      const std::uint32_t off = e.offset.value_or(at);
      std::memcpy(rec + 8, &len, 4);
      std::memcpy(rec + 12, &off, 4);
      out.insert(out.end(), rec, rec + 16);
      data.insert(data.end(), e.png.begin(), e.png.end());
      // Advances by the real size even when the length is forced, so later entries still point at
      // their own data.
      at += static_cast<std::uint32_t>(e.png.size());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

TEST(Icon, SkipsEntriesOutsideTheContainerNonSquareAndRepeatedSizes) {
  Ico ico;
  ico.entries.push_back({png_of(32, 32), {}, {}});
  ico.entries.push_back({png_of(16, 16), {}, {}});
  ico.entries.push_back({png_of(24, 16), {}, {}});                     // not square
  ico.entries.push_back({png_of(16, 16), {}, {}});                     // a second 16
  // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which a narrow sum would take as inside the file.
  ico.entries.push_back({png_of(48, 48), 0xFFFFFFF0u, 0x20});          // wraps in 32 bits
  ico.entries.push_back({png_of(64, 64), {}, 0x7FFFFFFFu});            // longer than the file
  ico.entries.push_back({{1, 2, 3, 4}, {}, {}});                       // not a PNG
  const auto images = icon_images(ico.bytes());
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].size, 16u);
  EXPECT_EQ(images[1].size, 32u);
  EXPECT_EQ(images[1].rgba.size(), 32u * 32 * 4);
  // A directory that claims more entries than it holds stops at its end.
  auto bytes = ico.bytes();
  // Byte 4 is the low byte of the entry count. 200 records would end at byte 3206, far past the
  // seven real ones.
  bytes[4] = 200;
  EXPECT_EQ(icon_images(bytes).size(), 2u);
  EXPECT_TRUE(icon_images(std::vector<std::uint8_t>{0, 0, 1}).empty());
}

TEST(Icon, TheBuiltInIconHoldsSevenSizes) {
  const auto images = icon_images(builtin_icon());
  ASSERT_EQ(images.size(), 7u);
  EXPECT_EQ(images.front().size, 16u);
  EXPECT_EQ(images.back().size, 256u);
}

}  // namespace
}  // namespace velk
