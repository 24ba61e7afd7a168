/*
 * Pins GameConfig's 60-byte record in both directions: encode() on a default object is compared
 * with bytes written out by hand, and validate() is given good and bad records. The validate()
 * tests build their input with write_config, change single bytes or fields, and compare the
 * outcome. Together they fix the byte layout, the upper bounds and the one bit that loading sets.
 */
#include <gtest/gtest.h>

#include "velk/formats/config.hpp"
#include "velk/testing/config_writer.hpp"

namespace velk::formats {
namespace {

using testing::Bytes;

TEST(GameConfig, DefaultRecordIsTheGamesOwn) {
  Bytes golden = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                  0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x58, 0x02, 0x58, 0x02,
                  0x02, 0x03, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x64, 0x50};
  // The 41 bytes above plus 15 zeros put the four bytes of loaded_flags at offset 56 and make 60
  // in all.
  golden.resize(golden.size() + 15, 0x00);
  golden.insert(golden.end(), {0x01, 0x00, 0x00, 0x00});
  ASSERT_EQ(golden.size(), GAME_CONFIG_SIZE);
  EXPECT_EQ(testing::hex(GameConfig{}.encode()), testing::hex(golden));
}

TEST(GameConfig, EveryFailedCheckRejectsTheWholeRecord) {
  const Bytes valid = testing::write_config(GameConfig{});
  struct Case {
    std::string name;
    Bytes bytes;
  };
  // Bytes 22 and 23 hold the tag 0x0008 in little-endian order, so the last two cases read as
  // 0x0009 and 0x0108; both halves have to match.
  std::vector<Case> cases = {
      {"empty", {}},
      {"59 bytes", Bytes(valid.begin(), valid.end() - 1)},
      {"61 bytes", [&] { Bytes b = valid; b.push_back(0); return b; }()},
      {"format tag", [&] { Bytes b = valid; b[22] = 0x09; return b; }()},
      {"format tag high byte", [&] { Bytes b = valid; b[23] = 0x01; return b; }()},
  };
  for (std::size_t i = 0; i < GAME_CONFIG_OPTION_BOUNDS.size(); ++i) {
    Bytes b = valid;
    // One above the bound is the smallest value that must fail, and a single byte changes per
    // record, so a failure names its check.
    b[GAME_CONFIG_OPTIONS_AT + i] = static_cast<std::uint8_t>(GAME_CONFIG_OPTION_BOUNDS[i] + 1);
    cases.push_back({"byte " + std::to_string(GAME_CONFIG_OPTIONS_AT + i) + " above its bound", b});
  }
  for (const Case& c : cases) EXPECT_FALSE(GameConfig::validate(c.bytes).has_value()) << c.name;
}

TEST(GameConfig, ValidRecordIsTakenAsStoredWithTheLoadedBitSet) {
  GameConfig stored = testing::sample_config();
  stored.loaded_flags = 0x80000000;  // bit 0 clear in the file
  Bytes bytes = testing::write_config(stored);

  const auto loaded = GameConfig::validate(bytes);
  ASSERT_TRUE(loaded.has_value());
  GameConfig expected = stored;
  expected.loaded_flags = 0x80000001;
  EXPECT_EQ(*loaded, expected);

  // Written back, only bit 0 at offset 56 differs from the loaded bytes.
  bytes[56] |= 1;
  EXPECT_EQ(testing::hex(loaded->encode()), testing::hex(bytes));
}

TEST(GameConfig, OptionBytesAtTheirBoundsAndUncheckedBytesLoad) {
  GameConfig c;
  c.starting_lives = 6;
  c.option_29 = 3;
  c.colour_depth = 1;
  c.music_mode = 2;
  c.sound_effects = 1;
  c.last_difficulty = 5;
  c.window_mode = 1;
  c.frame_skip = 2;
  c.option_36 = 2;
  c.slow_mode = 1;
  c.pad_hold = 1;
  c.bgm_volume = 255;  // unchecked: acts as 100 where it is used
  c.se_volume = 255;
  c.button_slots.fill(0xFFFF);
  c.axis_threshold_x = 0xFFFF;
  c.reserved_41.fill(0xEE);
  c.reserved_48.fill(0xDD);
  const auto loaded = GameConfig::validate(testing::write_config(c));
  ASSERT_TRUE(loaded.has_value());
  // Loading must not clamp anything, and c's loaded_flags has bit 0 set by default, so both sides
  // match as they are.
  EXPECT_EQ(*loaded, c);
}

}  // namespace
}  // namespace velk::formats
