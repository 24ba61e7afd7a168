// The synthetic game's stages. Every stage is written from one row of the
// stage table: its colours and background motif, its title texts, its boss
// and cards. The patterns are made so that a player who stays where a stage
// starts it (x 192, y 384) is never hit: aimed volleys straddle their aim,
// rings from off-centre shooters are aimed rings with the aim between two
// bullets, and no enemy's path comes near that spot.
#include "velk/testing/game_folder_stages.hpp"

#include <array>
#include <algorithm>
#include <bit>
#include <string>

#include <fmt/format.h>

#include "velk/testing/anm_writer.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/music_writer.hpp"
#include "velk/testing/picture.hpp"
#include "velk/testing/std_writer.hpp"

namespace velk::testing {

namespace {

constexpr float PI = 3.14159265f;
constexpr float HALF_PI = PI / 2.0f;

struct StageRow {
  std::string_view number;   // "2", "4a": the enemy script's and sprites' file names
  std::string_view std_stem;  // "stage2"
  std::string_view bg;        // the background sheet ("stg4abg" serves 4A and 4B)
  std::string_view title;     // "Stage 2"
  std::string_view name;      // the stage's name
  std::string_view subtitle;
  std::string_view boss;
  Rgba colour;   // the stage's own colour: enemies, titles
  Rgba ground;   // the background's ground colour
  std::uint32_t fog;    // 0xAARRGGBB
  std::uint32_t clear;  // the background colour
  int motif;            // the background's and the enemies' shape, 0..8
  std::int16_t first_card;
  std::array<std::string_view, 2> cards;  // a second card on the final stages and the Extra stage
  std::array<std::string_view, 2> music;  // the stage's and its boss's track titles
  int ways;             // bullets per volley
  float speed;          // bullet speed
  std::int32_t colour_index;  // the bullets' colour
};

// Stage 1's row gives only its title sheet, its boss's portraits and its
// music; its scripts and background are its own (game_folder_session.cpp).
constexpr StageRow STAGES[] = {
    {"1", "stage1", "stg1bg", "Stage 1", "Dusk on the Riverbank", "The lanterns are lit", "Lumen",
     {255, 180, 80, 255}, {70, 140, 70, 255}, 0xFF202040u, 0xFF102030u, 0, 0,
     {"Sample Sign \"Lantern Ring\"", ""}, {"Dusk on the Riverbank", "Keeper of the Night"}, 2, 2.5f, 0},
    {"2", "stage2", "stg2bg", "Stage 2", "The Moth Wood", "Pale wings at dusk", "Muslin",
     {220, 200, 150, 255}, {60, 80, 50, 255}, 0xFF203020u, 0xFF0A140Au, 1, 13,
     {"Moth Sign \"Powdered Wings\"", ""}, {"Into the Moth Wood", "Muslin's Flutter"}, 4, 2.2f, 1},
    {"3", "stage3", "stg3bg", "Stage 3", "The Ferry Crossing", "Lamps over black water", "Ferris",
     {120, 170, 220, 255}, {40, 70, 110, 255}, 0xFF102840u, 0xFF040C18u, 5, 32,
     {"Ferry Sign \"Turning Wheel\"", ""}, {"The Ferry Crossing", "Ferris's Wheel"}, 6, 2.4f, 2},
    {"4a", "stage4a", "stg4abg", "Stage 4A", "The Bell Tower", "Cold bronze under the roof", "Bella",
     {230, 190, 90, 255}, {110, 90, 40, 255}, 0xFF403010u, 0xFF201808u, 2, 54,
     {"Bell Sign \"Midnight Peal\"", ""}, {"The Bell Tower", "Bella's Peal"}, 4, 2.6f, 3},
    {"4b", "stage4b", "stg4abg", "Stage 4B", "The Mirror Hall", "Every step seen twice", "Mira",
     {190, 210, 240, 255}, {70, 80, 120, 255}, 0xFF202840u, 0xFF0A0C1Cu, 3, 77,
     {"Mirror Sign \"Second Reflection\"", ""}, {"The Mirror Hall", "Mira's Reflection"}, 6, 2.3f, 4},
    {"5", "stage5", "stg5bg", "Stage 5", "The Library Tower", "Two roads at the top", "Owlen",
     {200, 150, 80, 255}, {90, 60, 40, 255}, 0xFF302010u, 0xFF140A04u, 0, 100,
     {"Owl Sign \"Turning Pages\"", ""}, {"The Library Tower", "Owlen's Watch"}, 8, 2.5f, 5},
    {"6", "stage6", "stg6bg", "Stage 6A", "The Gate of Night", "The first road's end", "Nox",
     {180, 60, 90, 255}, {40, 30, 70, 255}, 0xFF201030u, 0xFF0C0418u, 4, 123,
     {"Night Sign \"Closing Gate\"", "Night Sign \"Lantern Eclipse\""}, {"The Gate of Night", "Nox's Crest"}, 6,
     2.7f, 6},
    {"7", "stage7", "stg7bg", "Stage 6B", "The Hill of Dawn", "The second road's end", "Aurora",
     {250, 170, 120, 255}, {140, 90, 70, 255}, 0xFF402030u, 0xFF200C10u, 6, 151,
     {"Dawn Sign \"First Light\"", "Dawn Sign \"Morning Chorus\""}, {"The Hill of Dawn", "Aurora's Sunrise"}, 8,
     2.6f, 7},
    {"8", "stage8", "stg8bg", "Extra Stage", "The Star Garden", "After the vigil", "Selene",
     {220, 225, 245, 255}, {40, 40, 70, 255}, 0xFF181830u, 0xFF04040Cu, 7, 194,
     {"Moon Sign \"Silver Halo\"", "Moon Sign \"Garden of Falling Stars\""}, {"The Star Garden", "Selene's Halo"}, 8,
     2.8f, 0},
};

// The characters' last-word cards of spell practice: their files' codes in
// the order of the card numbers from 216.
constexpr std::array<std::string_view, 6> LAST_WORDS = {"ta", "hz", "ln", "ar", "we", "ve"};

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

Rgba shade(Rgba c, float f) {
  auto k = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(v) * f)); };
  return {k(c.r), k(c.g), k(c.b), c.a};
}

