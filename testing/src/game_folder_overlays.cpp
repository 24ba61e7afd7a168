// The synthetic game folder's sprite files of the in-game overlays: the ascii
// set (glyphs, gauge, boss markers, pause and continue entries), the captured
// picture behind the menus, the HUD's panel, clock, stage titles and loading
// pictures, the cut-in frames and the dialogue portraits.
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
// 12..21 the pause entries down the middle, 22..24 the continue entries, 25
// and 26 the HUD's difficulty badge and spell-card overlay.
Bytes ascii_anm() {
  return write_anm({glyph_sheet("ascii.png", 289, 27, [](std::size_t i) {
    const auto n = static_cast<float>(i);
    if (i >= 4 && i <= 8) return hold_at(static_cast<std::int32_t>(160 + i), 160.0f + 8.0f * (n - 4.0f), 470.0f);
    if (i == 10) return hold_at(157, 200.0f, 472.0f);
    if (i >= 12 && i <= 21) return hold_at(static_cast<std::int32_t>(260 + i - 12), 192.0f, 120.0f + 20.0f * (n - 12.0f));
    if (i >= 22 && i <= 24) return hold_at(static_cast<std::int32_t>(275 + i - 22), 192.0f, 200.0f + 24.0f * (n - 22.0f));
    return hold_at(static_cast<std::int32_t>(i), 0.0f, 0.0f);
  })});
}

// A sheet whose script i holds sprite i (or `sprite_of(i)`) at a place.
Bytes simple_sheet(std::string png, std::uint32_t sprites, std::size_t scripts, float x, float y) {
  return write_anm({glyph_sheet(std::move(png), sprites, scripts, [&](std::size_t i) {
    return hold_at(static_cast<std::int32_t>(i % sprites), x, y + 16.0f * static_cast<float>(i));
  })});
}

}  // namespace

void add_overlay_files(std::vector<GameFile>& files) {
  files.push_back({"ascii.anm", ascii_anm()});
  // Scripts 0 the menus' backdrop, 1 the stage picture, 2 a shard, 3 and 4 the two tiles.
  files.push_back({"capture.anm", simple_sheet("capture.png", 2, 5, 0.0f, 0.0f)});
  // The panel: 33 sprites (16..32 the per-stage pictures copied onto 10), scripts 0..15 down the side.
  files.push_back({"front.anm", simple_sheet("front.png", 33, 16, 496.0f, 16.0f)});
  files.push_back({"times.anm", simple_sheet("times.png", 16, 3, 32.0f, 16.0f)});
  for (const char* stage : {"1", "2", "3", "4a", "4b", "5", "6", "7", "8"}) {
    files.push_back({std::string("stg") + stage + "txt.anm", simple_sheet(std::string("stg") + stage + "txt.png", 24, 4, 96.0f, 160.0f)});
  }
  for (const char* n : {"00", "01", "02", "03"}) {
    files.push_back({std::string("loading") + n + ".anm", simple_sheet(std::string("loading") + n + ".png", 1, 1, 224.0f, 240.0f)});
  }
  files.push_back({"face_cdbg.anm", simple_sheet("face_cdbg.png", 8, 4, 0.0f, 240.0f)});
  for (const char* code : {"ar00", "ve00", "co00", "ln00", "ta00", "ol00", "hz00", "we00", "st01", "st01sp"}) {
    files.push_back({std::string("face_") + code + ".anm", simple_sheet(std::string("face_") + code + ".png", 4, 2, 64.0f, 256.0f)});
  }
}

}  // namespace velk::testing
