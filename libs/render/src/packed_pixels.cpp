#include "velk/render/packed_pixels.hpp"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "velk/base/log.hpp"

namespace velk::render {

namespace {
// The fastest ordinary level: a texture is packed as it is uploaded.
constexpr int PACK_LEVEL = 1;

struct FreeContext {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Packs the bytes into `out` a block at a time, so that no buffer of the
// bytes' own size is held beside them and the texture's other copies; false
// when they do not pack smaller than they are.
bool pack_into(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
  const std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
  if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, PACK_LEVEL)) ||
      ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), pixels.size()))) {
    return false;
  }
  std::array<std::uint8_t, 16384> block;
  ZSTD_inBuffer in{pixels.data(), pixels.size(), 0};
  while (true) {
    ZSTD_outBuffer written{block.data(), block.size(), 0};
    const std::size_t left = ZSTD_compressStream2(context.get(), &written, &in, ZSTD_e_end);
    if (ZSTD_isError(left) || out.size() + written.pos >= pixels.size()) return false;
    out.insert(out.end(), block.data(), block.data() + written.pos);
    if (left == 0) return true;
  }
}
}  // namespace

PackedPixels::PackedPixels(std::span<const std::uint8_t> pixels) : size_(pixels.size()) {
  if (pixels.empty()) return;
  if (!pack_into(pixels, packed_)) {
    packed_.assign(pixels.begin(), pixels.end());
    raw_ = true;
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
