// Real PNG and JPEG files for the decoder tests, written with the codecs
// themselves.
#pragma once

#include <spng.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace velk::render::testing {

// Takes tightly packed RGBA rows, so rgba must hold w * h * 4 bytes: 64 for a 4x4 picture.
inline std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int err = 0;
  auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
  std::vector<std::uint8_t> out(buf, buf + size);
  // The encoder hands over ownership of its buffer, which comes from malloc, so it is copied and
  // then freed here.
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

inline std::vector<std::uint8_t> encode_jpeg(int w, int h, const std::vector<std::uint8_t>& rgba) {
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows of w * 4 bytes without padding. Quality 95 and full-resolution chroma
  // keep colours close to the input, though not exact, and alpha is lost because JPEG has none. As
  // buf starts out null, the library allocates it and tjFree must release it.
  tjCompress2(tj, rgba.data(), w, 0, h, TJPF_RGBA, &buf, &size, TJSAMP_444, 95, 0);
  std::vector<std::uint8_t> out(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

inline std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                       std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return px;
}

}  // namespace velk::render::testing
