#include "velk/render/packed_pixels.hpp"

#include <zstd.h>

#include <algorithm>

#include "velk/base/log.hpp"

namespace velk::render {

namespace {
// The fastest ordinary level: a texture is packed as it is uploaded.
constexpr int PACK_LEVEL = 1;
}  // namespace

PackedPixels::PackedPixels(std::span<const std::uint8_t> pixels) : size_(pixels.size()) {
  if (pixels.empty()) return;
  packed_.resize(ZSTD_compressBound(pixels.size()));
  const std::size_t n = ZSTD_compress(packed_.data(), packed_.size(), pixels.data(), pixels.size(), PACK_LEVEL);
  if (ZSTD_isError(n) || n >= pixels.size()) {
    packed_.assign(pixels.begin(), pixels.end());
    raw_ = true;
  } else {
    packed_.resize(n);
  }
  packed_.shrink_to_fit();
}

std::vector<std::uint8_t> PackedPixels::unpack() const {
  if (raw_) return packed_;
  std::vector<std::uint8_t> out(size_);
  if (size_ == 0) return out;
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), packed_.data(), packed_.size());
  if (ZSTD_isError(n) || n != size_) {
    // Our own frame cannot fail to decode short of memory corruption; a
    // transparent texture of the right size is the safe answer.
    base::log::error("velk_render::gfx", "packed texture pixels did not unpack ({} of {} bytes)",
                     ZSTD_isError(n) ? 0 : n, size_);
    std::fill(out.begin(), out.end(), std::uint8_t{0});
  }
  return out;
}

}  // namespace velk::render
