#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk/core/world/world.hpp"
#include "velk/formats/anm.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/formats/midi.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/musiccmt.hpp"
#include "velk/formats/musicindex.hpp"
#include "velk/formats/sht.hpp"
#include "velk/formats/replay.hpp"
#include "velk/formats/std.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_replay.hpp"
#include "velk/testing/game_folder_stages.hpp"
#include "velk/testing/music_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::testing {
namespace {

// Every file of the synthetic game data is read by the engine's own reader
// for its kind, so end-to-end tests never start from a file the engine rejects.
TEST(SyntheticGameData, EveryFileParsesWithItsReader) {
  int parsed = 0;
  for (const GameFile& f : game_data_files()) {
    const std::string& n = f.name;
    SCOPED_TRACE(n);
    if (n.ends_with(".anm")) {
      auto r = formats::load_anm_file(f.bytes);
      ASSERT_TRUE(r) << r.error().display();
    } else if (n.ends_with(".ecl")) {
      auto r = formats::parse_ecl_file(f.bytes);
      ASSERT_TRUE(r) << r.error().display();
    } else if (n.ends_with(".std")) {
      auto r = formats::parse_std_file(f.bytes);
      ASSERT_TRUE(r) << r.error().display();
    } else if (n.ends_with(".mid")) {
      auto r = formats::read_midi_file(f.bytes);
      ASSERT_TRUE(r) << r.error().display();
    } else if (n.ends_with(".sht")) {
      auto r = formats::parse_sht_file(f.bytes);
      ASSERT_TRUE(r) << r.error().display();
    } else if (n.starts_with("msg") && n.ends_with(".dat")) {
      auto r = formats::parse_msg_file(f.bytes);
      ASSERT_TRUE(r) << r.error().display();
    } else if (n.ends_with(".rpy")) {
      const std::string list = sample_version_list();
      auto r = formats::parse_replay(f.bytes, list);
      ASSERT_TRUE(r) << r.error().display();
      const std::size_t demo = static_cast<std::size_t>(n[7] - '0');
      // Each demo plays its own stage, and only that one.
      for (std::size_t k = 0; k < r->stages.size(); ++k) EXPECT_EQ(r->stages[k].has_value(), k == DEMO_STAGES[demo]) << k;
      ASSERT_TRUE(r->stages[DEMO_STAGES[demo]]);
      EXPECT_EQ(r->stages[DEMO_STAGES[demo]]->inputs, demo_replay_inputs(demo));
      EXPECT_EQ(r->info[2], demo);
    } else if (n == "sorbgm.fmt") {
      EXPECT_FALSE(formats::read_bgm_index(f.bytes).empty());
    } else if (n == "musiccmt.txt") {
      EXPECT_FALSE(formats::parse_musiccmt(f.bytes).empty());
    } else {
      continue;
    }
    ++parsed;
  }
  EXPECT_GE(parsed, 44);
}

// The folder's velk.cfg loads, and with no pad (a centred stick, no button)
// the game reads no press from it.
TEST(SyntheticGameFolder, ItsConfigurationReadsNoPressWithoutAPad) {
  TempDir dir;
  write_game_folder(dir.path());
  const auto config = formats::GameConfig::validate(read_file(dir / "velk.cfg"));
  ASSERT_TRUE(config);
  std::uint16_t hold = 0;
  EXPECT_EQ(core::World::map_input(*config, core::PadState{}, hold), 0);
}

// A frame the game's frame skip leaves undrawn shows only the clear colour,
// so the demo folder's configuration draws them all.
TEST(SyntheticGameFolder, ItsConfigurationDrawsEveryFrame) {
  TempDir dir;
  write_game_folder(dir.path());
  const auto config = formats::GameConfig::validate(read_file(dir / "velk.cfg"));
  ASSERT_TRUE(config);
  EXPECT_LE(config->frame_skip, 1);
}

// Two runs write the same bytes; the folder stays small; the songs the game
// asks for by name are there under those names.
TEST(SyntheticGameFolder, TwoRunsWriteTheSameSmallFolderWithTheSongsTheGamePlays) {
  TempDir a, b;
  const auto names = write_game_folder(a.path());
  write_game_folder(b.path());
  std::uintmax_t total = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(read_file(a / n), read_file(b / n));
    total += std::filesystem::file_size(a / n);
  }
  EXPECT_LT(total, 24u << 20);
  // Both folders above come from one cached generation, so the generators are
  // compared on two fresh ones: the game's files, and the music's two forms.
  const std::vector<GameFile> first = fresh_game_data_files(), second = fresh_game_data_files();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, second[i].name);
    EXPECT_EQ(first[i].bytes, second[i].bytes) << first[i].name;
  }
  EXPECT_EQ(write_bgm_data(sample_bgm_index()), write_bgm_data(sample_bgm_index()));
  EXPECT_EQ(write_bgm_pack(sample_bgm_index()), write_bgm_pack(sample_bgm_index()));
  EXPECT_EQ(read_file(a / "sorbgm.dat"), write_bgm_data(folder_bgm_index()));
  std::vector<std::string> members;
  for (const GameFile& f : game_data_files()) members.push_back(f.name);
  // Every track as a MIDI file and in the music index the folder holds.
  std::vector<std::string> tracks, want;
  const auto index = std::find_if(game_data_files().begin(), game_data_files().end(),
                                  [](const GameFile& f) { return f.name == "sorbgm.fmt"; });
  ASSERT_NE(index, game_data_files().end());
  for (const auto& e : formats::read_bgm_index(index->bytes)) tracks.push_back(e.name);
  for (const FolderTrack& t : folder_tracks()) {
    const std::string song = std::string(t.stem) + ".mid";
    EXPECT_NE(std::find(members.begin(), members.end(), song), members.end()) << song;
    want.push_back(std::string(t.stem) + ".wav");
  }
  EXPECT_EQ(tracks, want);
  EXPECT_EQ(std::vector<std::string>(tracks.begin(), tracks.begin() + 4),
            (std::vector<std::string>{"velk_01.wav", "stage1.wav", "boss1.wav", "velk_02.wav"}));
}

}  // namespace
}  // namespace velk::testing
