/*
 * Checks the last steps before a replay is written out: whether a finished recording may be kept
 * and which header fields are filled in, that the file's bytes parse back with their user section,
 * and that this section holds Shift-JIS text. The tests are independent of each other.
 */
#include "velk/core/session/replay_file.hpp"

#include <gtest/gtest.h>

#include "velk/base/sjis.hpp"
#include "velk/testing/replay_writer.hpp"

namespace velk::core {
namespace {

using formats::Replay;
using formats::ReplayInfo;

TEST(FinishReplayForSaving, DropsAndFills) {
  const ReplayInfo base = testing::sample_replay_info();
  std::vector<formats::SpellCardRecord> cards(formats::SPELL_CARD_COUNT);
  cards[3].name = {'S', 'i', 'g', 'n'};
  const std::array<std::uint8_t, 8> name = {'N', 'E', 'W', 'N', 'A', 'M', 'E', '!'};
  std::array<std::uint8_t, 60> changed = base.config;
  changed[0] ^= 1;

  struct Case {
    const char* rule;
    std::uint8_t practice, difficulty, slow;
    bool config_changed;
    bool kept;
  };
  // A changed configuration drops the replay, except in practice or on difficulty 4. Slow mode,
  // byte 37 of the configuration, drops it even in practice.
  const Case cases[] = {
      {"unchanged", 0, 2, 0, false, true},
      {"configuration changed", 0, 2, 0, true, false},
      {"changed in practice", 1, 2, 0, true, true},
      {"changed on Extra", 0, 4, 0, true, true},
      {"slow mode", 1, 2, 1, false, false},
  };
  for (const auto& c : cases) {
    ReplayInfo info = base;
    info.practice = c.practice;
    info.difficulty = c.difficulty;
    info.config[37] = c.slow;
    info.spell_card = 225;  // spell practice, card 225 % 222 = 3
    // Deliberately not the expected 1.12 and 0, so the checks below prove that the function sets
    // both fields.
    info.float_172 = 0;
    info.slow_rate = 5;
    Replay r;
    r.info = info.encode();
    // Copied after byte 37 is set, so the slow row still counts as unchanged and slow mode alone
    // must reject it.
    std::array<std::uint8_t, 60> now = c.config_changed ? changed : info.config;
    EXPECT_EQ(finish_replay_for_saving(r, now, name, cards), c.kept) << c.rule;
    if (!c.kept) continue;
    const ReplayInfo done = ReplayInfo::decode(r.info);
    EXPECT_EQ(formats::replay_name_text(r), "NEWNAME!") << c.rule;
    EXPECT_EQ(done.card_name, cards[3].name) << c.rule;
    EXPECT_EQ(done.float_172, 1.12f) << c.rule;
    EXPECT_EQ(done.slow_rate, 0.0f) << c.rule;
  }
}

TEST(ReplayFileBytes, ParsesBackWithItsUserSection) {
  const Replay r = testing::sample_replay();
  const auto file = replay_file_bytes(r, {.key = 9, .info = 8, .header = 7}, "abc");
  const auto parsed = formats::parse_replay(file, std::nullopt);
  ASSERT_TRUE(parsed) << parsed.error().diagnostic();
  EXPECT_EQ(parsed->user, formats::replay_user_section("abc"));
  EXPECT_EQ(parsed->stages[2]->inputs, r.stages[2]->inputs);
}

TEST(ReplayUserSectionFor, ShiftJisTextOfTheLines) {
  formats::ReplayUserFields f;
  f.player_name = "AKI";
  f.character_name = replay_character_name(16);  // 16 % 12 = 4
  EXPECT_EQ(f.character_name, replay_character_name(4));
  EXPECT_FALSE(f.character_name.empty());
  const auto section = replay_user_section_for(f);
  // The text starts after 12 bytes. It is cut at its first NUL below, so whatever follows is not
  // compared.
  const std::string text(section.begin() + 12, section.end());
  EXPECT_EQ(base::sjis_decode(text.substr(0, text.find('\0'))), formats::replay_user_text(f));
  EXPECT_EQ(section.size() % 2, 0u);
}

}  // namespace
}  // namespace velk::core
