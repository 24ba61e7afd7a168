// The texture registry's records: a slot of the table the core keeps, and the
// texture operations it queues for the renderer, each stamped with the number
// of commands already in the list so it runs exactly between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "velk/output/draw_types.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::output {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using SharedText = std::shared_ptr<const std::string>;

enum class SlotKind : std::uint32_t {
  Free = 0xFFFFFFFFu,
  Generated = 0,     // pixels made by the program: only the white texture
  AnmTexture = 1,    // the texture block of an ANM file entry
  ImageFile = 2,     // a PNG or JPEG file registered by name
  RenderTarget = 4,  // a 640x480 target
};

struct TextureSlot {
  SlotKind kind = SlotKind::Free;
  std::uint32_t entry = 0;  // AnmTexture: the ANM file entry
  SharedText name;          // AnmTexture, ImageFile
  SharedText label;         // what the draw-list dump calls the texture
  std::uint32_t label_width = 0;
  std::uint32_t label_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A sprite rectangle of a texture, in texels.
struct TexelRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const TexelRect&, const TexelRect&) = default;
};

struct UploadRgba {
  SharedBytes bytes;  // RGBA8, rows top to bottom
  TextureId slot = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct UploadImage {
  SharedBytes bytes;  // an encoded PNG or JPEG file
  TextureId slot = 0;
  std::uint32_t width = 0;  // from the sniffed header
  std::uint32_t height = 0;
  bool replaced = false;  // bytes are a replacement supplied by the caller
};
struct UploadWithPackImage {
  SharedBytes pixels;  // the game's own RGBA8 texture
  std::shared_ptr<const std::vector<TexelRect>> regions;
  SharedBytes pack_image;  // encoded image from the mounted translation pack
  TextureId slot = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct CreateRenderTarget {
  SharedText name;
  TextureId slot = 0;  // 640x480
};
struct CapturePlayArea {
  std::uint32_t src_x = 32, src_y = 16, src_w = 384, src_h = 448;
  std::uint32_t dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
  TextureId slot = 0;
};
struct Free {
  TextureId slot = 0;
};
struct UploadRegion {
  std::vector<std::uint8_t> pixels;
  TextureId slot = 0;
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};
struct CopyRegion {
  std::uint32_t src_x = 0, src_y = 0, dst_x = 0, dst_y = 0, w = 0, h = 0;
  TextureId src_slot = 0;
  TextureId dst_slot = 0;
};
struct SetLabel {
  SharedText label;
  TextureId slot = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct DrawText {
  TextNode text;
  std::uint32_t align = 0;  // 0 left, 1 centred, 2 right
  float anchor_x = 0;       // centre x for align 1, right edge for align 2
  TextureId slot = 0;
  std::uint32_t top = 0;  // row of the text band
  std::uint32_t band_width = 0;
  std::uint32_t band_height = 15;
  float left_x = 0;
  float limit_x = 0;
  std::int32_t shade = 0;   // only -1 differs from the rest
  std::uint8_t target = 0;  // the pack's fit rule: 0 dialogue ... 5 menu_desc
  std::uint8_t r = 0, g = 0, b = 0;
};

// The variant's index is the operation's tag (0 to 9).
using TextureOpKind = std::variant<UploadRgba, UploadImage, UploadWithPackImage, CreateRenderTarget, CapturePlayArea,
                                   Free, UploadRegion, CopyRegion, SetLabel, DrawText>;

struct TextureOp {
  std::uint64_t stamp = 0;  // the length of the command list when it was queued
  TextureOpKind op;
};

}  // namespace velk::output
