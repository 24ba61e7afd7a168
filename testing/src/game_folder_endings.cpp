// The synthetic game folder's endings: for each team a bad ending ("a") and
// the good endings of the two final stages ("b" the gate of night, "c" the
// hill of dawn), each naming its team and which ending it is over a picture
// of its own, then handing over to one of the two staff rolls; and the music
// room's sprites with a comment for every track of the folder.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "velk/base/panic.hpp"
#include "velk/formats/musiccmt.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/end_writer.hpp"
#include "velk/testing/game_folder_cast.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "velk/testing/game_folder_stages.hpp"
#include "velk/testing/music_writer.hpp"
#include "velk/testing/picture.hpp"

namespace velk::testing {
namespace endings {
namespace {

// The file the game plays a track of the folder by: "bgm/{stem}.mid". A
// stem the folder has no track of is the writer's fault, not a silent
// change of music.
std::string track_file(std::string_view stem) {
  for (const FolderTrack& t : folder_tracks()) {
    if (t.stem == stem) return "bgm/" + t.stem + ".mid";
  }
  base::panic("an ending names a track the folder does not have");
}

// The ending's and the staff roll's themes: tracks 18 and 19 of the
// folder, whose heard flags an ending sets.
constexpr std::string_view ENDING_TRACK = "ending", STAFF_TRACK = "staffroll";

// Text is read in byte pairs: a shown line of odd length gets a space.
std::string even(std::string s) {
  if (s.size() % 2 == 1) s += ' ';
  return s;
}

struct EndingKind {
  char letter;
  std::string_view title_en, title_ru;
  std::string_view story_en[2], story_ru[2];
  std::uint32_t colour;  // 0xRRGGBB of the text
};
constexpr EndingKind KINDS[] = {
    {'a', "Bad ending", "Плохой конец", {"The lanterns fade, one by one.", "The night is not over yet."},
     {"Фонари гаснут один за другим.", "Ночь ещё не кончилась."}, 0xFFC000},
    {'b', "Good ending: the gate of night", "Хороший конец: врата ночи",
     {"The gate of night shuts behind us.", "Morning reaches the riverbank."},
     {"Врата ночи закрылись за нами.", "На берег реки приходит утро."}, 0xC0E0FF},
    {'c', "Good ending: on the hill of dawn", "Хороший конец: холм рассвета",
     {"From the hill of dawn the sun rises.", "The vigil is kept."},
     {"С холма рассвета встаёт солнце.", "Бдение окончено."}, 0xFFE0A0},
};

// The staff rolls: "staff00.end" after the bad endings and the gate of
// night, "staff00b.end" after the hill of dawn.
constexpr std::string_view STAFF_LINES[] = {"Lantern Vigil.", "Game: velk", "Pictures: plain shapes", "Letters: DejaVu Sans",
                                            "Music: synthetic tones", "Thank you for playing!"};
constexpr std::string_view STAFF_LINES_RU[] = {"Бдение фонарей", "Игра: velk", "Картинки: простые фигуры", "Буквы: DejaVu Sans",
                                               "Музыка: синтетические тона", "Спасибо за игру"};

// A night picture in the ending's colours, with its team's lanterns and the
// ending's name written across it.
Bytes ending_picture(std::size_t team, const EndingKind& kind) {
  const Rgba sky = kind.letter == 'a' ? Rgba{14, 16, 40, 255} : kind.letter == 'b' ? Rgba{30, 40, 90, 255} : Rgba{120, 70, 60, 255};
  Picture pic(640, 480, sky);
  for (int band = 0; band < 6; ++band) {
    const auto k = static_cast<std::uint8_t>(band * 10);
    pic.box(0.0f, 240.0f + 40.0f * static_cast<float>(band), 640.0f, 40.0f,
            {static_cast<std::uint8_t>(sky.r / 2 + k / 2), static_cast<std::uint8_t>(sky.g / 2 + k / 3), static_cast<std::uint8_t>(sky.b / 2), 255});
  }
  if (kind.letter == 'c') pic.disc(320.0f, 250.0f, 90.0f, 90.0f, {255, 210, 120, 255});
  if (kind.letter == 'b') pic.ring(320.0f, 250.0f, 80.0f, 10.0f, {200, 210, 255, 255});
  for (int i = 0; i < 2; ++i) {
    const float x = 220.0f + 200.0f * static_cast<float>(i);
    pic.box(x - 1.5f, 300.0f, 3.0f, 40.0f, {90, 70, 50, 255});
    const std::uint8_t glow = kind.letter == 'a' ? 90 : 255;
    pic.disc(x, 350.0f, 16.0f, 20.0f, {glow, static_cast<std::uint8_t>(glow * 2 / 3), 60, 255});
  }
  pic.text_centred(team_name(team, "en"), 320.0f, 80.0f, 40.0f, {255, 245, 220, 255});
  pic.text_centred(kind.title_en, 320.0f, 130.0f, 24.0f, {220, 230, 255, 255});
  return encode_jpeg(640, 480, pic.rgba());
}

Bytes staff_picture(bool dawn) {
  Picture pic(640, 480, dawn ? Rgba{90, 60, 70, 255} : Rgba{16, 20, 48, 255});
  for (int i = 0; i < 24; ++i) {
    const float x = static_cast<float>((i * 137 + 40) % 600 + 20), y = static_cast<float>((i * 71 + 90) % 380 + 60);
    pic.disc(x, y, 6.0f, 8.0f, {255, 180, 80, 200});
  }
  pic.text_centred(dawn ? "Staff roll of the dawn" : "Staff roll of the night", 320.0f, 40.0f, 28.0f, {255, 245, 220, 255});
  return encode_jpeg(640, 480, pic.rgba());
}

std::string ending_name(std::size_t team, char letter) { return "end0" + std::to_string(team) + letter + ".end"; }

// An ending: text speed and colour, its music, picture and a sprite of the
// staff roll's sheet, a scroll, a fade in; the team's name, the ending's and
// two lines; then a page wait, a fade out to black and back from white, the
// music fading, and the staff roll.
std::vector<std::string> ending_lines(std::size_t team, const EndingKind& kind) {
  const std::string stem = "end0" + std::to_string(team) + kind.letter;
  return {"@s 4 2",
          "@c " + std::to_string(kind.colour),
          "@m  " + track_file(ENDING_TRACK),
          "@b  " + stem + ".jpg",
          "@a 0 1 3",
          "@v 64",
          "@V 2 1",
          "@0 30",
          "@w 20 10",
          even(team_name(team, "en")),
          even(std::string(kind.title_en)),
          even(std::string(kind.story_en[0])),
          even(std::string(kind.story_en[1])),
          "@r 150 10",
          "@1 20",
          "@w 10 0",
          "@2 20",
          "@w 10 0",
          "@M 4",
          std::string("@F  ") + (kind.letter == 'c' ? "staff00b.end" : "staff00.end")};
}

std::vector<std::string> staff_lines(bool dawn) {
  std::vector<std::string> lines = {"@R", "@m  " + track_file(STAFF_TRACK), "@b  " + std::string(dawn ? "staff00b.jpg" : "staff00.jpg"),
                                    "@3 10"};
  for (std::string_view l : STAFF_LINES) lines.push_back(even(std::string(l)));
  lines.push_back("@w 60 0");
  lines.push_back("@z");
  return lines;
}

// The ending texts' keys: the line number is the count of line breaks before
// the line.
void add_texts(std::vector<DialogueText>& out, const std::string& name, const std::vector<std::string>& lines,
               const std::vector<std::pair<std::string, std::string>>& shown) {
  std::size_t k = 0;
  for (std::size_t l = 0; l < lines.size() && k < shown.size(); ++l) {
    if (lines[l].starts_with("@")) continue;
    out.push_back({"end/" + name + "/" + std::to_string(l), shown[k].first, shown[k].second});
    ++k;
  }
}

// The music room's sheet: sprite 0 the room's panel on the right, sprites
// 1..32 the bands the track names are written into (one per track, 256x16);
// script 0 shows the panel, script k the track's band, lit while the cursor
// is on it (interrupt 1), dimmed otherwise (interrupt 2).
AnmEntrySpec music_room_sheet() {
  AnmEntrySpec e;
  e.name = "data/music00.png";
  e.width = 512;
  e.height = 512;
  Picture pic(512, 512);
  e.sprites.push_back({0, 256.0f, 0.0f, 256.0f, 512.0f});
  pic.box(256.0f, 0.0f, 256.0f, 512.0f, {20, 16, 48, 200});
  pic.ring(384.0f, 300.0f, 60.0f, 4.0f, {255, 200, 120, 220});
  pic.disc(384.0f, 300.0f, 30.0f, 38.0f, {255, 170, 60, 255});
  pic.text_centred("Music Room", 384.0f, 40.0f, 28.0f, {255, 235, 190, 255});
  for (std::uint32_t k = 1; k <= 32; ++k) e.sprites.push_back({k, 0.0f, 16.0f * static_cast<float>(k - 1), 256.0f, 16.0f});
  e.scripts.push_back({0, AnmAssembler().op(3, 0, {0}).op(6, 0, {512.0f, 240.0f, 0.0f}).op(20, 0).end().take()});
  for (std::int32_t k = 1; k <= 32; ++k) {
    e.scripts.push_back({k, AnmAssembler()
                                .op(3, 0, {k})
                                .op(20, 0)
                                .op(21, 0, {1})
                                .op(9, 0, {255, 255, 255})
                                .op(20, 0)
                                .op(21, 0, {2})
                                .op(9, 0, {140, 140, 170})
                                .op(20, 0)
                                .end()
                                .take()});
  }
  e.texture = AnmTextureSpec{1, 512, 512, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// Each track's comment: its number and title, and where it plays.
std::vector<formats::MusicComment> music_comments() {
  std::vector<formats::MusicComment> out;
  const auto tracks = folder_tracks();
  for (std::size_t i = 0; i < tracks.size() && i < 32; ++i) {
    formats::MusicComment c;
    c.key = bytes_of("bgm/" + tracks[i].stem + ".mid");
    c.title = bytes_of("No." + std::to_string(i + 1) + "  " + tracks[i].title);
    c.lines.push_back(bytes_of(tracks[i].comment));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace
}  // namespace endings

std::vector<DialogueText> cast_ending_texts() {
  using namespace endings;
  std::vector<DialogueText> out;
  for (std::size_t team = 0; team < 4; ++team) {
    for (const EndingKind& kind : KINDS) {
      add_texts(out, ending_name(team, kind.letter), ending_lines(team, kind),
                {{team_name(team, "en"), team_name(team, "ru")},
                 {std::string(kind.title_en), std::string(kind.title_ru)},
                 {std::string(kind.story_en[0]), std::string(kind.story_ru[0])},
                 {std::string(kind.story_en[1]), std::string(kind.story_ru[1])}});
    }
  }
  for (const bool dawn : {false, true}) {
    std::vector<std::pair<std::string, std::string>> shown;
    for (std::size_t i = 0; i < std::size(STAFF_LINES); ++i) shown.push_back({std::string(STAFF_LINES[i]), std::string(STAFF_LINES_RU[i])});
    add_texts(out, dawn ? "staff00b.end" : "staff00.end", staff_lines(dawn), shown);
  }
  return out;
}

void add_ending_files(std::vector<GameFile>& files) {
  using namespace endings;
  for (std::size_t team = 0; team < 4; ++team) {
    for (const EndingKind& kind : KINDS) {
      const std::string stem = "end0" + std::to_string(team) + kind.letter;
      put_game_file(files, stem + ".end", write_end(ending_lines(team, kind)));
      put_game_file(files, stem + ".jpg", ending_picture(team, kind));
    }
  }
  for (const bool dawn : {false, true}) {
    put_game_file(files, dawn ? "staff00b.end" : "staff00.end", write_end(staff_lines(dawn)));
    put_game_file(files, dawn ? "staff00b.jpg" : "staff00.jpg", staff_picture(dawn));
  }
  // The staff roll's sheet: sixteen 64x64 lanterns of their own colours,
  // script k showing lantern k (modulo 16) at a place of its own.
  AnmEntrySpec e;
  e.name = "data/staff01.png";
  e.width = 256;
  e.height = 256;
  Picture pic(256, 256);
  for (std::uint32_t i = 0; i < 16; ++i) {
    const float x = 64.0f * static_cast<float>(i % 4), y = 64.0f * static_cast<float>(i / 4);
    e.sprites.push_back({i, x, y, 64.0f, 64.0f});
    const auto h = static_cast<std::uint8_t>(i * 15);
    pic.box(x + 31.0f, y + 4.0f, 2.0f, 12.0f, {90, 70, 50, 255});
    pic.disc(x + 32.0f, y + 36.0f, 24.0f, 24.0f, {255, static_cast<std::uint8_t>(120 + h / 2), static_cast<std::uint8_t>(40 + h), 60});
    pic.disc(x + 32.0f, y + 36.0f, 14.0f, 18.0f, {255, static_cast<std::uint8_t>(150 + h / 3), static_cast<std::uint8_t>(60 + h / 2), 255});
  }
  for (std::int32_t k = 0; k < 24; ++k) {
    const float x = static_cast<float>(520 - (k % 4) * 40), y = static_cast<float>(80 + (k % 6) * 60);
    e.scripts.push_back({k, AnmAssembler()
                                .op(3, 0, {k % 16})
                                .op(6, 0, {x, y, 0.0f})
                                .op(20, 0)
                                .op(21, 0, {-1})
                                .op(3, 0, {k % 16})
                                .op(20, 0)
                                .end()
                                .take()});
  }
  e.texture = AnmTextureSpec{1, 256, 256, encode_vktx_pixels(1, pic.rgba())};
  put_game_file(files, "staff01.anm", write_anm({e}));
}

void add_music_room_files(std::vector<GameFile>& files) {
  using namespace endings;
  put_game_file(files, "music00.anm", write_anm({music_room_sheet()}));
  put_game_file(files, "musiccmt.txt", write_musiccmt(music_comments()));
}

}  // namespace velk::testing
