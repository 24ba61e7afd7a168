// The synthetic game's nine stage slots (1, 2, 3, 4A, 4B, 5, 6A, 6B, Extra):
// each stage's enemy and spell-card scripts, background, sprite sheets,
// title sheet and boss portraits, the last-word cards' files, and the
// folder's music: every track's file and the music index.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/formats/musicindex.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {

// One piece of music of the folder: its file stem (the MIDI file is
// "STEM.mid", played as "bgm/STEM.mid"; its track in the music data is
// "STEM.wav"), the title shown for it and a line about where it plays.
struct FolderTrack {
  std::string stem;
  std::string title;
  std::string comment;
};

// Every track of the folder, in the music room's order: the title theme,
// each stage's theme and its boss's theme, the ending and the staff roll.
std::span<const FolderTrack> folder_tracks();

// The music index of the folder's music data, one entry per track.
std::vector<formats::BgmIndexEntry> folder_bgm_index();

// The first stage's boss's opening attack: a ring every 40 frames, aimed so
// that the player sits between two of its bullets, until its first life
// mark or its time-out moves it to its card (sub 4).
Bytes stage1_boss_opening();
// Its card (sub 4): a laser down to one side and aimed fans, its time-out
// set before it is declared (the bonus falls by a step taken from it).
Bytes stage1_boss_card();

// The stages' files, added to (or replacing) the list.
void add_stage_files(std::vector<GameFile>& files);

}  // namespace velk::testing
