/*
 * Turns an ShtFile into its byte layout and supplies a small sample to feed it. The writer puts
 * out the header, then a table with one entry per level, then each level's shot records closed by
 * -1. Table offsets are unknown until the records are placed, so they are patched in on the way.
 */
#include "velk/testing/sht_writer.hpp"

#include <stdexcept>

namespace velk::testing {

namespace f = velk::formats;

Bytes write_sht(const f::ShtFile& file) {
  // The count is stored in 16 bits, so a larger one would be cut silently by the cast below.
  if (file.levels.size() > 0xFFFF) throw std::invalid_argument("too many sht levels");
  ByteWriter w;
  w.u16(0).u16(static_cast<std::uint16_t>(file.levels.size()));
  w.f32(file.bombs_per_life).i32(file.bomb_allowance).f32(file.hit_size).f32(file.graze_size);
  w.f32(file.item_speed).f32(file.item_size).f32(file.collection_line).i32(file.kept_32);
  w.f32(file.speed).f32(file.focus_speed).f32(file.diagonal_speed).f32(file.focus_diagonal_speed).f32(file.kept_52);

  const std::size_t table = w.size();
  // Each entry is a zero offset to be patched and the level's value, 8 bytes that
  // SHT_LEVEL_ENTRY_SIZE must match.
  for (const f::ShtLevel& level : file.levels) w.u32(0).i32(level.value);
  for (std::size_t l = 0; l < file.levels.size(); ++l) {
    // Offsets count from the start of the file. A level without records points straight at its -1.
    w.patch_u32(table + f::SHT_LEVEL_ENTRY_SIZE * l, static_cast<std::uint32_t>(w.size()));
    for (const f::ShotRecord& s : file.levels[l].records) {
      // A reader would take this value for the end of the level and miss the records after it.
      if (s.first == -1) throw std::invalid_argument("a shot record cannot start with -1");
      w.i32(s.first).f32(s.offset[0]).f32(s.offset[1]).f32(s.size[0]).f32(s.size[1]).f32(s.angle).f32(s.speed);
      w.u16(s.damage).u16(s.star_flag).u16(s.origin).u16(s.shot_kind).u16(s.anim).u16(s.sound);
      w.i32(s.spawn_mode).i32(s.move_type).i32(s.kept).i32(s.hit_mode);
    }
    w.i32(-1);
  }
  return w.take();
}

f::ShotRecord sample_shot_record(std::int32_t n) {
  f::ShotRecord s;
  // The interval sits in the low half and the phase in the high half: n = 2 gives 0x20004, and n =
  // 5 wraps to phase 1, 0x10004.
  s.first = 4 | (n % 4) << 16;  // interval 4, phase n % 4
  // n = 0, 1, 2 place the shots at x = -8, 0 and 8.
  s.offset = {static_cast<float>(n * 8 - 8), -16.0f};
  s.size = {12.0f, 24.0f};
  s.angle = -1.5707964f;
  s.speed = 10.0f + static_cast<float>(n);
  s.damage = static_cast<std::uint16_t>(10 + n);
  s.star_flag = 0;
  s.origin = 0;
  s.shot_kind = 0;
  s.anim = static_cast<std::uint16_t>(n);
  s.sound = 0xFFFF;
  s.spawn_mode = 0;
  s.move_type = n % 2;
  s.kept = 0;
  s.hit_mode = 0;
  return s;
}

f::ShtFile sample_sht() {
  f::ShtFile file;
  file.bombs_per_life = 3.0f;
  file.bomb_allowance = 18;
  file.hit_size = 1.65f;
  file.graze_size = 2.8f;
  file.item_speed = 10.0f;
  file.item_size = 24.0f;
  file.collection_line = 128.0f;
  file.kept_32 = 0;
  file.speed = 4.0f;
  file.focus_speed = 2.0f;
  // Both diagonal speeds are the straight ones divided by the square root of 2: 4 gives 2.828 and
  // 2 gives 1.414.
  file.diagonal_speed = 2.8284271f;
  file.focus_diagonal_speed = 1.4142135f;
  file.kept_52 = 0.9f;
  // Levels have the values 0, 32 and 64 and hold 1, 2 and 3 records.
  for (std::int32_t l = 0; l < 3; ++l) {
    f::ShtLevel level;
    level.value = l * 32;
    for (std::int32_t n = 0; n <= l; ++n) level.records.push_back(sample_shot_record(n));
    file.levels.push_back(std::move(level));
  }
  return file;
}

}  // namespace velk::testing
