/*
 * Pins the spell card record's check byte and its 540-byte layout to fixed expected values. The
 * check byte is the sum, modulo 256, of the name up to its first zero and of the counters.
 */
#include "velk/formats/spellcard.hpp"

#include <gtest/gtest.h>

#include "velk/base/byte_reader.hpp"

namespace velk::formats {
namespace {

// The copy has no bounds check, so a name may hold at most 48 bytes.
SpellCardRecord named(std::initializer_list<std::uint8_t> name) {
  SpellCardRecord r;
  std::copy(name.begin(), name.end(), r.name.begin());
  return r;
}

TEST(SpellCardRecord, ChecksumGoldens) {
  SpellCardRecord wrap = named({1, 2, 3});
  wrap.counters[SPELL_MODE_STORY][SPELL_BEST_BONUS][0] = 250;  // 256 wraps to 0

  SpellCardRecord negative = named({'A', 'B'});
  negative.counters[SPELL_MODE_PRACTICE][SPELL_CAPTURES][SPELL_VALUE_ALL] = -1;

  SpellCardRecord after_zero = named({10, 0, 99});  // bytes after the first 0 do not count
  // Only the low byte of a counter matters: 10 + 0x34 = 0x3e, and the 0x12 above it drops out.
  after_zero.counters[1][1][5] = 0x1234;

  SpellCardRecord full_name;
  full_name.name.fill(1);  // no terminator: all 48 bytes count
  full_name.practice_name.fill(7);  // the other texts and bytes are not covered
  full_name.second_name.fill(9);
  full_name.difficulty = 3;
  full_name.has_data = 1;

  SpellCardRecord every_counter;
  for (auto& mode : every_counter.counters)
    for (auto& group : mode) group.fill(3);  // 78 * 3 = 234

  // The records are held by reference. The temporary in the first row lives as long as the array,
  // because brace initialization binds it directly to the member.
  const struct {
    const char* name;
    const SpellCardRecord& record;
    std::uint8_t check;
  } cases[] = {
      {"empty", SpellCardRecord{}, 0},
      {"name 1 2 3 and 250", wrap, 0},
      {"AB and -1", negative, 130},
      {"bytes after the terminator", after_zero, 0x3e},
      {"48-byte name", full_name, 48},
      {"all 78 counters", every_counter, 234},
  };
  for (const auto& c : cases) EXPECT_EQ(spell_record_checksum(c.record), c.check) << c.name;
}

// The order in the bytes is practice name at 0, second practice name at 64, name at 128, second
// name at 176, then 78 counters from 224 to 535. A group has 13 counters, so attempts follow best
// bonus at 224 + 52 = 276, and the very last counter is at 532.
TEST(SpellCardRecord, FiveHundredFortyBytesInFieldOrder) {
  SpellCardRecord r = named({'N', 'a', 'm', 'e'});
  r.practice_name[0] = 'P';
  r.practice_second_name[63] = 'Q';
  r.second_name[0] = 'S';
  r.counters[SPELL_MODE_STORY][SPELL_BEST_BONUS][0] = 0x01020304;
  r.counters[SPELL_MODE_STORY][SPELL_ATTEMPTS][0] = 5;
  r.counters[SPELL_MODE_PRACTICE][SPELL_CAPTURES][SPELL_VALUE_ALL] = -2;
  r.difficulty = 4;
  r.name_sum = spell_record_checksum(r);
  r.has_data = 1;
  const auto bytes = encode_spell_card_record(r);
  EXPECT_EQ(bytes[0], 'P');
  EXPECT_EQ(bytes[127], 'Q');
  EXPECT_EQ(bytes[128], 'N');
  EXPECT_EQ(bytes[176], 'S');
  EXPECT_EQ(base::load_u32(&bytes[224]), 0x01020304u);
  EXPECT_EQ(base::load_u32(&bytes[276]), 5u);
  EXPECT_EQ(base::load_u32(&bytes[532]), 0xFFFFFFFEu);
  EXPECT_EQ(bytes[536], 4);
  EXPECT_EQ(bytes[537], r.name_sum);
  EXPECT_EQ(bytes[538], 1);
  EXPECT_EQ(decode_spell_card_record(bytes), r);
}

}  // namespace
}  // namespace velk::formats
