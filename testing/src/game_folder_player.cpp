// The synthetic game folder's sprite files of the play: the shared bullet,
// item and effect file, and the stage effect files.
// Their scripts only show a sprite and either hold it or end after a while,
// which is all the play code needs of them.
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/picture.hpp"

namespace velk::testing {
namespace {

// What the four cells of a play sheet show.
enum class Cells { Bullets, Effects };

void paint_cells(Picture& pic, Cells kind) {
  switch (kind) {
    case Cells::Bullets:
      // Round, oval and rice bullets with white cores, and a star.
      pic.disc(8.0f, 8.0f, 7.0f, 7.0f, {255, 60, 60, 255});
      pic.disc(8.0f, 8.0f, 4.0f, 4.0f, {255, 230, 230, 255});
      pic.disc(24.0f, 8.0f, 7.0f, 4.5f, {80, 230, 90, 255});
      pic.disc(24.0f, 8.0f, 4.0f, 2.0f, {230, 255, 230, 255});
      pic.disc(40.0f, 8.0f, 3.0f, 7.5f, {90, 140, 255, 255});
      pic.disc(40.0f, 8.0f, 1.5f, 4.5f, {230, 240, 255, 255});
      pic.polygon({{56.0f, 0.5f}, {58.5f, 5.5f}, {63.5f, 8.0f}, {58.5f, 10.5f}, {56.0f, 15.5f}, {53.5f, 10.5f}, {48.5f, 8.0f}, {53.5f, 5.5f}},
                  {255, 230, 90, 255});
      break;
    case Cells::Effects:
      // Rings and sparks.
      pic.ring(8.0f, 8.0f, 7.5f, 2.0f, {255, 255, 255, 230});
      pic.polygon({{24.0f, 0.5f}, {25.5f, 6.5f}, {31.5f, 8.0f}, {25.5f, 9.5f}, {24.0f, 15.5f}, {22.5f, 9.5f}, {16.5f, 8.0f}, {22.5f, 6.5f}},
                  {255, 240, 160, 255});
      pic.ring(40.0f, 8.0f, 7.5f, 3.0f, {140, 200, 255, 200});
      pic.disc(56.0f, 8.0f, 6.0f, 6.0f, {255, 160, 80, 160});
      break;
  }
}

// A 64x16 texture of four 16x16 cells, each its own shape and colour.
AnmEntrySpec cells_entry(std::string name, std::size_t scripts, auto&& script_of, Cells kind) {
  AnmEntrySpec e;
  e.name = std::move(name);
  e.width = 64;
  e.height = 16;
  for (std::uint32_t i = 0; i < 4; ++i) e.sprites.push_back({i, 16.0f * static_cast<float>(i), 0.0f, 16.0f, 16.0f});
  for (std::size_t i = 0; i < scripts; ++i) e.scripts.push_back({static_cast<std::int32_t>(i), script_of(i)});
  Picture pic(64, 16);
  paint_cells(pic, kind);
  e.texture = AnmTextureSpec{1, 64, 16, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// Shows a sprite for ever.
Bytes hold(std::int32_t sprite) { return AnmAssembler().op(3, 0, {sprite}).op(4, 60, {0, 0}).end().take(); }
// Shows a sprite and ends after `frames` frames.
Bytes brief(std::int32_t sprite, std::int16_t frames) { return AnmAssembler().op(3, 0, {sprite}).end(frames).take(); }

// The items' letters and colours by kind: power, point, big power, bomb, full
// power, extra life, score, star, small point, and the two kinds that give
// nothing (the second turns into a star when it is spawned).
struct ItemLook {
  std::string_view letter;
  Rgba colour;
  float side;
};
constexpr ItemLook ITEM_LOOKS[] = {
    {"P", {220, 50, 50, 255}, 12.0f},  {"S", {50, 90, 230, 255}, 12.0f},  {"P", {220, 50, 50, 255}, 16.0f},
    {"B", {40, 170, 70, 255}, 14.0f},  {"F", {230, 190, 30, 255}, 14.0f}, {"1", {230, 90, 190, 255}, 14.0f},
    {"s", {150, 150, 160, 255}, 9.0f}, {"*", {240, 220, 80, 255}, 10.0f}, {"s", {60, 110, 240, 255}, 9.0f},
    {"?", {120, 120, 120, 255}, 10.0f}, {"*", {240, 220, 80, 255}, 10.0f},
};
constexpr std::uint32_t ITEM_SPRITE_FIRST = 200;

// Slot 6: items (61..71) hold their kind's lettered box; bullets and effects
// end after 24 frames. The bullet body scripts 0, 1, 7 and 8 show sprites 40,
// 24 and 8 pixels high, so that the bullet types cover every size class; the
// flash scripts 18..24 end after 4 frames. Sprites 172..192 are the items'
// field and arrow sprites, 200..210 the items, 16x16 cells to the right of
// the bullets (the sheet keeps its height: the 40-pixel body repeats its cell).
Bytes etama_anm() {
  AnmEntrySpec e = cells_entry("etama.png", 128, [](std::size_t i) {
    const auto s = static_cast<std::int32_t>(i % 4);
    if (i >= 61 && i <= 71) return hold(static_cast<std::int32_t>(ITEM_SPRITE_FIRST + (i - 61)));
    if (i == 0) return brief(4, 24);
    if (i == 1 || i == 8) return brief(5, 24);
    if (i == 7) return brief(6, 24);
    if (i >= 18 && i <= 24) return brief(s, 4);
    return brief(s, 24);
  }, Cells::Bullets);
  e.sprites.push_back({4, 0.0f, 0.0f, 16.0f, 40.0f});
  e.sprites.push_back({5, 0.0f, 0.0f, 16.0f, 24.0f});
  e.sprites.push_back({6, 0.0f, 0.0f, 8.0f, 8.0f});
  for (std::uint32_t i = 7; i < 200; ++i) e.sprites.push_back({i, 16.0f * static_cast<float>(i % 4), 0.0f, 16.0f, 16.0f});
  e.width = 256;
  Picture pic(256, 16);
  paint_cells(pic, Cells::Bullets);
  for (std::uint32_t k = 0; k < std::size(ITEM_LOOKS); ++k) {
    const ItemLook& look = ITEM_LOOKS[k];
    const float cx = 64.0f + 16.0f * static_cast<float>(k) + 8.0f, cy = 8.0f, half = look.side / 2.0f;
    e.sprites.push_back({ITEM_SPRITE_FIRST + k, cx - 8.0f, 0.0f, 16.0f, 16.0f});
    pic.box(cx - half, cy - half, look.side, look.side, {255, 255, 255, 230});
    pic.box(cx - half + 1.0f, cy - half + 1.0f, look.side - 2.0f, look.side - 2.0f, look.colour);
    pic.text_centred(look.letter, cx, cy, look.side - 2.0f, {255, 255, 255, 255});
  }
  e.texture = AnmTextureSpec{1, 256, 16, encode_vktx_pixels(1, pic.rgba())};
  return write_anm({e});
}

// The first stage's effect sprites: the four effect cells, and the spell-card
// background that a boss's declaration starts with scripts 2 and 3 (the
// stage's first background script and the one after it): a night-violet
// field of stars stretched over the play area and a ring of light over its
// middle. The stage runs these scripts once, when the card starts, so they
// only place their sprites; the stage's own fade hides the ground behind.
Bytes stage1_effects_anm() {
  AnmEntrySpec e = cells_entry("eff01.anm.png", 4, [](std::size_t i) { return hold(static_cast<std::int32_t>(i)); }, Cells::Effects);
  e.width = 256;
  e.height = 384;
  Picture pic(256, 384, {0, 0, 0, 0});
  paint_cells(pic, Cells::Effects);
  constexpr float FIELD_TOP = 16.0f, CIRCLE_TOP = 272.0f;
  for (int band = 0; band < 16; ++band) {
    const auto k = static_cast<std::uint8_t>(band);
    pic.box(0.0f, FIELD_TOP + 16.0f * static_cast<float>(band), 256.0f, 16.0f,
            {static_cast<std::uint8_t>(40 + 3 * k), static_cast<std::uint8_t>(12 + k), static_cast<std::uint8_t>(70 + 4 * k), 255});
  }
  for (int i = 0; i < 40; ++i) {
    // Stars on a fixed scatter, so that the folder's bytes never change.
    const float x = static_cast<float>((i * 97 + 13) % 248 + 4), y = FIELD_TOP + static_cast<float>((i * 59 + 31) % 248 + 4);
    const float r = 1.0f + static_cast<float>(i % 3);
    pic.polygon({{x, y - 2.0f * r}, {x + r * 0.5f, y - r * 0.5f}, {x + 2.0f * r, y}, {x + r * 0.5f, y + r * 0.5f},
                 {x, y + 2.0f * r}, {x - r * 0.5f, y + r * 0.5f}, {x - 2.0f * r, y}, {x - r * 0.5f, y - r * 0.5f}},
                {230, 210, 255, 220});
  }
  for (float r : {100.0f, 80.0f, 60.0f}) pic.ring(128.0f, 128.0f + FIELD_TOP, r, 1.5f, {170, 110, 230, 160});
  pic.ring(56.0f, CIRCLE_TOP + 56.0f, 54.0f, 3.0f, {255, 220, 140, 200});
  pic.ring(56.0f, CIRCLE_TOP + 56.0f, 44.0f, 1.5f, {255, 220, 140, 200});
  for (int p = 0; p < 5; ++p) {
    const float a = 1.2566371f * static_cast<float>(p) - 1.5707964f, b = a + 1.2566371f * 2.0f;
    const float ax = 56.0f + 44.0f * std::cos(a), ay = CIRCLE_TOP + 56.0f + 44.0f * std::sin(a);
    const float bx = 56.0f + 44.0f * std::cos(b), by = CIRCLE_TOP + 56.0f + 44.0f * std::sin(b);
    const float nx = -(by - ay) / 44.0f, ny = (bx - ax) / 44.0f;
    pic.polygon({{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}}, {255, 220, 140, 200});
  }
  e.sprites.push_back({4, 0.0f, FIELD_TOP, 256.0f, 256.0f});
  e.sprites.push_back({5, 0.0f, CIRCLE_TOP, 112.0f, 112.0f});
  // The field's corner sits on the play area's, stretched over its 384 x 448.
  e.scripts[2].bytes = AnmAssembler()
                           .op(3, 0, {4})
                           .op(22, 0)
                           .op(6, 0, {32.0f, 16.0f, 0.0f})
                           .op(7, 0, {1.5f, 1.75f})
                           .op(20, 0)
                           .end()
                           .take();
  e.scripts[3].bytes = AnmAssembler()
                           .op(3, 0, {5})
                           .op(6, 0, {224.0f, 176.0f, 0.0f})
                           .op(7, 0, {2.5f, 2.5f})
                           .op(8, 0, {200})
                           .op(20, 0)
                           .end()
                           .take();
  e.texture = AnmTextureSpec{1, 256, 384, encode_vktx_pixels(1, pic.rgba())};
  return write_anm({e});
}

}  // namespace

void add_player_files(std::vector<GameFile>& files) {
  files.push_back({"etama.anm", etama_anm()});
  files.push_back({"eff01.anm", stage1_effects_anm()});
  for (const char* name : {"eff02.anm", "eff03.anm", "eff04a.anm", "eff04b.anm", "eff05.anm", "eff06.anm",
                           "eff07.anm", "eff08.anm"}) {
    files.push_back({name, write_anm({cells_entry(std::string(name) + ".png", 4, [](std::size_t i) {
                       return hold(static_cast<std::int32_t>(i));
                     }, Cells::Effects)})});
  }
}

}  // namespace velk::testing
