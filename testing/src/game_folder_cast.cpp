// The cast of the synthetic game folder: each team's player sprites, each
// character's shot file, every face (the players', the stage bosses' and
// their spell-practice forms), the loading pictures and the conversations
// of every stage the dialogue table names a file for.
#include "velk/testing/game_folder_cast.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velk/base/panic.hpp"
#include "velk/base/sjis.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/formats/sht.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/msg_writer.hpp"
#include "velk/testing/picture.hpp"
#include "velk/testing/sht_writer.hpp"

namespace velk::testing {

void put_game_file(std::vector<GameFile>& files, std::string name, Bytes bytes) {
  for (GameFile& f : files) {
    if (f.name == name) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  files.push_back({std::move(name), std::move(bytes)});
}

std::string team_name(std::size_t team, std::string_view language) {
  auto name = [&](const Character& c) {
    return std::string(language == "ja" ? c.name.japanese : language == "ru" ? c.name.russian : c.name.english);
  };
  const std::string_view joint = language == "ja" ? "と" : language == "ru" ? " и " : " & ";
  return name(CHARACTERS.at(2 * team)) + std::string(joint) + name(CHARACTERS.at(2 * team + 1));
}

// The helpers sit in a namespace of their own: the folder's files are built
// in batches, where every file's unnamed namespace is one.
namespace cast {
namespace {

std::string sjis(std::string_view utf8) {
  if (!base::sjis_encodable(utf8)) base::panic("a game text without a Shift-JIS form");
  return base::sjis_encode(utf8);
}

// How a face is dressed: its hair, eyes and what it wears.
enum class Wear { Ribbon, Headband, Bow, Hood, Horns, Cap, Feather, Circlet, Keeper, Antennae, Brim, Bell, Mirror, Tufts, Crest, Mask, Star, Halo };

struct Look {
  Rgba hair, eyes;
  Wear wear;
};

// The characters' looks, in CHARACTERS order; the ship of a player takes its
// character's hair colour.
constexpr Look CHARACTER_LOOKS[] = {
    {{120, 200, 255, 255}, {30, 70, 140, 255}, Wear::Ribbon},   {{150, 90, 220, 255}, {70, 30, 120, 255}, Wear::Hood},
    {{60, 180, 170, 255}, {20, 80, 90, 255}, Wear::Headband},  {{110, 190, 80, 255}, {40, 90, 30, 255}, Wear::Feather},
    {{230, 190, 60, 255}, {130, 90, 10, 255}, Wear::Bow},      {{230, 120, 170, 255}, {120, 40, 90, 255}, Wear::Circlet},
    {{170, 120, 70, 255}, {80, 50, 20, 255}, Wear::Cap},       {{230, 110, 60, 255}, {120, 40, 20, 255}, Wear::Horns},
};

// The stage bosses: face code, name, look and the stage they stand in.
struct Boss {
  std::string_view code;
  CastName name;
  Look look;
};
constexpr Boss BOSSES[] = {
    {"st01", {"ルーメン", "Lumen", "Люмен"}, {{90, 70, 160, 255}, {60, 40, 120, 255}, Wear::Keeper}},
    {"st02", {"モスリン", "Muslin", "Муслин"}, {{200, 190, 150, 255}, {90, 70, 40, 255}, Wear::Antennae}},
    {"st03", {"フェリス", "Ferris", "Феррис"}, {{70, 110, 150, 255}, {20, 50, 80, 255}, Wear::Brim}},
    {"st04a", {"ベラ", "Bella", "Белла"}, {{200, 160, 80, 255}, {100, 70, 20, 255}, Wear::Bell}},
    {"st04b", {"ミラ", "Mira", "Мира"}, {{190, 200, 220, 255}, {80, 90, 140, 255}, Wear::Mirror}},
    {"st05", {"オウレン", "Owlen", "Оулен"}, {{140, 100, 70, 255}, {200, 150, 30, 255}, Wear::Tufts}},
    {"st05b", {"ピップ", "Pip", "Пип"}, {{220, 150, 110, 255}, {90, 60, 40, 255}, Wear::Cap}},
    {"st06", {"ノクス", "Nox", "Нокс"}, {{40, 40, 80, 255}, {180, 40, 60, 255}, Wear::Crest}},
    {"st07", {"オーロラ", "Aurora", "Аврора"}, {{250, 170, 120, 255}, {160, 60, 40, 255}, Wear::Mask}},
    {"st08m", {"ステラ", "Stella", "Стелла"}, {{240, 230, 140, 255}, {90, 90, 30, 255}, Wear::Star}},
    {"st08", {"セレネ", "Selene", "Селена"}, {{220, 225, 245, 255}, {80, 100, 170, 255}, Wear::Halo}},
};

const Boss& boss(std::string_view code) {
  for (const Boss& b : BOSSES) {
    if (b.code == code) return b;
  }
  base::panic("no such boss");
}

Rgba darker(Rgba c, int by) {
  auto d = [&](std::uint8_t v) { return static_cast<std::uint8_t>(v > by ? v - by : 0); };
  return {d(c.r), d(c.g), d(c.b), c.a};
}

// What a face wears, drawn over the face whose 128x128 cell starts at (ox, oy).
void paint_wear(Picture& pic, float ox, float oy, const Look& look) {
  const Rgba accent = darker(look.hair, 60);
  const Rgba metal{235, 215, 120, 255};
  switch (look.wear) {
    case Wear::Ribbon:
      pic.polygon({{ox + 88.0f, oy + 14.0f}, {ox + 110.0f, oy + 2.0f}, {ox + 110.0f, oy + 28.0f}}, {230, 40, 60, 255});
      pic.polygon({{ox + 88.0f, oy + 14.0f}, {ox + 70.0f, oy + 2.0f}, {ox + 70.0f, oy + 28.0f}}, {230, 40, 60, 255});
      break;
    case Wear::Headband: pic.box(ox + 18.0f, oy + 22.0f, 92.0f, 7.0f, {250, 250, 250, 255}); break;
    case Wear::Bow:
      pic.polygon({{ox + 64.0f, oy + 10.0f}, {ox + 40.0f, oy + 0.0f}, {ox + 40.0f, oy + 20.0f}}, {255, 255, 255, 255});
      pic.polygon({{ox + 64.0f, oy + 10.0f}, {ox + 88.0f, oy + 0.0f}, {ox + 88.0f, oy + 20.0f}}, {255, 255, 255, 255});
      break;
    case Wear::Hood:
      pic.ring(ox + 64.0f, oy + 66.0f, 56.0f, 8.0f, accent);
      break;
    case Wear::Horns:
      pic.polygon({{ox + 30.0f, oy + 20.0f}, {ox + 22.0f, oy + 0.0f}, {ox + 40.0f, oy + 14.0f}}, {240, 240, 220, 255});
      pic.polygon({{ox + 98.0f, oy + 20.0f}, {ox + 106.0f, oy + 0.0f}, {ox + 88.0f, oy + 14.0f}}, {240, 240, 220, 255});
      break;
    case Wear::Cap:
      pic.disc(ox + 64.0f, oy + 16.0f, 40.0f, 14.0f, accent);
      pic.box(ox + 64.0f, oy + 22.0f, 50.0f, 6.0f, accent);
      break;
    case Wear::Feather:
      pic.polygon({{ox + 100.0f, oy + 30.0f}, {ox + 122.0f, oy + 0.0f}, {ox + 110.0f, oy + 34.0f}}, {250, 250, 250, 255});
      break;
    case Wear::Circlet:
      pic.box(ox + 22.0f, oy + 26.0f, 84.0f, 3.0f, metal);
      pic.disc(ox + 64.0f, oy + 27.0f, 5.0f, 5.0f, {120, 220, 255, 255});
      break;
    case Wear::Keeper:
      pic.polygon({{ox + 64.0f, oy + 0.0f}, {ox + 112.0f, oy + 34.0f}, {ox + 16.0f, oy + 34.0f}}, {40, 30, 90, 255});
      pic.box(ox + 8.0f, oy + 30.0f, 112.0f, 8.0f, {60, 45, 120, 255});
      pic.box(ox + 100.0f, oy + 70.0f, 3.0f, 22.0f, {90, 70, 50, 255});
      pic.disc(ox + 101.5f, oy + 100.0f, 14.0f, 14.0f, {255, 180, 80, 90});
      pic.disc(ox + 101.5f, oy + 100.0f, 9.0f, 11.0f, {255, 170, 60, 255});
      pic.disc(ox + 101.5f, oy + 100.0f, 4.0f, 5.0f, {255, 245, 200, 255});
      break;
    case Wear::Antennae:
      pic.polygon({{ox + 50.0f, oy + 12.0f}, {ox + 36.0f, oy + 0.0f}, {ox + 38.0f, oy + 0.0f}, {ox + 52.0f, oy + 12.0f}}, accent);
      pic.polygon({{ox + 78.0f, oy + 12.0f}, {ox + 92.0f, oy + 0.0f}, {ox + 90.0f, oy + 0.0f}, {ox + 76.0f, oy + 12.0f}}, accent);
      pic.disc(ox + 37.0f, oy + 3.0f, 4.0f, 4.0f, accent);
      pic.disc(ox + 91.0f, oy + 3.0f, 4.0f, 4.0f, accent);
      break;
    case Wear::Brim:
      pic.disc(ox + 64.0f, oy + 30.0f, 62.0f, 9.0f, {60, 50, 40, 255});
      pic.disc(ox + 64.0f, oy + 20.0f, 30.0f, 16.0f, {60, 50, 40, 255});
      break;
    case Wear::Bell:
      pic.polygon({{ox + 52.0f, oy + 2.0f}, {ox + 76.0f, oy + 2.0f}, {ox + 86.0f, oy + 26.0f}, {ox + 42.0f, oy + 26.0f}}, metal);
      pic.disc(ox + 64.0f, oy + 28.0f, 5.0f, 5.0f, darker(metal, 80));
      break;
    case Wear::Mirror:
      pic.disc(ox + 106.0f, oy + 96.0f, 16.0f, 16.0f, {200, 230, 255, 255});
      pic.ring(ox + 106.0f, oy + 96.0f, 17.0f, 3.0f, metal);
      break;
    case Wear::Tufts:
      pic.polygon({{ox + 26.0f, oy + 24.0f}, {ox + 20.0f, oy + 0.0f}, {ox + 44.0f, oy + 16.0f}}, accent);
      pic.polygon({{ox + 102.0f, oy + 24.0f}, {ox + 108.0f, oy + 0.0f}, {ox + 84.0f, oy + 16.0f}}, accent);
      pic.ring(ox + 50.0f, oy + 68.0f, 10.0f, 2.0f, {40, 40, 40, 255});
      pic.ring(ox + 78.0f, oy + 68.0f, 10.0f, 2.0f, {40, 40, 40, 255});
      break;
    case Wear::Crest:
      pic.polygon({{ox + 56.0f, oy + 20.0f}, {ox + 64.0f, oy + 0.0f}, {ox + 72.0f, oy + 20.0f}}, {200, 30, 50, 255});
      pic.box(ox + 18.0f, oy + 24.0f, 92.0f, 10.0f, {120, 120, 140, 255});
      break;
    case Wear::Mask: pic.box(ox + 30.0f, oy + 60.0f, 68.0f, 14.0f, {30, 20, 30, 200}); break;
    case Wear::Star:
      pic.polygon({{ox + 64.0f, oy + 0.0f}, {ox + 70.0f, oy + 12.0f}, {ox + 84.0f, oy + 14.0f}, {ox + 72.0f, oy + 22.0f}, {ox + 64.0f, oy + 30.0f},
                   {ox + 56.0f, oy + 22.0f}, {ox + 44.0f, oy + 14.0f}, {ox + 58.0f, oy + 12.0f}},
                  {255, 240, 120, 255});
      break;
    case Wear::Halo: pic.ring(ox + 64.0f, oy + 10.0f, 30.0f, 3.0f, {255, 250, 200, 230}); break;
  }
}

// Four 128x128 faces (calm, smiling, cross, surprised) of one character,
// each with its name under it.
void paint_faces(Picture& pic, const Look& look, std::string_view name) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    const float ox = 128.0f * static_cast<float>(i % 2), oy = 128.0f * static_cast<float>(i / 2);
    pic.disc(ox + 64.0f, oy + 60.0f, 50.0f, 56.0f, look.hair);
    pic.disc(ox + 64.0f, oy + 72.0f, 38.0f, 42.0f, {255, 224, 200, 255});
    pic.box(ox + 26.0f, oy + 30.0f, 76.0f, 16.0f, look.hair);
    const float eye_h = i == 3 ? 9.0f : i == 1 ? 3.0f : 6.0f;
    pic.disc(ox + 50.0f, oy + 68.0f, 5.0f, eye_h, look.eyes);
    pic.disc(ox + 78.0f, oy + 68.0f, 5.0f, eye_h, look.eyes);
    if (i == 2) {
      pic.polygon({{ox + 40.0f, oy + 54.0f}, {ox + 58.0f, oy + 60.0f}, {ox + 57.0f, oy + 62.0f}, {ox + 40.0f, oy + 57.0f}}, {60, 40, 40, 255});
      pic.polygon({{ox + 88.0f, oy + 54.0f}, {ox + 70.0f, oy + 60.0f}, {ox + 71.0f, oy + 62.0f}, {ox + 88.0f, oy + 57.0f}}, {60, 40, 40, 255});
    }
    const float mouth_w = i == 1 ? 12.0f : 8.0f, mouth_h = i == 3 ? 6.0f : i == 1 ? 4.0f : 2.0f;
    pic.disc(ox + 64.0f, oy + 94.0f, mouth_w, mouth_h, {170, 60, 70, 255});
    paint_wear(pic, ox, oy, look);
    pic.box(ox + 24.0f, oy + 112.0f, 80.0f, 15.0f, {10, 10, 30, 170});
    pic.text_centred(name, ox + 64.0f, oy + 119.5f, 12.0f, {255, 255, 255, 255});
  }
}

Bytes hold_at(std::int32_t sprite, float x, float y) {
  return AnmAssembler().op(3, 0, {sprite}).op(6, 0, {x, y, 0.0f}).op(4, 60, {0, 0}).end().take();
}

// The spell-card cut-in: the face slides in from the right, stays a while
// and fades.
Bytes cut_in() {
  return AnmAssembler()
      .op(3, 0, {0})
      .op(6, 0, {480.0f, 200.0f, 0.0f})
      .op(8, 0, {0})
      .op(17, 0, {330.0f, 200.0f, 0.0f, 20})
      .op(15, 0, {255, 20})
      .op(15, 100, {0, 30})
      .end(130)
      .take();
}

// A face file. A player's: script 0 the face on the left (where the player's
// side speaks from, and its bomb's cut-in), 1 on the right, 2 beside the
// first (where the team's second character speaks from). A boss's: script 0
// its spell-card cut-in, 1 on the right, 2 beside that (a second boss of the
// stage).
Bytes face_file(std::string_view code, const Look& look, std::string_view name, bool boss_side) {
  AnmEntrySpec e;
  e.name = "face_" + std::string(code) + ".png";
  e.width = 256;
  e.height = 256;
  Picture pic(256, 256);
  for (std::uint32_t i = 0; i < 4; ++i) e.sprites.push_back({i, 128.0f * static_cast<float>(i % 2), 128.0f * static_cast<float>(i / 2), 128.0f, 128.0f});
  paint_faces(pic, look, name);
  e.scripts.push_back({0, boss_side ? cut_in() : hold_at(0, 104.0f, 256.0f)});
  e.scripts.push_back({1, hold_at(1, 320.0f, 272.0f)});
  e.scripts.push_back({2, boss_side ? hold_at(0, 440.0f, 248.0f) : hold_at(0, 168.0f, 272.0f)});
  e.texture = AnmTextureSpec{1, 256, 256, encode_vktx_pixels(1, pic.rgba())};
  return write_anm({e});
}

// The player files of team t: a 128x16 sheet of 16x16 cells: 0 and 1 the
// first character's ship and its banked frame, 2 and 3 the second's, 4 and
// 5 their shots, 6 the focused hitbox dot, 7 an option orb. Scripts 0..4
// show the first character (the team and its first solo), 5..9 the second
// (its solo), shots 10..13 the first's needle and 14..17 the second's, the
// odd ones (the homing shots) the red-cored dot (40 frames each), 18..39
// options and bomb pieces, with blast 20 ending after 30.
Bytes player_file(std::size_t team) {
  const Look& a = CHARACTER_LOOKS[2 * team];
  const Look& b = CHARACTER_LOOKS[2 * team + 1];
  AnmEntrySpec e;
  e.name = "player0" + std::to_string(team) + ".png";
  e.width = 128;
  e.height = 16;
  for (std::uint32_t i = 0; i < 8; ++i) e.sprites.push_back({i, 16.0f * static_cast<float>(i), 0.0f, 16.0f, 16.0f});
  Picture pic(128, 16);
  for (int k = 0; k < 2; ++k) {
    const Rgba c = k == 0 ? a.hair : b.hair;
    const float x = 32.0f * static_cast<float>(k);
    pic.polygon({{x + 8.0f, 1.0f}, {x + 14.0f, 14.0f}, {x + 8.0f, 11.0f}, {x + 2.0f, 14.0f}}, c);
    pic.disc(x + 8.0f, 9.0f, 1.5f, 1.5f, {255, 255, 255, 255});
    pic.polygon({{x + 24.0f, 1.0f}, {x + 29.0f, 14.0f}, {x + 24.0f, 11.0f}, {x + 19.0f, 13.0f}}, c);
    pic.box(70.0f + 16.0f * static_cast<float>(k), 1.0f, 4.0f, 14.0f, {c.r, c.g, c.b, 210});
  }
  pic.disc(104.0f, 8.0f, 4.0f, 4.0f, {255, 255, 255, 255});
  pic.disc(104.0f, 8.0f, 2.5f, 2.5f, {255, 40, 40, 255});
  pic.disc(120.0f, 8.0f, 5.0f, 5.0f, {255, 255, 255, 200});
  pic.disc(120.0f, 8.0f, 3.0f, 3.0f, a.hair);
  auto hold = [](std::int32_t s) { return AnmAssembler().op(3, 0, {s}).op(4, 60, {0, 0}).end().take(); };
  auto brief = [](std::int32_t s, std::int16_t frames) { return AnmAssembler().op(3, 0, {s}).end(frames).take(); };
  for (std::int32_t i = 0; i < 40; ++i) {
    Bytes script;
    if (i == 0 || i == 5) script = hold(i == 0 ? 0 : 2);
    else if (i < 5) script = hold(1);
    else if (i < 10) script = hold(3);
    else if (i < 18) script = brief(i % 2 == 1 ? 6 : i < 14 ? 4 : 5, 40);
    else if (i == 20) script = brief(7, 30);
    else script = hold(i % 2 == 0 ? 7 : 6);
    e.scripts.push_back({i, std::move(script)});
  }
  e.texture = AnmTextureSpec{1, 128, 16, encode_vktx_pixels(1, pic.rgba())};
  return write_anm({e});
}

// Character k's shot file: four power levels (a level serves the powers
// below its value, the last every power up to the full 128). The first two
// are the sample file's: streams straight up beside the middle, so that a
// player who stays below a boss hits it, one of them homing; from the third
// on each character adds side shots of its own: a spread, more homing
// shots, shots that speed up, or a faster stream.
formats::ShtFile shot_file(std::size_t k) {
  formats::ShtFile f = sample_sht();
  f.speed = 4.0f + 0.125f * static_cast<float>(k);
  f.diagonal_speed = f.speed / std::sqrt(2.0f);
  const bool second = k % 2 == 1;
  const auto anim = [&](std::int32_t n) { return static_cast<std::uint16_t>((second ? 4 : 0) + n % 4); };
  f.levels.clear();
  constexpr std::int32_t LEVEL_VALUES[] = {32, 64, 96, 999};
  for (std::int32_t l = 0; l < 4; ++l) {
    formats::ShtLevel level;
    level.value = LEVEL_VALUES[l];
    for (std::int32_t n = 0; n <= std::min(l + 1, 2); ++n) {
      formats::ShotRecord r = sample_shot_record(n);
      r.anim = anim(n);
      level.records.push_back(r);
    }
    for (std::int32_t n = 1; n < l; ++n) {
      for (const float side : {-1.0f, 1.0f}) {
        formats::ShotRecord s = sample_shot_record(n);
        s.offset = {side * 12.0f * static_cast<float>(n), -8.0f};
        s.damage = static_cast<std::uint16_t>(8 + n);
        s.anim = anim(n + 1);
        s.move_type = 0;
        switch (k) {
          case 0: s.angle = -1.5707964f + side * 0.12f * static_cast<float>(n); break;
          case 4: s.angle = -1.5707964f + side * 0.25f * static_cast<float>(n); break;
          case 2: s.move_type = 1; break;
          case 5: s.move_type = 1; s.speed = 13.0f; break;
          case 3: s.move_type = 3; s.speed = 4.0f; break;
          case 7: s.move_type = 3; s.speed = 2.0f; s.offset[0] *= 2.0f; break;
          case 6: s.first = 3 | (n % 3) << 16; break;
          default: s.speed = 14.0f; break;
        }
        level.records.push_back(s);
      }
    }
    f.levels.push_back(std::move(level));
  }
  return f;
}

// A loading picture: the player's name (or the team's) on a card of its
// colours, shown in the middle of the play area while a stage changes.
Bytes loading_file(const std::string& stem, const std::vector<std::size_t>& characters) {
  AnmEntrySpec e;
  e.name = stem + ".png";
  e.width = 256;
  e.height = 64;
  e.sprites.push_back({0, 0.0f, 0.0f, 256.0f, 64.0f});
  Picture pic(256, 64, {12, 14, 36, 230});
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const float x = 256.0f * static_cast<float>(i) / static_cast<float>(characters.size());
    pic.box(x, 0.0f, 256.0f / static_cast<float>(characters.size()), 6.0f, CHARACTER_LOOKS[characters[i]].hair);
  }
  std::string name;
  for (std::size_t i = 0; i < characters.size(); ++i) name += (i == 0 ? "" : " & ") + std::string(CHARACTERS[characters[i]].name.english);
  pic.text_centred(name, 128.0f, 30.0f, 20.0f, {255, 245, 220, 255});
  pic.text_centred("Now loading", 128.0f, 52.0f, 11.0f, {180, 190, 230, 255});
  e.scripts.push_back({0, hold_at(0, 224.0f, 240.0f)});
  e.texture = AnmTextureSpec{1, 256, 64, encode_vktx_pixels(1, pic.rgba())};
  return write_anm({e});
}

// --- Conversations ---------------------------------------------------------

struct Trio {
  std::string_view ja, en, ru;
};

// The places of the stages by stage index, and the crossroads that the two
// fourth stages share.
constexpr Trio PLACES[] = {
    {"川辺", "the riverbank", "берег реки"},       {"蛾の森", "the moth wood", "лес мотыльков"},
    {"渡し場", "the ferry crossing", "переправа"}, {"鐘楼", "the bell tower", "колокольня"},
    {"鏡の館", "the mirror hall", "зеркальный зал"}, {"図書塔", "the library tower", "башня-библиотека"},
    {"夜の門", "the gate of night", "врата ночи"},  {"夜明けの丘", "the hill of dawn", "холм рассвета"},
    {"星の庭", "the star garden", "звёздный сад"},
};
constexpr Trio CROSSROADS = {"分かれ道", "the crossroads", "перекрёсток"};
constexpr CastName GUARDIAN = {"番人", "the guardian", "страж"};

// The stage's bosses by stage index: the one who speaks for the stage and,
// where the stage has one, a second.
struct StageCast {
  std::string_view boss, second;
};
constexpr StageCast STAGE_CAST[] = {{"st01", ""}, {"st02", ""}, {"st03", ""}, {"st04a", ""}, {"st04b", ""},
                                    {"st05", "st05b"}, {"st06", ""}, {"st07", "st06"}, {"st08", "st08m"}};

// One line in the three languages, with the names filled in.
struct Line {
  std::string ja, en, ru;
};

std::string fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& names) {
  std::string out(text);
  for (const auto& [from, to] : names) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) out.replace(at, from.size(), to);
  }
  return out;
}

