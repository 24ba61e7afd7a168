// The cast of the synthetic game folder: the eight player characters (four
// teams of two), the stage bosses, and what each of them brings: player
// sprites and shot files, faces, loading pictures and the conversations of
// every stage, in Japanese, with their English and Russian lines for the
// folder's translation packs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "velk/testing/game_folder.hpp"

namespace velk::testing {

// A name in the game's own language and in the two of the translation packs.
struct CastName {
  std::string_view japanese, english, russian;
};

// The characters in shot-type order: shot type 4 + k is character k alone,
// team t is characters 2t and 2t + 1.
struct Character {
  std::string_view code;  // the face files' code ("ar" for "face_ar00.anm")
  CastName name;
};
inline constexpr std::array<Character, 8> CHARACTERS = {{
    {"ar", {"アーレン", "Arlen", "Арлен"}},
    {"ve", {"ヴェスカ", "Veska", "Веска"}},
    {"co", {"コーラ", "Corra", "Корра"}},
    {"ln", {"リネット", "Linnet", "Линнет"}},
    {"ta", {"タムシン", "Tamsin", "Тамсин"}},
    {"ol", {"オリエル", "Oriel", "Ориэль"}},
    {"hz", {"ヘイゼル", "Hazel", "Хейзел"}},
    {"we", {"ウェンナ", "Wenna", "Венна"}},
}};

// "Arlen & Veska" for team 0 (in each language).
std::string team_name(std::size_t team, std::string_view language);

// Every line of the folder's conversations: its text key and its English and
// Russian texts (the folder's files hold the Japanese).
struct DialogueText {
  std::string key, english, russian;
};
std::vector<DialogueText> cast_dialogue_texts();
// The same for the endings' and staff rolls' lines, which the files
// themselves hold in English.
std::vector<DialogueText> cast_ending_texts();

// The players' sprites and shot files, the faces, the loading pictures and
// the conversations, added to (or replacing) the list.
void add_cast_files(std::vector<GameFile>& files);

// The twelve ending scripts, the two staff rolls and their pictures.
void add_ending_files(std::vector<GameFile>& files);

// The music room's sprites and the comments of every track of the folder.
void add_music_room_files(std::vector<GameFile>& files);

}  // namespace velk::testing
