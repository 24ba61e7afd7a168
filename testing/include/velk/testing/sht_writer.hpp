// Fixtures of the SHT shot-type files.
#pragma once

#include "velk/formats/sht.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// The header, the level table and each level's record list ended by -1, the
// lists one after another in level order.
Bytes write_sht(const formats::ShtFile& file);

// One record with every field set to a distinct value (seeded by `n`).
formats::ShotRecord sample_shot_record(std::int32_t n);

// A shot type of three power levels with one, two and three forward shots.
formats::ShtFile sample_sht();

}  // namespace velk::testing