std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// The names a conversation's lines are written with.
struct Names {
  Trio place, next;
  CastName boss;
  std::size_t team;
};

Line line_of(const Trio& t, const Names& n) {
  const Character& a = CHARACTERS[2 * n.team];
  return {fill(t.ja, {{"{place}", std::string(n.place.ja)}, {"{next}", std::string(n.next.ja)}, {"{boss}", std::string(n.boss.japanese)},
                      {"{team}", team_name(n.team, "ja")}, {"{a}", std::string(a.name.japanese)}}),
          fill(t.en, {{"{place}", std::string(n.place.en)}, {"{next}", std::string(n.next.en)}, {"{Boss}", capitalised(std::string(n.boss.english))},
                      {"{boss}", std::string(n.boss.english)}, {"{team}", team_name(n.team, "en")}, {"{a}", std::string(a.name.english)}}),
          fill(t.ru, {{"{place}", std::string(n.place.ru)}, {"{next}", std::string(n.next.ru)}, {"{boss}", std::string(n.boss.russian)},
                      {"{team}", team_name(n.team, "ru")}, {"{a}", std::string(a.name.russian)}})};
}

constexpr Trio ARRIVE = {"{place}に着いたね。", "Here we are at {place}.", "Вот мы и на месте: {place}."};
constexpr Trio WAITING = {"{a}、{boss}が待っているよ。", "{Boss} is waiting for us, {a}.", "Нас ждёт {boss}, {a}."};
constexpr Trio CHALLENGE = {"{team}、ここから先へは行かせない！", "{team}, you go no further!", "{team}, дальше вам нельзя!"};
constexpr Trio INTRODUCE = {"わたしは{boss}。今夜はわたしの夜だ。", "I am {boss}, and this night is mine.", "Я {boss}, и эта ночь моя."};
constexpr Trio ALSO = {"わたしもいるよ！", "I am here too!", "И я здесь!"};
constexpr Trio PASSED = {"{boss}は道をあけてくれた。", "{Boss} lets us pass.", "Путь открыт, {boss} нас пропускает."};
constexpr Trio ONWARD = {"{next}へ進もう。", "On to {next}.", "Дальше: {next}."};
constexpr Trio DAWN = {"夜が明ける。", "The night is over.", "Ночь окончена."};
constexpr Trio STARS = {"星はまた静かになった。", "The stars are quiet again.", "Звёзды снова спокойны."};

