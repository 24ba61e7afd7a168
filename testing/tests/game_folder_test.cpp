#include <string>

#include <gtest/gtest.h>

#include "velk/formats/anm.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/formats/midi.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/musiccmt.hpp"
#include "velk/formats/musicindex.hpp"
#include "velk/formats/sht.hpp"
#include "velk/formats/std.hpp"
#include "velk/testing/game_folder.hpp"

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
    } else if (n == "sorbgm.fmt") {
      EXPECT_FALSE(formats::read_bgm_index(f.bytes).empty());
    } else if (n == "musiccmt.txt") {
      EXPECT_FALSE(formats::parse_musiccmt(f.bytes).empty());
    } else {
      continue;
    }
    ++parsed;
  }
  EXPECT_GE(parsed, 40);
}

}  // namespace
}  // namespace velk::testing
