// The front-end screens' files of the synthetic game folder: the title
// menu's sprites and scripts, the result screen's, the music room's and the
// staff roll's, and the title, result, selection, music-room and notice
// pictures.
#include <spng.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "velk/base/panic.hpp"
#include "velk/core/session/score.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "velk/testing/version_list_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/picture.hpp"

namespace velk::testing {

namespace {
Bytes encode_png(std::uint32_t w, std::uint32_t h, Bytes rgba);
}

// A 4x4-pixel RGBA PNG of one colour, encoded by libspng.
Bytes flat_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes rgba;
  for (std::uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return encode_png(w, h, std::move(rgba));
}

namespace {
Bytes encode_png(std::uint32_t w, std::uint32_t h, Bytes rgba) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) base::panic("png encoder");
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  if (spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) base::panic("png encoder");
  std::size_t size = 0;
  int err = 0;
  auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
  if (buf == nullptr) base::panic("png encoder");
  Bytes out(buf, buf + size);
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

}  // namespace

Bytes encode_jpeg(int w, int h, const Bytes& rgba) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  tjhandle tj = tjInitCompress();
  if (tj == nullptr) base::panic("jpeg encoder");
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_444, 90, 0) != 0) base::panic("jpeg encoder");
  Bytes out(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

namespace {

Bytes flat_jpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const Picture pic(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {r, g, b, 255});
  return encode_jpeg(w, h, pic.rgba());
}

// A sheet of `sprites` 8x8 sprites in rows of 16 over a 128-pixel texture,
// and `scripts` scripts: script k shows sprite k (modulo the sprite count)
// at a place of its own and answers every interrupt by showing it again.
AnmEntrySpec screen_sheet(const std::string& name, int sprites, int scripts, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  AnmEntrySpec e;
  e.name = name;
  e.width = 128;
  e.height = 128;
  for (int i = 0; i < sprites; ++i) {
    e.sprites.push_back({static_cast<std::uint32_t>(i), static_cast<float>((i % 16) * 8), static_cast<float>((i / 16 % 16) * 8),
                         8.0f, 8.0f});
  }
  for (int k = 0; k < scripts; ++k) {
    const std::int32_t sprite = k % sprites;
    const float x = static_cast<float>(32 + (k % 12) * 48);
    const float y = static_cast<float>(32 + (k / 12) * 32);
    e.scripts.push_back({k, AnmAssembler()
                                .op(3, 0, {sprite})
                                .op(6, 0, {x, y, 0.0f})
                                .op(20, 0)
                                .op(21, 0, {-1})
                                .op(3, 0, {sprite})
                                .op(20, 0)
                                .end()
                                .take()});
  }
  Bytes rgba;
  for (int i = 0; i < 128 * 128; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  e.texture = AnmTextureSpec{1, 128, 128, encode_vktx_pixels(1, rgba)};
  return e;
}

// Where a script of the text sheet places its sprite, if it does: the
// conversation's two lines inside the dialogue box, the player's spell name
// (script 4) at the foot of the play area and the boss's (5 to 8) under its
// gauge.
std::optional<std::pair<float, float>> text_place(std::int32_t script) {
  if (script < 2) return std::pair{DIALOGUE_LINE_X, DIALOGUE_LINE_Y + DIALOGUE_LINE_STEP * static_cast<float>(script)};
  if (script == 4) return std::pair{224.0f, 440.0f};
  if (script >= 5 && script <= 8) return std::pair{224.0f, 36.0f + 16.0f * static_cast<float>(script - 5)};
  return std::nullopt;
}

// A sheet the game writes its lines of text into: a clear 512-wide texture of
// one 16-row band per sprite, so that what the game writes into a sprite's
// band is what the sprite shows; sprite i is band i, `width(i)` wide, and
// script k shows sprite k where `place(k)` puts it, if anywhere.
AnmEntrySpec band_sheet(std::string name, std::uint32_t bands, std::int32_t scripts, auto&& width, auto&& place) {
  AnmEntrySpec e;
  e.name = std::move(name);
  e.width = 512;
  e.height = static_cast<std::int32_t>(16 * bands);
  for (std::uint32_t i = 0; i < bands; ++i) e.sprites.push_back({i, 0.0f, 16.0f * static_cast<float>(i), width(i), 16.0f});
  for (std::int32_t k = 0; k < scripts; ++k) {
    AnmAssembler a;
    a.op(3, 0, {k});
    if (const std::optional<std::pair<float, float>> at = place(k)) a.op(6, 0, {at->first, at->second, 0.0f});
    e.scripts.push_back({k, a.op(20, 0).end().take()});
  }
  const Bytes clear(static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 4, 0);
  e.texture = AnmTextureSpec{1, static_cast<std::uint16_t>(e.width), static_cast<std::uint16_t>(e.height),
                             encode_vktx_pixels(1, clear)};
  return e;
}

// The shared text sheet of slot 0: sprites 0 and 1 are the conversation's two
// lines; sprites 2 to 34 are the places the screens draw their help lines,
// comment lines, detail lines and spell names into.
AnmEntrySpec text_sheet() {
  return band_sheet("data/text.png", 35, 34, [](std::uint32_t i) { return i < 2 ? DIALOGUE_LINE_WIDTH : 384.0f; }, text_place);
}

// The result screen's text sheet: sprites 2 to 15 the rows of its lists and
// of the spell-practice page, 11 and 17 the two headers.
AnmEntrySpec result_text_sheet() {
  return band_sheet("data/resulttext.png", 28, 16, [](std::uint32_t) { return 384.0f; },
                    [](std::int32_t) { return std::optional<std::pair<float, float>>(); });
}

// The title list's words, entry 1 first.
constexpr const char* TITLE_ENTRIES[] = {"Start",       "Extra Start", "Spell Practice", "Practice Start", "Replay",
                                         "Player Data", "Music Room",  "Option",         "Quit"};

// The option and key screens' words: the option rows' labels, the key rows'
// labels, then the values the option rows choose from. Each word is a 128x16
// box of its own row in the sheet's right half, lit on the left, dimmed on
// the right.
constexpr const char* OPTION_WORDS[] = {
    "Player", "Graphic", "BGM", "BGM Volume", "SE Volume", "Mode", "Slow", "Reset", "Key Config", "Quit",
    "Shot", "Bomb", "Slow", "Skip", "Pause", "Up", "Down", "Left", "Right", "Slow on Shot", "Reset", "Quit",
    "16Bit", "32Bit", "Off", "WAV", "MIDI", "Window", "Full", "On"};
constexpr std::uint32_t OPTION_WORD_SPRITES = 149;  // word w: 149 + 2w lit, 150 + 2w dim
constexpr std::uint32_t KEY_WORDS = 10, VALUE_WORDS = 22;
constexpr std::uint32_t DIGIT_SPRITES = 209;  // digit d: 209 + 2d lit, 210 + 2d dim; then "%"
constexpr std::uint32_t PERCENT_SPRITE = DIGIT_SPRITES + 20;

// An option or key screen entry: its sprite, where it stands, and the
// screen's interrupt (3 the option screen, 4 the key screen) that shows it;
// any other interrupt hides it again.
struct OptionEntry {
  std::uint32_t sprite;
  float x, y;
  std::int32_t shown_by;
};

std::optional<OptionEntry> option_entry(std::size_t k) {
  auto word = [](std::uint32_t w) { return OPTION_WORD_SPRITES + 2 * w; };
  auto value = [](std::uint32_t w) { return OPTION_WORD_SPRITES + 2 * (VALUE_WORDS + w); };
  auto digit = [](std::uint32_t d) { return DIGIT_SPRITES + 2 * d; };
  auto row_y = [](std::size_t row) { return 200.0f + 24.0f * static_cast<float>(row); };
  auto key_y = [](std::size_t row) { return 184.0f + 22.0f * static_cast<float>(row); };
  auto at = [](std::size_t i) { return 330.0f + 80.0f * static_cast<float>(i); };
  const auto n = static_cast<std::uint32_t>(k);
  if (k >= 10 && k <= 19) return OptionEntry{word(n - 10), 190.0f, row_y(k - 10), 3};
  if (k >= 20 && k <= 26) return OptionEntry{digit(n - 19), 320.0f + 24.0f * static_cast<float>(k - 20), row_y(0), 3};
  if (k == 27 || k == 28) return OptionEntry{value(n - 27), at(k - 27), row_y(1), 3};
  if (k >= 29 && k <= 31) return OptionEntry{value(2 + n - 29), at(k - 29), row_y(2), 3};
  if (k >= 32 && k <= 39) {
    const std::size_t place = (k - 32) % 4;
    const std::uint32_t sprite = place == 0 ? digit(1) : place == 3 ? PERCENT_SPRITE : digit(0);
    return OptionEntry{sprite, 330.0f + 16.0f * static_cast<float>(place), row_y(k < 36 ? 3 : 4), 3};
  }
  if (k == 40 || k == 41) return OptionEntry{value(5 + n - 40), at(k - 40), row_y(5), 3};
  if (k == 42 || k == 43) return OptionEntry{value(k == 42 ? 2 : 7), at(k - 42), row_y(6), 3};
  if (k >= 45 && k <= 56) return OptionEntry{word(KEY_WORDS + n - 45), 190.0f, key_y(k - 45), 4};
  if (k >= 57 && k <= 74) return OptionEntry{digit(0), 330.0f + 16.0f * static_cast<float>((k - 57) % 2), key_y((k - 57) / 2), 4};
  if (k == 75 || k == 76) return OptionEntry{value(k == 75 ? 2 : 7), at(k - 75), key_y(9), 4};
  return std::nullopt;
}

// The title menu's sheet: entry n (1..9) of the title list shows sprite 2n
// lit and 2n + 1 dimmed, each a 128x16 word box, and steps aside while the
// option or key screen shows; entries 10..76 are the option and key screens'
// words and digits; the other sprites are 8x8 cells.
AnmEntrySpec title_sheet() {
  AnmEntrySpec e = screen_sheet("data/title01.png", 149, 142, 220, 220, 255);
  e.width = 512;
  e.height = 512;
  Picture pic(512, 512);
  for (std::uint32_t i = 0; i < 149; ++i) {
    const float x = static_cast<float>((i % 32) * 8), y = static_cast<float>(176 + (i / 32) * 8);
    e.sprites[i] = {i, x, y, 8.0f, 8.0f};
    if (i < 20) pic.box(x + 1.0f, y + 1.0f, 6.0f, 6.0f, {220, 220, 255, 255});
  }
  // The other screens' entries show the clear cells from sprite 20 on, so
  // that they stay out of the title's picture.
  for (std::size_t k = 0; k < e.scripts.size(); ++k) {
    if (k >= 1 && k <= 9) continue;
    if (const auto o = option_entry(k)) {
      e.scripts[k].bytes = AnmAssembler()
                               .op(3, 0, {static_cast<std::int32_t>(o->sprite)})
                               .op(6, 0, {o->x, o->y, 0.0f})
                               .op(28, 0, {0})
                               .op(20, 0)
                               .op(21, 0, {o->shown_by})
                               .op(20, 0)
                               .op(21, 0, {-1})
                               .op(28, 0, {0})
                               .op(20, 0)
                               .end()
                               .take();
      continue;
    }
    const auto sprite = static_cast<std::int32_t>(20 + k % 129);
    const float x = static_cast<float>(32 + (k % 12) * 48);
    const float y = static_cast<float>(32 + (k / 12) * 32);
    e.scripts[k].bytes =
        AnmAssembler().op(3, 0, {sprite}).op(6, 0, {x, y, 0.0f}).op(20, 0).op(21, 0, {-1}).op(3, 0, {sprite}).op(20, 0).end().take();
  }
  for (std::uint32_t n = 1; n <= 9; ++n) {
    const float y = static_cast<float>((n - 1) * 16);
    e.sprites[2 * n] = {2 * n, 0.0f, y, 128.0f, 16.0f};
    e.sprites[2 * n + 1] = {2 * n + 1, 128.0f, y, 128.0f, 16.0f};
    pic.box(0.0f, y, 128.0f, 16.0f, {0, 0, 0, 0});
    pic.box(128.0f, y, 128.0f, 16.0f, {0, 0, 0, 0});
    pic.text(TITLE_ENTRIES[n - 1], 4.0f, y, 14.0f, {255, 240, 160, 255});
    pic.text(TITLE_ENTRIES[n - 1], 132.0f, y, 14.0f, {150, 150, 170, 255});
  }
  const Rgba lit{255, 240, 160, 255}, dim{150, 150, 170, 255};
  for (std::uint32_t w = 0; w < std::size(OPTION_WORDS); ++w) {
    const float y = static_cast<float>(16 * w);
    e.sprites.push_back({OPTION_WORD_SPRITES + 2 * w, 256.0f, y, 128.0f, 16.0f});
    e.sprites.push_back({OPTION_WORD_SPRITES + 2 * w + 1, 384.0f, y, 128.0f, 16.0f});
    pic.text_centred(OPTION_WORDS[w], 320.0f, y + 8.0f, 14.0f, lit);
    pic.text_centred(OPTION_WORDS[w], 448.0f, y + 8.0f, 14.0f, dim);
  }
  for (std::uint32_t c = 0; c < 11; ++c) {
    const std::string glyph = c < 10 ? std::string(1, static_cast<char>('0' + c)) : "%";
    for (std::uint32_t shade = 0; shade < 2; ++shade) {
      const std::uint32_t cell = 2 * c + shade;
      const float x = static_cast<float>(16 * (cell % 11)), y = static_cast<float>(256 + 16 * (cell / 11));
      e.sprites.push_back({DIGIT_SPRITES + cell, x, y, 16.0f, 16.0f});
      pic.text_centred(glyph, x + 8.0f, y + 8.0f, 14.0f, shade == 0 ? lit : dim);
    }
  }
  for (std::int32_t n = 1; n <= 9; ++n) {
    e.scripts[static_cast<std::size_t>(n)].bytes = AnmAssembler()
                                                       .op(3, 0, {2 * n})
                                                       .op(6, 0, {470.0f, 250.0f + 22.0f * static_cast<float>(n - 1), 0.0f})
                                                       .op(20, 0)
                                                       .op(21, 0, {3})
                                                       .op(28, 0, {0})
                                                       .op(20, 0)
                                                       .op(21, 0, {4})
                                                       .op(28, 0, {0})
                                                       .op(20, 0)
                                                       .op(21, 0, {-1})
                                                       .op(3, 0, {2 * n})
                                                       .op(20, 0)
                                                       .end()
                                                       .take();
  }
  e.texture = AnmTextureSpec{1, 512, 512, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// A night sky over a dark field with lanterns, behind the title and the
// result screen.
Picture night_picture() {
  Picture pic(640, 480, {16, 20, 48, 255});
  for (int band = 0; band < 8; ++band) {
    pic.box(0.0f, 60.0f * static_cast<float>(band), 640.0f, 60.0f,
            {static_cast<std::uint8_t>(16 + 6 * band), static_cast<std::uint8_t>(20 + 4 * band), static_cast<std::uint8_t>(48 + 6 * band), 255});
  }
  pic.box(0.0f, 400.0f, 640.0f, 80.0f, {10, 30, 20, 255});
  const float lanterns[][3] = {{90, 330, 14}, {180, 290, 10}, {560, 320, 16}, {300, 360, 8}, {620, 250, 9}};
  for (const auto& l : lanterns) {
    pic.disc(l[0], l[1], l[2] * 2.0f, l[2] * 2.0f, {255, 180, 80, 40});
    pic.disc(l[0], l[1], l[2], l[2] * 1.2f, {255, 170, 60, 255});
    pic.disc(l[0], l[1], l[2] * 0.5f, l[2] * 0.6f, {255, 240, 180, 255});
  }
  return pic;
}

// The title's backdrop: the night, and the game's name.
Bytes title_picture() {
  Picture pic = night_picture();
  pic.text_centred("Lantern Vigil", 320.0f, 110.0f, 64.0f, {255, 235, 190, 255});
  pic.text_centred("a velk demo", 320.0f, 170.0f, 20.0f, {190, 200, 230, 255});
  return encode_png(640, 480, pic.rgba());
}

}  // namespace

Bytes title_menu_anm() { return write_anm({title_sheet()}); }

void add_front_end_files(std::vector<GameFile>& files) {
  put_game_file(files, "text.anm", write_anm({text_sheet()}));
  put_game_file(files, "resulttext.anm", write_anm({result_text_sheet()}));
  put_game_file(files, "result00.anm", result_screen_anm());
  put_game_file(files, "title00.png", title_picture());
  put_game_file(files, "result.jpg", encode_jpeg(640, 480, night_picture().rgba()));
  put_game_file(files, "select00.png", flat_png(64, 48, 90, 30, 30));
  put_game_file(files, "music.jpg", flat_jpeg(64, 48, 30, 90, 30));
  for (int i = 0; i < 3; ++i) put_game_file(files, "info0" + std::to_string(i) + ".jpg", flat_jpeg(64, 48, 200, static_cast<std::uint8_t>(60 * i), 40));
}

formats::ScoreData front_end_score_data() {
  const std::string versions = sample_version_list();
  formats::ScoreData d = formats::ScoreData::make_default(versions);
  struct Run {
    std::uint32_t score;
    std::uint8_t shot, difficulty, stage, continues;
    const char* name;
    const char* date;
  };
  for (const Run& r : {Run{1234567, 0, 1, 99, 0, "ALICE", "03/07"}, Run{89012, 0, 1, 4, 2, "BOB", "03/08"},
                       Run{4560, 5, 3, 12, 1, "C", "12/31"}}) {
    formats::HighScoreRecord rec = core::new_hscr_chunk();
    std::array<std::uint8_t, 8> name{};
    for (std::size_t i = 0; i < 8 && r.name[i] != 0; ++i) name[i] = static_cast<std::uint8_t>(r.name[i]);
    core::set_high_score_entry(rec, r.score, r.shot, r.difficulty, r.stage, name, r.date);
    rec[38] = r.continues;
    rec[40 + 28] = 2;
    const std::uint32_t frames = 3600 * 12 + 60 * 34;
    for (std::size_t k = 0; k < 4; ++k) rec[100 + k] = static_cast<std::uint8_t>(frames >> (8 * k));
    rec[104] = 200;
    rec[112] = 3;
    rec[132] = 0x10;  // 40.96 %
    rec[133] = 0x10;
    rec[136 + 2] = 1;
    (void)core::insert_high_score(d.high_scores, rec);
  }
  auto meet = [&](std::size_t card, const char* name, std::int32_t attempts, std::int32_t captures, std::int32_t practice) {
    auto& c = d.spell_cards[card];
    c.has_data = 1;
    for (std::size_t i = 0; i < c.name.size() && name[i] != 0; ++i) c.name[i] = static_cast<std::uint8_t>(name[i]);
    c.difficulty = core::spell_card_difficulty(card);
    c.counters[0][1][12] = attempts;
    c.counters[0][2][12] = captures;
    c.counters[1][1][12] = practice;
    c.name_sum = formats::spell_record_checksum(c);
  };
  meet(2, "Lantern Sign \"First Light\"", 5, 2, 0);
  meet(40, "Practice Only", 0, 0, 3);
  auto& st = d.play_status;
  st.total_time = {3, 25, 7, 0};
  st.game_time = {1, 2, 3, 0};
  for (std::size_t k = 0; k < 7; ++k) {
    for (std::size_t i = 0; i < 17; ++i) st.counters[k][i] = static_cast<std::int32_t>(k * 10 + i);
  }
  return d;
}

Bytes front_end_score_dat() { return formats::encode_score_dat(front_end_score_data(), 0x12, 0x34); }

}  // namespace velk::testing