// The conversation file being written: its instructions as text, and its
// lines under their keys.
struct Conversation {
  std::string stem;
  std::string source;
  std::vector<DialogueText> texts;
  std::size_t entry = 0, line = 0;

  void start_entry(std::size_t n) {
    entry = n;
    line = 0;
    source += "entry\n";
  }
  void text(std::string_view time_and_op, const Line& l) {
    source += std::string(time_and_op) + " \"" + sjis(l.ja) + "\"\n";
    texts.push_back({"msg/" + stem + ".dat/" + std::to_string(entry) + "/" + std::to_string(line++), l.en, l.ru});
  }
  void ops(std::string_view text) { source += text; }
};

// The file's conversations: entry 0 before the boss, where the team
// arrives and the boss (and a second one, where the stage has one) answers;
// entry 1 after the boss, which clears the stage, or at a final stage ends
// the game. At stage index 5 entries 2 and 3 are the other closings the
// route decision (started as entry 10) picks: 1 leads to the gate of night,
// 2 to the hill of dawn, 3 asks the player which way and goes on as 1 or 2.
Conversation conversation(std::string_view stem, std::size_t stage, std::size_t team, bool shared) {
  Conversation c;
  c.stem = std::string(stem);
  const StageCast& cast = STAGE_CAST[stage];
  Names n;
  n.place = shared ? CROSSROADS : PLACES[stage];
  n.next = stage == 2 ? CROSSROADS : stage == 3 || stage == 4 ? PLACES[5] : stage < 2 ? PLACES[stage + 1] : PLACES[6];
  n.boss = shared ? GUARDIAN : boss(cast.boss).name;
  n.team = team;
  c.start_entry(0);
  c.ops("0 skippable 1\n0 portrait_script 0 0\n0 portrait_script 1 2\n0 portrait_script 2 1\n");
  if (!cast.second.empty()) c.ops("0 portrait_script 3 2\n");
  c.ops("0 speaker_faces 0 0 -1 -1 -1\n");
  c.text("0 speaker_line", line_of(ARRIVE, n));
  c.ops("30 wait 300\n30 speaker_faces 1 -1 0 -1 -1\n");
  c.text("30 speaker_line", line_of(WAITING, n));
  c.ops("60 wait 300\n60 speaker_faces 2 -1 -1 0 -1\n");
  c.text("60 speaker_line", line_of(CHALLENGE, n));
  c.text("60 speaker_line", line_of(INTRODUCE, n));
  c.ops("90 wait 300\n");
  std::int32_t at = 90;
  if (!cast.second.empty()) {
    c.ops("90 speaker_faces 3 -1 -1 -1 0\n");
    c.text("90 speaker_line", line_of(ALSO, n));
    c.ops("120 wait 300\n");
    at = 120;
  }
  c.ops(std::to_string(at) + " music 1\n" + std::to_string(at) + " portrait_interrupt 2 2\n" + std::to_string(at + 30) + " end\n");
  auto closing = [&](std::size_t entry, const Trio& last, const Names& names, bool final_stage) {
    c.start_entry(entry);
    c.ops("0 text_box\n");
    c.text("0 top_line", line_of(PASSED, names));
    c.text("0 bottom_line", line_of(last, names));
    c.ops(final_stage ? "60 wait 240\n60 stage_clear\n90 stage_end\n" : "60 wait 240\n60 stage_clear\n60 halt\n");
  };
  if (stage == 5) {
    Names to_gate = n, to_hill = n;
    to_gate.next = PLACES[6];
    to_hill.next = PLACES[7];
    closing(1, ONWARD, to_gate, false);
    closing(2, ONWARD, to_hill, false);
    c.start_entry(3);
    c.ops("0 text_box\n");
    c.text("0 top_line", line_of({"夜の門へ", "To the gate of night", "К вратам ночи"}, n));
    c.text("0 bottom_line", line_of({"夜明けの丘へ", "To the hill of dawn", "К холму рассвета"}, n));
    c.ops("0 choice 600\n0 branch\n");
  } else {
    closing(1, stage == 8 ? STARS : stage >= 6 ? DAWN : ONWARD, n, stage >= 6);
  }
  return c;
}

