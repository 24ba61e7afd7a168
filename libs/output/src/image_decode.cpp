// PNG and JPEG decoding: texture uploads and the importer's picture check
// share this one decoder.
#include "velk/output/image_decode.hpp"

#include <spng.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace velk::output {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// PNG text and other ancillary chunks are not needed for a texture; cap what
// the decoder may buffer for them.
constexpr std::size_t PNG_CHUNK_LIMIT = 64u << 20;

std::string too_large(std::uint64_t w, std::uint64_t h, std::uint32_t max) {
  return fmt::format("image {}x{} exceeds the maximum texture size {}", w, h, max);
}

Expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes, std::uint32_t max) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return fail(std::string("png decoder unavailable"));
  spng_set_image_limits(ctx.get(), max, max);
  spng_set_chunk_limits(ctx.get(), PNG_CHUNK_LIMIT, PNG_CHUNK_LIMIT);
  if (int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); e != 0) {
    return fail(std::string(spng_strerror(e)));
  }
  spng_ihdr ihdr{};
  // Sizes above the limits set above fail here, before any pixel memory.
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) return fail(std::string(spng_strerror(e)));
  if (ihdr.width > max || ihdr.height > max) return fail(too_large(ihdr.width, ihdr.height, max));
  std::size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); e != 0) {
    return fail(std::string(spng_strerror(e)));
  }
  RgbaImage img{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
  if (int e = spng_decode_image(ctx.get(), img.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); e != 0) {
    return fail(std::string(spng_strerror(e)));
  }
  return img;
}

Expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t max) {
  std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  if (!tj) return fail(std::string("jpeg decoder unavailable"));
  if (bytes.size() > 0xFFFFFFFFu) return fail(std::string("jpeg file too large"));
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());  // the library's API is not const-correct
  const auto len = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(tj.get(), data, len, &w, &h, &subsamp, &colorspace) != 0) {
    return fail(std::string(tjGetErrorStr2(tj.get())));
  }
  if (w <= 0 || h <= 0) return fail(std::string("jpeg image has no pixels"));
  if (static_cast<std::uint32_t>(w) > max || static_cast<std::uint32_t>(h) > max) return fail(too_large(w, h, max));
  RgbaImage img{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
  if (tjDecompress2(tj.get(), data, len, img.pixels.data(), w, 0, h, TJPF_RGBA, 0) != 0) {
    // Warnings (a truncated scan) still leave a picture; only errors fail.
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING) return fail(std::string(tjGetErrorStr2(tj.get())));
  }
  return img;
}

}  // namespace

Expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t max_dimension) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0) return decode_png(bytes, max_dimension);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return decode_jpeg(bytes, max_dimension);
  return fail(std::string("not a png or jpeg image"));
}

}  // namespace velk::output
