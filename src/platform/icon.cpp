/*
 * Turns the bytes of an ICO file into square RGBA images, one per size and smallest first, and
 * supplies built-in icon bytes. The directory is walked entry by entry and each entry's data goes
 * to a PNG decoder, so entries in another format are dropped with a warning. A bad entry costs
 * only itself, and no usable entry gives an empty list.
 */
#include "platform/icon.hpp"

#include <spng.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "velk/base/log.hpp"

namespace velk {
namespace {

constexpr const char* ICON_LOG = "velk::icon";
constexpr std::uint32_t MAX_ICON = 1024;

// The caller must make sure that four bytes remain at this position. Bytes 0, 1, 0, 0 give 256.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

std::optional<IconImage> decode(std::span<const std::uint8_t> png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  // The limits go in before the header is read, so an oversized image fails before its pixel
  // buffer is allocated.
  spng_set_image_limits(ctx.get(), MAX_ICON, MAX_ICON);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  int e = spng_get_ihdr(ctx.get(), &ihdr);
  if (e == 0) e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  IconImage img;
  if (e == 0) {
    img.rgba.resize(size);
    e = spng_decode_image(ctx.get(), img.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  }
  if (e != 0) {
    base::log::warn(ICON_LOG, "window icon: {}", spng_strerror(e));
    return std::nullopt;
  }
  if (ihdr.width != ihdr.height) return std::nullopt;
  img.size = ihdr.width;
  return img;
}

}  // namespace

std::vector<IconImage> icon_images(std::span<const std::uint8_t> ico) {
  std::vector<IconImage> images;
  if (ico.size() < 6) return images;
  const std::size_t count = std::size_t{ico[4]} | std::size_t{ico[5]} << 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t entry = 6 + std::uint64_t{i} * 16;
    // A directory cut short ends the walk, as later entries lie further out still; the second
    // entry starts at 22. Image data out of range skips just that entry.
    if (entry + 16 > ico.size()) break;
    const std::uint64_t length = le32(ico, entry + 8);
    const std::uint64_t offset = le32(ico, entry + 12);
    if (offset + length > ico.size()) continue;  // 64-bit sums: no wrap
    if (auto img = decode(ico.subspan(offset, length))) images.push_back(std::move(*img));
  }
  // Removing duplicates needs equal sizes side by side, and the stable sort lets the first listed
  // one survive: 32, 16, 32 becomes 16, 32.
  std::stable_sort(images.begin(), images.end(), [](const IconImage& a, const IconImage& b) { return a.size < b.size; });
  images.erase(std::unique(images.begin(), images.end(),
                           [](const IconImage& a, const IconImage& b) { return a.size == b.size; }),
               images.end());
  return images;
}

}  // namespace velk

namespace velk {

// The array is static, so the span stays valid for the whole run.
std::span<const std::uint8_t> builtin_icon() {
  static constexpr std::uint8_t ICON[] = {
#include "platform/velk_icon.inc"
  };
  return ICON;
}

}  // namespace velk
