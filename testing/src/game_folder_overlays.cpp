// The synthetic game folder's sprite files of the in-game overlays: the ascii
// set (glyphs, gauge, boss markers, pause and continue entries) and the
// captured picture behind the menus.
#include <string>
#include <vector>

#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {
namespace {

// A 256x256 texture of 16x16 cells; sprite i takes cell i mod 256.
AnmEntrySpec glyph_sheet(std::string name, std::uint32_t sprites, std::size_t scripts, auto&& script_of) {
  AnmEntrySpec e;
  e.name = std::move(name);
  e.width = 256;
  e.height = 256;
  for (std::uint32_t i = 0; i < sprites; ++i) {
    const std::uint32_t cell = i % 256;
    e.sprites.push_back({i, 16.0f * static_cast<float>(cell % 16), 16.0f * static_cast<float>(cell / 16), 16.0f, 16.0f});
  }
  for (std::size_t i = 0; i < scripts; ++i) e.scripts.push_back({static_cast<std::int32_t>(i), script_of(i)});
  Bytes rgba;
  rgba.reserve(256 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool ink = ((x % 16) ^ (y % 16)) % 5 != 0;
      rgba.insert(rgba.end(), {255, 255, 255, static_cast<std::uint8_t>(ink ? 255 : 0)});
    }
  }
  e.texture = AnmTextureSpec{1, 256, 256, encode_vktx_pixels(1, rgba)};
  return e;
}

// Shows a sprite at a place and holds it.
Bytes hold_at(std::int32_t sprite, float x, float y) {
  return AnmAssembler().op(3, 0, {sprite}).op(6, 0, {x, y, 0.0f}).op(4, 60, {0, 0}).end().take();
}

// Slot 1: scripts 4..8 the gauge under the play area, 10 a boss marker,
// 12..21 the pause entries down the middle, 22..24 the continue entries.
Bytes ascii_anm() {
  return write_anm({glyph_sheet("ascii.png", 289, 25, [](std::size_t i) {
    const auto n = static_cast<float>(i);
    if (i >= 4 && i <= 8) return hold_at(static_cast<std::int32_t>(160 + i), 160.0f + 8.0f * (n - 4.0f), 470.0f);
    if (i == 10) return hold_at(157, 200.0f, 472.0f);
    if (i >= 12 && i <= 21) return hold_at(static_cast<std::int32_t>(260 + i - 12), 192.0f, 120.0f + 20.0f * (n - 12.0f));
    if (i >= 22) return hold_at(static_cast<std::int32_t>(275 + i - 22), 192.0f, 200.0f + 24.0f * (n - 22.0f));
    return hold_at(static_cast<std::int32_t>(i), 0.0f, 0.0f);
  })});
}

}  // namespace

void add_overlay_files(std::vector<GameFile>& files) {
  files.push_back({"ascii.anm", ascii_anm()});
  files.push_back({"capture.anm", write_anm({glyph_sheet("capture.png", 1, 1, [](std::size_t) {
                     return hold_at(0, 0.0f, 0.0f);
                   })})});
}

}  // namespace velk::testing
