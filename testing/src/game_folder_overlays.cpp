// The synthetic game folder's sprite files of the in-game overlays: the ascii
// set (glyphs, gauge, boss markers, pause and continue entries), the captured
// picture behind the menus, the HUD's panel, clock and stage titles, and the
// cut-in frames.
#include <string>
#include <string_view>
#include <vector>

#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/picture.hpp"

namespace velk::testing {
namespace {

// A 256x256 texture of 16x16 panel cells; sprite i takes cell i mod 256.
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
  // Dark panel tiles with a lighter rim, so that text drawn over them reads.
  Picture pic(256, 256, {24, 28, 64, 255});
  for (int k = 0; k < 16; ++k) {
    const float at = 16.0f * static_cast<float>(k);
    pic.box(at, 0.0f, 1.0f, 256.0f, {60, 70, 130, 255});
    pic.box(0.0f, at, 256.0f, 1.0f, {60, 70, 130, 255});
  }
  e.texture = AnmTextureSpec{1, 256, 256, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// Shows a sprite at a place and holds it.
Bytes hold_at(std::int32_t sprite, float x, float y) {
  return AnmAssembler().op(3, 0, {sprite}).op(6, 0, {x, y, 0.0f}).op(4, 60, {0, 0}).end().take();
}

// The ascii set's texture: 16x16 cells for sprites 0..255 and 128x16 word
// boxes below them for sprites 256..288. Cells 0..30 and 136..151 hold the
// popup and gauge digits with their signs, cells 31..125 the characters 32..126
// of the game's text lines (a character is drawn by sprite code - 1), cells
// 171..255 the alternate lines' characters 33..117 (sprite code + 138), 157 the
// boss marker and 160..164 the gauge; the boxes hold the pause and continue
// menus' words.
constexpr std::uint32_t ASCII_WORDS_TOP = 256;

std::string ascii_word(std::uint32_t sprite) {
  switch (sprite) {
    case 260: return "Paused";
    case 261: return "Resume";
    case 262: return "Return to Title";
    case 263: return "Retry";
    case 264: return "Really?";
    case 265: return "Yes";
    case 266: return "No";
    case 268: return "Practice";
    case 269: return "Save Replay";
    case 275: return "Continue?";
    case 276: return "Yes";
    case 277: return "No";
    case 283: return "Easy";
    case 284: return "Normal";
    case 285: return "Hard";
    case 286: return "Lunatic";
    case 287: return "Extra";
    case 288: return "Practice";
    default: return "";
  }
}

AnmEntrySpec ascii_sheet() {
  constexpr std::uint32_t sprites = 289;
  AnmEntrySpec e;
  e.name = "ascii.png";
  e.width = 256;
  e.height = ASCII_WORDS_TOP + 17 * 16;
  Picture pic(e.width, e.height);
  const Rgba white{255, 255, 255, 255};
  auto cell_text = [&](std::uint32_t cell, std::string_view t, float size, Rgba c) {
    pic.text_centred(t, 16.0f * static_cast<float>(cell % 16) + 8.0f, 16.0f * static_cast<float>(cell / 16) + 8.0f, size, c);
  };
  static constexpr std::string_view SIGNS[] = {"%", ".", "-", ")", "=", "("};
  for (std::uint32_t d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    cell_text(d, digit, 13.0f, white);
    cell_text(11 + d, digit, 13.0f, {255, 230, 120, 255});
    cell_text(21 + d, digit, 13.0f, {160, 220, 255, 255});
    cell_text(136 + d, digit, 14.0f, white);
  }
  cell_text(10, "%", 11.0f, white);
  for (std::uint32_t k = 0; k < 6; ++k) cell_text(146 + k, SIGNS[k], 13.0f, white);
  for (std::uint32_t code = 33; code <= 126; ++code) {
    const std::string ch(1, static_cast<char>(code));
    cell_text(code - 1, ch, 13.0f, white);
    if (code + 138 < 256) cell_text(code + 138, ch, 13.0f, {255, 255, 200, 255});
  }
  const float mx = 16.0f * (157 % 16), my = 16.0f * (157 / 16);
  pic.polygon({{mx + 8.0f, my + 2.0f}, {mx + 14.0f, my + 14.0f}, {mx + 2.0f, my + 14.0f}}, {255, 80, 80, 255});
  for (std::uint32_t k = 0; k < 5; ++k) {
    const float gx = 16.0f * static_cast<float>((160 + k) % 16), gy = 16.0f * static_cast<float>((160 + k) / 16);
    pic.box(gx, gy + 4.0f, 16.0f, 8.0f, {static_cast<std::uint8_t>(120 + 30 * k), 200, 255, 255});
  }
  for (std::uint32_t i = 0; i < sprites; ++i) {
    if (i < 256) {
      e.sprites.push_back({i, 16.0f * static_cast<float>(i % 16), 16.0f * static_cast<float>(i / 16), 16.0f, 16.0f});
      continue;
    }
    const float x = 128.0f * static_cast<float>((i - 256) % 2);
    const float y = static_cast<float>(ASCII_WORDS_TOP + 16 * ((i - 256) / 2));
    e.sprites.push_back({i, x, y, 128.0f, 16.0f});
    pic.text_centred(ascii_word(i), x + 64.0f, y + 8.0f, 13.0f, white);
  }
  for (std::size_t i = 0; i < 27; ++i) {
    const auto n = static_cast<float>(i);
    Bytes script;
    if (i >= 4 && i <= 8) {
      script = hold_at(static_cast<std::int32_t>(160 + i), 160.0f + 8.0f * (n - 4.0f), 458.0f);
    } else if (i == 10) {
      script = hold_at(157, 200.0f, 472.0f);
    } else if (i >= 12 && i <= 21) {
      script = hold_at(static_cast<std::int32_t>(260 + i - 12), 192.0f, 120.0f + 20.0f * (n - 12.0f));
    } else if (i >= 22 && i <= 24) {
      script = hold_at(static_cast<std::int32_t>(275 + i - 22), 192.0f, 200.0f + 24.0f * (n - 22.0f));
    } else {
      script = hold_at(static_cast<std::int32_t>(i), 0.0f, 0.0f);
    }
    e.scripts.push_back({static_cast<std::int32_t>(i), std::move(script)});
  }
  e.texture = AnmTextureSpec{1, static_cast<std::uint16_t>(e.width), static_cast<std::uint16_t>(e.height), encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// Slot 1: scripts 4..8 the gauge under the play area, 10 a boss marker,
// 12..21 the pause entries down the middle, 22..24 the continue entries, 25
// and 26 the HUD's difficulty badge and spell-card overlay.
Bytes ascii_anm() { return write_anm({ascii_sheet()}); }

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
  files.push_back({"face_cdbg.anm", simple_sheet("face_cdbg.png", 8, 4, 0.0f, 240.0f)});
}

}  // namespace velk::testing