// Every conversation file once, at the first place the dialogue table names
// it (for a stage index and a team). The
// first stage's first file is the folder's sample conversation, written
// elsewhere; its lines are listed here all the same.
std::vector<Conversation> conversations() {
  std::vector<Conversation> out;
  for (std::uint64_t stage = 0; stage < 9; ++stage) {
    for (std::uint8_t team = 0; team < 4; ++team) {
      std::string stem = core::msg_file_name(stage, team);
      stem.resize(stem.size() - std::string_view(".dat").size());
      bool seen = false;
      for (const Conversation& c : out) seen = seen || c.stem == stem;
      if (seen || stem == "msg1a") continue;
      out.push_back(conversation(stem, stage, team, stem == "msg4dm"));
    }
  }
  return out;
}

}  // namespace
}  // namespace cast

std::vector<DialogueText> cast_dialogue_texts() {
  using cast::Conversation;
  std::vector<DialogueText> out = {
      {"msg/msg1a.dat/0/0", "Who is there, in the dark?", "Кто там, во тьме?"},
      {"msg/msg1a.dat/0/1", "Only the one who keeps the lanterns.", "Лишь та, что хранит фонари."},
      {"msg/msg1a.dat/0/2", "Step aside, please.", "Посторонитесь, пожалуйста."},
      {"msg/msg1a.dat/1/0", "The night is quiet now.", "Ночь теперь тиха."},
      {"msg/msg1a.dat/1/1", "On we go.", "Идём дальше."},
  };
  for (Conversation& c : cast::conversations()) {
    for (DialogueText& t : c.texts) out.push_back(std::move(t));
  }
  return out;
}