// One of nine simple shapes, centred on (cx, cy) with radius r.
void motif_shape(Picture& pic, int motif, float cx, float cy, float r, Rgba c) {
  switch (motif % 9) {
    case 0: pic.disc(cx, cy, r, r, c); break;
    case 1: pic.polygon({{cx, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}}, c); break;  // a crane's fold
    case 2:  // a bell
      pic.disc(cx, cy - r * 0.3f, r * 0.6f, r * 0.6f, c);
      pic.polygon({{cx - r * 0.6f, cy - r * 0.3f}, {cx + r * 0.6f, cy - r * 0.3f}, {cx + r, cy + r * 0.7f}, {cx - r, cy + r * 0.7f}}, c);
      break;
    case 3: pic.polygon({{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}, c); break;  // a prism
    case 4:  // a flame
      pic.disc(cx, cy + r * 0.3f, r * 0.7f, r * 0.7f, c);
      pic.polygon({{cx, cy - r}, {cx + r * 0.7f, cy + r * 0.3f}, {cx - r * 0.7f, cy + r * 0.3f}}, c);
      break;
    case 5:  // a clock face
      pic.ring(cx, cy, r * 0.85f, r * 0.3f, c);
      pic.box(cx - r * 0.08f, cy - r * 0.7f, r * 0.16f, r * 0.7f, c);
      break;
    case 6:  // a sun
      pic.disc(cx, cy, r * 0.55f, r * 0.55f, c);
      for (int k = 0; k < 4; ++k) {
        const float dx = (k % 2 == 0 ? 1.0f : 0.0f) * r, dy = (k % 2 == 1 ? 1.0f : 0.0f) * r;
        const float s = k < 2 ? 1.0f : -1.0f;
        pic.disc(cx + s * dx * 0.85f, cy + s * dy * 0.85f, r * 0.15f, r * 0.15f, c);
      }
      break;
    case 7:  // a star
      pic.polygon({{cx, cy - r}, {cx + r * 0.3f, cy}, {cx, cy + r}, {cx - r * 0.3f, cy}}, c);
      pic.polygon({{cx - r, cy}, {cx, cy - r * 0.3f}, {cx + r, cy}, {cx, cy + r * 0.3f}}, c);
      break;
    default:  // an unlit lantern
      pic.box(cx - r * 0.5f, cy - r * 0.7f, r, r * 1.4f, c);
      pic.box(cx - r * 0.7f, cy - r * 0.9f, r * 1.4f, r * 0.25f, c);
      pic.box(cx - r * 0.7f, cy + r * 0.65f, r * 1.4f, r * 0.25f, c);
      break;
  }
}

// A sheet of four 32x32 sprites on a 64x64 texture; script k shows sprite
// k and waits for an interrupt.
AnmEntrySpec four_sprite_sheet(std::string name, const Picture& pic) {
  AnmEntrySpec e;
  e.name = std::move(name);
  e.width = 64;
  e.height = 64;
  for (std::uint32_t k = 0; k < 4; ++k) {
    e.sprites.push_back({k, 32.0f * static_cast<float>(k % 2), 32.0f * static_cast<float>(k / 2), 32.0f, 32.0f});
    e.scripts.push_back({static_cast<std::int32_t>(k), AnmAssembler().op(3, 0, {static_cast<std::int32_t>(k)}).op(20, 0).end().take()});
  }
  e.texture = AnmTextureSpec{1, 64, 64, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// The background's sprites: the ground tile with the motif in its corner, a
// band across the road, the motif large (the objects beside the road) and a
// plain tile of the fog colour.
Bytes background_anm(const StageRow& s) {
  Picture pic(64, 64);
  pic.box(0.0f, 0.0f, 32.0f, 32.0f, s.ground);
  pic.box(0.0f, 0.0f, 32.0f, 1.0f, shade(s.ground, 0.6f));
  pic.box(0.0f, 0.0f, 1.0f, 32.0f, shade(s.ground, 0.6f));
  motif_shape(pic, s.motif, 16.0f, 16.0f, 7.0f, shade(s.ground, 1.4f));
  pic.box(32.0f, 12.0f, 32.0f, 8.0f, shade(s.colour, 0.8f));
  motif_shape(pic, s.motif, 16.0f, 48.0f, 14.0f, s.colour);
  pic.box(32.0f, 32.0f, 32.0f, 32.0f, shade(s.ground, 0.4f));
  return write_anm({four_sprite_sheet(fmt::format("data/{}.png", s.bg), pic)});
}

// The stage's enemies: sprite 0 the fairy, 1 the crossing spirit, 2 the
// boss's body, 3 its motif; all in the stage's colour and shape.
Bytes enemy_anm(std::string_view stem, Rgba colour, int motif) {
  Picture pic(64, 64);
  pic.polygon({{2.0f, 6.0f}, {14.0f, 14.0f}, {4.0f, 24.0f}}, shade(colour, 0.7f));
  pic.polygon({{30.0f, 6.0f}, {18.0f, 14.0f}, {28.0f, 24.0f}}, shade(colour, 0.7f));
  motif_shape(pic, motif, 16.0f, 16.0f, 8.0f, colour);
  pic.disc(16.0f, 15.0f, 2.0f, 2.0f, {255, 255, 255, 255});
  pic.ring(48.0f, 16.0f, 11.0f, 3.0f, colour);
  motif_shape(pic, motif, 48.0f, 16.0f, 6.0f, shade(colour, 1.3f));
  pic.disc(16.0f, 48.0f, 14.0f, 14.0f, shade(colour, 0.5f));
  motif_shape(pic, motif, 16.0f, 48.0f, 11.0f, colour);
  pic.disc(12.0f, 46.0f, 2.0f, 2.0f, {255, 255, 255, 255});
  pic.disc(20.0f, 46.0f, 2.0f, 2.0f, {255, 255, 255, 255});
  motif_shape(pic, motif, 48.0f, 48.0f, 14.0f, shade(colour, 1.2f));
  return write_anm({four_sprite_sheet(fmt::format("data/{}.png", stem), pic)});
}

// The title sheet: sprite 0 the stage's number, 1 its name, 2 its
// subtitle, 3 to 6 the titles of the tracks of music slots 0 to 3 (the
// stage's theme, its boss's, then those two again). Scripts 0..2 show the
// stage's titles down the play area's middle for six seconds and fade them
// out; script 3 shows the music title at the bottom right.
Bytes title_anm(const StageRow& s) {
  AnmEntrySpec e;
  e.name = fmt::format("data/stg{}txt.png", s.number);
  e.width = 256;
  e.height = 160;
  Picture pic(256, 160);
  pic.text_centred(s.title, 128.0f, 16.0f, 26.0f, s.colour);
  pic.text_centred(s.name, 128.0f, 48.0f, 20.0f, {255, 255, 255, 255});
  pic.text_centred(s.subtitle, 128.0f, 76.0f, 13.0f, shade(s.colour, 0.9f));
  e.sprites = {{0, 0.0f, 0.0f, 256.0f, 32.0f}, {1, 0.0f, 32.0f, 256.0f, 32.0f}, {2, 0.0f, 64.0f, 256.0f, 24.0f}};
  for (std::uint32_t k = 0; k < 4; ++k) {
    const float y = 88.0f + 18.0f * static_cast<float>(k);
    constexpr std::size_t TRACK_OF_SLOT[] = {0, 1, 1, 0};
    pic.text(fmt::format("\u266a {}", s.music[TRACK_OF_SLOT[k]]), 4.0f, y + 2.0f, 12.0f, {255, 255, 255, 255});
    e.sprites.push_back({3 + k, 0.0f, y, 256.0f, 18.0f});
  }
  const float ys[] = {160.0f, 196.0f, 226.0f};
  for (std::int32_t k = 0; k < 3; ++k) {
    e.scripts.push_back({k, AnmAssembler().op(3, 0, {k}).op(6, 0, {192.0f, ys[k], 0.0f}).op(15, 360, {0, 60}).end(420).take()});
  }
  e.scripts.push_back({3, AnmAssembler().op(3, 0, {3}).op(6, 0, {256.0f, 456.0f, 0.0f}).op(15, 360, {0, 60}).end(420).take()});
  e.texture = AnmTextureSpec{1, 256, 160, encode_vktx_pixels(1, pic.rgba())};
  return write_anm({e});
}

// A relative jump operand from the instruction about to be written back to
// `target` in the same sub.
std::int32_t back_to(const EclAssembler& a, std::size_t target) { return -static_cast<std::int32_t>(a.size() - target); }

EclShot volley(int ways, float speed, std::int32_t colour, std::int32_t type = 0) {
  EclShot s;
  s.type = type;
  s.colour = colour;
  s.ways = ways;
  s.speed1 = speed;
  s.speed2 = speed;
  return s;
}

constexpr std::uint16_t AIMED_FAN = 96, AIMED_RING_OFFSET = 100;

// The boss's life: its opening attack ends 1000 below it, each card 300
// further down (a card takes a seventh of the damage dealt), and a phase
// that is not beaten in time ends by its time-out; the boss never runs out
// of life.
constexpr std::int32_t BOSS_LIFE = 10000;

// The subs of a stage: 0 a fairy that sinks in from the top, fires three
// aimed fans and leaves upward; 1 and 2 spirits that cross the screen to the
// right and to the left firing aimed rings; 3 the boss's opening attack; 4
// (and 5 on the final stages) its cards; the last sub its leaving; and, for
// spell practice, one more that brings the boss straight to its first card.
struct BossPlan {
  std::int32_t practice_sub;
  std::int32_t leave_sub;
};

BossPlan stage_subs(const StageRow& s, std::int16_t first_card, std::size_t cards, EclSpec& spec) {
  const std::int32_t leave = static_cast<std::int32_t>(4 + cards);
  const std::int32_t colour = s.colour_index;
  {
    EclShot fan = volley(s.ways, s.speed, colour);
    fan.angle2 = 0.3f;
    EclAssembler a;
    a.ins("set_stage_sprite", 0, {0})
        .ins("set_hit_box", 0, {20.0f, 20.0f, 20.0f})
        .ins("set_angle_speed", 0, {HALF_PI, 1.0f})
        .shot(AIMED_FAN, 30, fan)
        .shot(AIMED_FAN, 70, fan)
        .shot(AIMED_FAN, 110, fan)
        .ins("set_angle_speed", 150, {-HALF_PI, 2.0f})
        .ins("delete", 330)
        .end();
    spec.subs.push_back(a.take());
  }
  for (float angle : {0.0f, PI}) {
    const EclShot ring = volley(s.ways + 4, s.speed - 0.4f, (colour + 1) % 8);
    EclAssembler a;
    a.ins("set_stage_sprite", 0, {1}).ins("set_hit_box", 0, {20.0f, 20.0f, 20.0f}).ins("set_angle_speed", 0, {angle, 1.6f});
    for (std::int32_t t = 20; t < 290; t += 45) a.shot(AIMED_RING_OFFSET, t, ring);
    a.ins("delete", 300).end();
    spec.subs.push_back(a.take());
  }
  // The opening attack: an aimed ring and a pair of aimed shots straddling
  // the player, until its life mark or ten seconds pass.
  {
    const EclShot ring = volley(2 * s.ways, s.speed, colour);
    EclShot pair = volley(2, s.speed + 0.8f, (colour + 2) % 8);
    pair.angle2 = 0.5f;
    EclAssembler a;
    a.ins("set_stage_sprite", 0, {2})
        .ins("set_hit_box", 0, {32.0f, 32.0f, 32.0f})
        .ins("set_boss_slot", 0, {0})
        .ins("move_to", 0, {60, 0, 192.0f, 128.0f})
        .ins("set_life_mark", 0, {0, BOSS_LIFE - 1000, 4})
        .ins("set_timeout", 0, {600, 4});
    const std::size_t fire = a.size();
    a.shot(AIMED_RING_OFFSET, 60, ring).shot(AIMED_FAN, 80, pair);
    a.ins("jump", 110, {60, back_to(a, fire)}).end();
    spec.subs.push_back(a.take());
  }
  // The cards: layered aimed rings, and on every other stage two beams down
  // either side; the second card also sweeps aimed fans.
  for (std::size_t k = 0; k < cards; ++k) {
    const std::int32_t next = static_cast<std::int32_t>(5 + k);
    formats::SpellCardText card;
    card.name = std::string(s.cards[k]);
    card.second = std::string(s.boss);
    card.card_number = static_cast<std::int16_t>(first_card + static_cast<std::int16_t>(k));
    card.bonus = 1000000 + 500000 * static_cast<std::int32_t>(k);
    EclShot rings = volley(2 * s.ways + 2 * static_cast<int>(k), s.speed + 0.6f, (colour + 3 + static_cast<std::int32_t>(k)) % 8);
    rings.layers = 3;
    rings.speed2 = s.speed - 1.0f;
    EclShot fan = volley(4, s.speed + 1.0f, (colour + 5) % 8);
    fan.angle2 = 0.3f;
    EclAssembler a;
    std::int32_t t = 0;
    if (k > 0) {
      a.ins("end_spell_card", 0);
      t = 30;
    }
    // The time-out comes first: the card's bonus falls by a step that the
    // declaration takes from it (with none set, the whole bonus in a second).
    a.ins("set_timeout", t, {900, next})
        .ins("set_life_mark", t, {0, BOSS_LIFE - 1000 - 300 * static_cast<std::int32_t>(k + 1), next})
        .spell_card(t, card);
    if (s.motif % 2 == 1 || k > 0) {
      EclLaser beam;
      beam.colour = (colour + 4) % 8;
      beam.speed = 4.0f;
      beam.max_length = 400.0f;
      beam.width = 16.0f;
      beam.warn_frames = 30;
      beam.active_frames = 600;
      beam.fade_frames = 20;
      beam.angle = HALF_PI + 0.7f;
      a.laser(114, t + 30, beam);
      beam.angle = HALF_PI - 0.7f;
      a.laser(114, t + 30, beam);
    }
    const std::int32_t loop = t + 60;
    const std::size_t fire = a.size();
    a.shot(AIMED_RING_OFFSET, loop, rings);
    if (k > 0) a.shot(AIMED_FAN, loop + 20, fan);
    a.ins("jump", loop + 50, {loop, back_to(a, fire)}).end();
    spec.subs.push_back(a.take());
  }
  spec.subs.push_back(EclAssembler()
                          .ins("end_spell_card", 0)
                          .ins("set_boss_slot", 0, {-1})
                          .ins("set_angle_speed", 30, {-HALF_PI, 2.0f})
                          .ins("delete", 150)
                          .end()
                          .take());
  // Spell practice: the boss takes its place and goes to its first card.
  spec.subs.push_back(EclAssembler()
                          .ins("set_stage_sprite", 0, {2})
                          .ins("set_hit_box", 0, {32.0f, 32.0f, 32.0f})
                          .ins("set_boss_slot", 0, {0})
                          .ins("move_to", 0, {60, 0, 192.0f, 128.0f})
                          .ins("set_life_mark", 0, {0, BOSS_LIFE - 1000, 4})
                          .ins("set_timeout", 0, {60, 4})
                          .ins("wait", 0, {1000})
                          .end()
                          .take());
  return {leave + 1, leave};
}

// Four waves, the opening conversation, the boss, and the closing
// conversation (the stage's clear); stage 5 closes with the conversation
// that chooses the final road.
Bytes stage_ecl(std::size_t index, const StageRow& s) {
  EclSpec spec;
  const std::size_t cards = s.cards[1].empty() ? 1 : 2;
  stage_subs(s, s.first_card, cards, spec);
  auto dropper = [](float x) { return std::vector<EclValue>{x, 32.0f, 60, 0, 200}; };
  auto crosser = [](float x, float y) { return std::vector<EclValue>{x, y, 80, 0, 300}; };
  spec.timelines.push_back(EclTimelineAssembler()
                               .at(20, 0, 0, dropper(64.0f))
                               .at(40, 0, 0, dropper(320.0f))
                               .at(70, 0, 0, dropper(112.0f))
                               .at(90, 0, 0, dropper(272.0f))
                               .at(180, 0, 1, crosser(-16.0f, 72.0f))
                               .at(210, 0, 2, crosser(400.0f, 104.0f))
                               .at(260, 0, 1, crosser(-16.0f, 136.0f))
                               .at(290, 0, 2, crosser(400.0f, 88.0f))
                               .at(400, 0, 0, dropper(48.0f))
                               .at(400, 0, 0, dropper(336.0f))
                               .at(430, 0, 0, dropper(96.0f))
                               .at(430, 0, 0, dropper(288.0f))
                               .at(520, 0, 1, crosser(-16.0f, 56.0f))
                               .at(520, 0, 2, crosser(400.0f, 120.0f))
                               .at(580, 0, 0, dropper(80.0f))
                               .at(600, 0, 0, dropper(304.0f))
                               .at(720, 6, 0)
                               .at(720, 7, 0)
                               .at(730, 0, 3, {192.0f, 32.0f, BOSS_LIFE, 0, 10000 * static_cast<std::int32_t>(index + 1)})
                               .at(740, 10, 0)
                               .at(760, 6, index == 5 ? 10 : 1)
                               .at(760, 7, 0)
                               .end()
                               .take());
  return write_ecl(spec);
}

// Spell practice's script: the boss alone, brought to the card.
Bytes practice_ecl(const StageRow& s, std::int16_t first_card, std::size_t cards) {
  EclSpec spec;
  const BossPlan plan = stage_subs(s, first_card, cards, spec);
  spec.timelines.push_back(EclTimelineAssembler()
                               .at(60, 0, plan.practice_sub, {192.0f, 32.0f, BOSS_LIFE, 0, 10000})
                               .at(70, 10, 0)
                               .end()
                               .take());
  return write_ecl(spec);
}

// The background: the ground with a band across it laid along the camera's
// path, the stage's motif standing beside it on both sides. The script sets
// the fog, the background colour and the camera, then (outside spell
// practice) moves the camera forward; spell practice's background stands still.
Bytes stage_std(const StageRow& s, bool practice) {
  StdSpec spec;
  spec.music_names = {fmt::format("bgm/stage{}.mid", s.number), fmt::format("bgm/boss{}.mid", s.number), "", ""};
  StdObjectSpec ground;
  ground.id = 0;
  ground.size = {256.0f, 0.0f, 256.0f};
  ground.quads = {{0, std_quad0(0, 0.0f, 0.0f, 0.0f, 256.0f, 256.0f)},
                  {1, std_quad1(1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, bits(256.0f), 24.0f + 4.0f * static_cast<float>(s.motif))}};
  StdObjectSpec mark;
  mark.id = 1;
  mark.byte = 1;
  mark.size = {64.0f, 96.0f, 64.0f};
  mark.quads = {{0, std_quad0(2, 0.0f, -96.0f, 0.0f, 64.0f, 96.0f)}};
  spec.objects = {ground, mark};
  const float side = 80.0f + 8.0f * static_cast<float>(s.motif);
  for (int k = 0; k < 5; ++k) {
    const float z = 256.0f * static_cast<float>(k);
    spec.instances.push_back({0, {0.0f, 0.0f, z}});
    spec.instances.push_back({1, {(k % 2 == 0 ? -side : side), 0.0f, z + 64.0f}});
  }
  spec.declared_quads = 3;
  spec.script = {
      std_record(0, 1, {s.fog, bits(300.0f), bits(1200.0f)}),
      std_record(0, 13, {s.clear, 0, 0}),
      std_record(0, 5, {bits(0.0f), bits(-300.0f), bits(-400.0f)}),
      std_record(0, 7, {bits(0.0f), bits(0.3f + 0.02f * static_cast<float>(s.motif)), bits(1.0f)}),
      std_record(0, 29, {0, 0, 0}),
  };
  if (!practice) {
    spec.script.push_back(std_record(60, 5, {bits(0.0f), bits(-300.0f), bits(600.0f)}));
    spec.script.push_back(std_record(60, 6, {900, 0, 0}));
  }
  spec.script.push_back(std_record(1000, 3, {0, 0, 0}));
  return write_std(spec);
}

// The effects' extra sheet of the last-word cards: four sprites in the
// card's colour.
Bytes card_effects_anm(std::string_view name, Rgba colour, int motif) {
  Picture pic(64, 64);
  for (int k = 0; k < 4; ++k) {
    motif_shape(pic, motif, 16.0f + 32.0f * static_cast<float>(k % 2), 16.0f + 32.0f * static_cast<float>(k / 2),
                6.0f + 2.0f * static_cast<float>(k), shade(colour, 0.6f + 0.2f * static_cast<float>(k)));
  }
  return write_anm({four_sprite_sheet(fmt::format("data/{}.png", name), pic)});
}

}  // namespace

std::span<const FolderTrack> folder_tracks() {
  // The title's, the first stage's and the first ending's tracks come first
  // as the audio tests know them; the ending's and the staff roll's are
  // tracks 18 and 19, whose heard flags an ending sets.
  static const std::vector<FolderTrack> tracks = [] {
    std::vector<FolderTrack> t = {{"velk_01", "Lantern Vigil", "The title theme."}};
    for (std::size_t i = 0; i < std::size(STAGES); ++i) {
      const StageRow& s = STAGES[i];
      const std::string stage = i == 8 ? "the Extra stage" : "stage " + std::string(s.title.substr(6));
      if (i == 8) {
        t.push_back({"ending", "Lanterns at Daybreak", "The endings' theme."});
        t.push_back({"staffroll", "Names in the Lantern Light", "The staff roll's theme."});
      }
      t.push_back({fmt::format("stage{}", s.number), std::string(s.music[0]), fmt::format("The theme of {}.", stage)});
      t.push_back({fmt::format("boss{}", s.number), std::string(s.music[1]), fmt::format("{}'s theme, {}'s boss.", s.boss, stage)});
      if (i == 0) t.push_back({"velk_02", "Morning", "The morning after the vigil."});
    }
    return t;
  }();
  return tracks;
}

Bytes stage1_boss_card() {
  // The sample script's card and laser.
  const formats::SpellCardText card = sample_card_text();
  const EclLaser beam = sample_card_beam();
  EclShot fan = volley(4, 2.5f, 0);
  fan.speed2 = 1.0f;
  fan.angle2 = 0.35f;
  EclAssembler a;
  a.ins("set_timeout", 0, {600, 5}).spell_card(0, card).laser(114, 30, beam);
  const std::size_t fire = a.size();
  a.shot(AIMED_FAN, 60, fan).ins("wait", 60, {50});
  a.ins("jump", 60, {60, back_to(a, fire)}).end();
  return a.take();
}

Bytes stage1_boss_opening() {
  EclShot ring = volley(12, 1.0f, 2);
  EclAssembler a;
  a.ins("set_sprite", 0, {0})
      .ins("set_hit_box", 0, {24.0f, 24.0f, 24.0f})
      .ins("set_boss_slot", 0, {0})
      .ins("move_to", 0, {60, 0, 192.0f, 128.0f})
      .ins("set_life_mark", 0, {0, 2000, 4})
      .ins("set_timeout", 0, {480, 4});
  const std::size_t fire = a.size();
  a.shot(AIMED_RING_OFFSET, 60, ring);
  a.ins("jump", 100, {60, back_to(a, fire)}).end();
  return a.take();
}

std::vector<formats::BgmIndexEntry> folder_bgm_index() {
  // The first four tracks are the sample index's; the others two seconds
  // each, looping after half a second. 44.1 kHz frames of 4 bytes.
  std::vector<formats::BgmIndexEntry> out = sample_bgm_index();
  std::uint64_t offset = out.back().data_offset + 4 * out.back().length;
  for (std::size_t t = out.size(); t < folder_tracks().size(); ++t) {
    out.push_back({fmt::format("{}.wav", folder_tracks()[t].stem), offset, 22050, 88200});
    offset += 4 * 88200;
  }
  return out;
}

void add_stage_files(std::vector<GameFile>& files) {
  for (std::size_t i = 0; i < std::size(STAGES); ++i) {
    const StageRow& s = STAGES[i];
    put_game_file(files, fmt::format("stg{}txt.anm", s.number), title_anm(s));
    if (i == 0) continue;  // the first stage's scripts and background are the session's
    const std::size_t cards = s.cards[1].empty() ? 1 : 2;
    put_game_file(files, fmt::format("ecldata{}.ecl", s.number), stage_ecl(i, s));
    put_game_file(files, fmt::format("ecldata{}sp.ecl", s.number), practice_ecl(s, s.first_card, cards));
    put_game_file(files, fmt::format("{}.std", s.std_stem), stage_std(s, false));
    put_game_file(files, fmt::format("{}_s.std", s.std_stem), stage_std(s, true));
    if (s.bg != STAGES[i - 1].bg) put_game_file(files, fmt::format("{}.anm", s.bg), background_anm(s));
    put_game_file(files, fmt::format("stg{}enm.anm", s.number), enemy_anm(fmt::format("stg{}enm", s.number), s.colour, s.motif));
  }
  put_game_file(files, "ecldata1sp.ecl", practice_ecl(STAGES[0], STAGES[0].first_card, 1));
  put_game_file(files, "stage1_s.std", stage_std(STAGES[0], true));
  // The last words: the Extra stage's boss with one card each, in the
  // colours of the character whose card it is.
  for (std::size_t k = 0; k < LAST_WORDS.size(); ++k) {
    StageRow s = STAGES[8];
    const auto h = static_cast<std::uint8_t>(LAST_WORDS[k][0] * 37), g = static_cast<std::uint8_t>(LAST_WORDS[k][1] * 53);
    s.colour = {static_cast<std::uint8_t>(120 + h % 130), static_cast<std::uint8_t>(120 + g % 130), static_cast<std::uint8_t>(120 + (h ^ g) % 130), 255};
    s.motif = static_cast<int>(k);
    s.cards = {"Last Word \"Lantern Vigil\"", ""};
    const std::string code(LAST_WORDS[k]);
    put_game_file(files, "ecldata_" + code + ".ecl", practice_ecl(s, static_cast<std::int16_t>(216 + k), 1));
    put_game_file(files, "stgenm_" + code + ".anm", enemy_anm("stgenm_" + code, s.colour, s.motif));
    put_game_file(files, "eff09" + code + ".anm", card_effects_anm("eff09" + code, s.colour, s.motif));
  }
  // Every track's MIDI file (the first stage's and the title's and ending's
  // are the audio files').
  for (std::size_t t = 0; t < folder_tracks().size(); ++t) {
    const std::string name = fmt::format("{}.mid", folder_tracks()[t].stem);
    if (std::any_of(files.begin(), files.end(), [&](const GameFile& f) { return f.name == name; })) continue;
    put_game_file(files, name, looping_midi(96, 96 * 2, 96 * 8, static_cast<std::uint8_t>(48 + 2 * t)));
  }
}

}  // namespace velk::testing