void add_cast_files(std::vector<GameFile>& files) {
  for (std::size_t team = 0; team < 4; ++team) {
    const std::string n = "0" + std::to_string(team);
    put_game_file(files, "player" + n + ".anm", cast::player_file(team));
    put_game_file(files, "ply" + n + "a.sht", write_sht(cast::shot_file(2 * team)));
    put_game_file(files, "ply" + n + "as.sht", write_sht(cast::shot_file(2 * team + 1)));
    put_game_file(files, "loading" + n + ".anm", cast::loading_file("loading" + n, {2 * team, 2 * team + 1}));
    // The solo pictures: "a" for the odd shot type (the team's second
    // character), "h" for the even one (its first).
    put_game_file(files, "loading" + n + "a.anm", cast::loading_file("loading" + n + "a", {2 * team + 1}));
    put_game_file(files, "loading" + n + "h.anm", cast::loading_file("loading" + n + "h", {2 * team}));
  }
  for (std::size_t k = 0; k < CHARACTERS.size(); ++k) {
    const Character& c = CHARACTERS[k];
    put_game_file(files, "face_" + std::string(c.code) + "00.anm", cast::face_file(std::string(c.code) + "00", cast::CHARACTER_LOOKS[k], c.name.english, false));
    // The characters who stand as bosses in the spell practice of the fourth stage.
    if (c.code != "ar" && c.code != "co") {
      put_game_file(files, "face_" + std::string(c.code) + "sp.anm", cast::face_file(std::string(c.code) + "sp", cast::CHARACTER_LOOKS[k], c.name.english, true));
    }
  }
  for (const cast::Boss& b : cast::BOSSES) {
    put_game_file(files, "face_" + std::string(b.code) + ".anm", cast::face_file(b.code, b.look, b.name.english, true));
    const std::string sp = b.code == "st05b" ? "st05msp" : b.code == "st08m" ? "st08msp" : std::string(b.code) + "sp";
    put_game_file(files, "face_" + sp + ".anm", cast::face_file(sp, b.look, b.name.english, true));
  }
  for (cast::Conversation& c : cast::conversations()) put_game_file(files, c.stem + ".dat", assemble_msg(c.source));
}

}  // namespace velk::testing
